#pragma once

// The rows of the results page in display order, from one scored assessment.

#include "screens/results/plotter.hpp"
#include "session/refresh_controller.hpp"

#include <string>
#include <vector>

namespace slik::screens {

/// The rows in display order.
struct DisplayOrder {
    std::vector<std::string> toep;
    std::vector<Subscores> subscores;
};

/// The eight applications in display order for an ordering ("Beste resultaten",
/// "Kosten aflopend", "Emissies aflopend").
DisplayOrder order_results(const session::ScoredAssessment& result, const std::string& sort_status);

}  // namespace slik::screens

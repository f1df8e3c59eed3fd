#pragma once

#include "assessment/score_computation.hpp"

#include <array>
#include <string>
#include <string_view>

namespace slik::assessment {

/// The orderings of the "Sorteren:" drop-down, in its order.
inline constexpr std::array<std::string_view, 3> sort_orderings = {
    "Beste resultaten", "Kosten aflopend", "Emissies aflopend"};

/// The eight applications in display order with their own subscores.
struct DisplayOrder {
    std::array<std::string, 8> toep;
    std::array<std::array<double, 4>, 8> subscores{};
};

/// Orders the applications by the list sort_status names: marks highest first, kosten_abs or
/// emissies_abs lowest first; equal values by name (A to Z before a reversal). A value that
/// is not a number goes last. ValueError for an unknown ordering.
DisplayOrder order_results(const AssessmentResult& result, std::string_view sort_status);

}  // namespace slik::assessment

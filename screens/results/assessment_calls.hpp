#pragma once

// The results page's one door into the assessment pipeline: feasibility, the score
// computation with its kept distances, and the ordering into display order.

#include "assessment/application_chains.hpp"
#include "assessment/score_computation.hpp"
#include "screens/results/plotter.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {
class ProjectAnswers;
}
namespace slik::catalogue {
class CatalogueState;
}
namespace slik::scoring {
struct Benchmark;
}

namespace slik::screens {

/// What the page shows of one score computation, in the order of alle_toepassingen.
struct PageResult {
    assessment::AssessmentResult scores;
    /// The label of each scored application; none for the unscored and for a score that is
    /// not a number.
    std::array<std::optional<std::string>, 8> labels;
    /// Whether the weighted score is a number (false for the unscored).
    std::array<bool, 8> score_is_number{};
};

/// The rows in display order.
struct DisplayOrder {
    std::vector<std::string> toep;
    std::vector<Subscores> subscores;
};

/// alternatieven from the answers. ValueError for a missing or unreadable answer.
std::vector<std::string> feasible_applications(const assessment::ProjectAnswers& answers);

/// The score computation with the distances it keeps from one assessment to the next.
class ScoreComputation final {
public:
    struct Inputs {
        const assessment::ProjectAnswers* answers = nullptr;
        const catalogue::CatalogueState* catalogue = nullptr;
        const scoring::Benchmark* benchmark = nullptr;
        bool emission_sed = true;
        std::array<double, 4> asp_weights{};
        const assessment::Ketens* ketens = nullptr;
        std::filesystem::path chain_table_file;
    };
    /// Runs the computation; the previous result stays when it throws.
    PageResult compute(const Inputs& inputs);

    double dis_stort() const { return distances_.dis_stort; }
    double dis_doorgangsdepot() const { return distances_.dis_doorgangsdepot; }

private:
    assessment::ScoreState distances_;
};

/// The eight applications in display order for an ordering ("Beste resultaten",
/// "Kosten aflopend", "Emissies aflopend").
DisplayOrder order_results(const PageResult& result, const std::string& sort_status);

}  // namespace slik::screens

#pragma once

// The refresh of the results screen up to the scored assessment, without a widget: the
// results page and the CLI run the same steps through it.

#include "assessment/answer_check.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/feasibility.hpp"
#include "assessment/label_explanation.hpp"
#include "assessment/label_stability.hpp"
#include "assessment/score_computation.hpp"
#include "assessment/weight_sensitivity.hpp"
#include "common/worker_pool.hpp"
#include "session/background_stability.hpp"
#include "session/startup_data.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::assessment {
class ProjectAnswers;
}
namespace slik::catalogue {
class CatalogueState;
}

namespace slik::session {

/// How a refresh ended, by the popup it leads to on screen.
enum class RefreshFailure {
    none,
    /// A missing or unreadable answer (or no parameter matrix yet): the user goes back to the
    /// questionnaire; nothing is drawn again.
    missing_answer,
    /// A wrongly filled catalogue: a popup that cannot be closed asks for a restart; the page
    /// is drawn with the previous scores.
    wrong_catalogue,
};

/// The title of the popup a failure leads to; empty for none.
std::string_view popup_title(RefreshFailure failure);

/// What the screen's fields say when a refresh starts.
struct RefreshRequest {
    std::array<double, 4> asp_weights{0.25, 0.25, 0.25, 0.25};
    /// The sediment switch (check_state entry 4).
    bool sediment_emissions = true;
    /// Whether every question of the questionnaire must be answered before anything runs,
    /// so that the screen tells all that is missing at once (and a class left at "Kies
    /// klasse" too); the CLI scores what the steps themselves can read.
    bool require_all_answers = false;
};

struct RefreshOutcome {
    RefreshFailure failure = RefreshFailure::none;
    /// The failure's own text, for the popup's content or the CLI's message.
    std::string message;
    /// What the user must know although the scores came out: the catalogue values were not
    /// read again and the previous ones were used, with the reason. In Dutch.
    std::vector<std::string> notes;
    /// With require_all_answers: every answer that is missing, page by page.
    std::vector<assessment::MissingAnswer> missing;
};

/// One score computation as the screen shows it, in the order of alle_toepassingen.
struct ScoredAssessment {
    assessment::AssessmentResult scores;
    /// The label of each scored application; none for the unscored and for a score that is
    /// not a number.
    std::array<std::optional<std::string>, 8> labels;
    /// Whether the weighted score is a number (false for the unscored).
    std::array<bool, 8> score_is_number{};
};

/// The inputs of a successful computation, as it read them: what its scores belong to, even
/// when answers, catalogue or chains have changed since.
struct ScoredInputs {
    std::shared_ptr<const assessment::ProjectAnswers> answers;
    std::shared_ptr<const scoring::ParameterMatrix> idx_cat;
    std::shared_ptr<const assessment::Laagdiktes> laagdiktes;
    assessment::Ketens ketens;
    assessment::ScoreState distances;
    std::array<double, 4> asp_weights{};
    bool sediment_emissions = true;
};

/// Whether two sets of answers mean the same to a refresh: the same keys with the same
/// values, a number and a text that reads as that number counting as the same, in any order.
bool same_answers(const assessment::ProjectAnswers& a, const assessment::ProjectAnswers& b);

/// What a refresh needs from around it. Every member may be empty.
struct RefreshServices {
    /// One read of the variables workbook into the parameter matrix, in the attachment mode
    /// the catalogue state holds (catalogus_read_write with the application's context).
    std::function<void()> read_parameter_matrix;
    /// Waits for the catalogue refresh thread cat_ref; returns at once when there is none.
    std::function<void()> join_cat_ref;
    /// Runs before the old benchmark is released: work on another thread that samples
    /// against it stops first, so that the old set goes before the other is loaded.
    std::function<void()> before_benchmark_release;
    /// Runs after the old benchmark was released and before the other variant is loaded: the
    /// page drops its widgets and cached images, so that the two sets never coexist.
    std::function<void()> before_benchmark_load;
};

/// What the score computation, the explanation and the stability keep between calls for one
/// benchmark: the threads of the benchmark pass, the benchmark scores near the label edges and
/// the benchmark populations. A caller that runs many controllers on one benchmark (the CLI's
/// batches) hands them one context; a controller made without one has its own. Safe to share
/// between threads.
struct ScoringContext {
    WorkerPool pool;
    assessment::LabelEdgeCache edges;
    assessment::PopulationCache populations;

    /// Forgets what was kept of the benchmark, when another is loaded.
    void forget_benchmark() {
        edges.clear();
        populations.clear();
    }
};

/// Owns the refresh steps: the parameter matrix read again when the volume changed (once
/// more in the alternative mode after a bridge failure), the benchmark variant switch,
/// feasibility, the wait for cat_ref and the score computation. Keeps the chain templates
/// and the distances the computation carries from one refresh to the next.
class RefreshController final {
public:
    /// `scoring`: the context shared with other controllers on the same benchmark; none: the
    /// controller makes its own.
    RefreshController(StartupData& data, catalogue::CatalogueState& catalogue,
                      std::shared_ptr<assessment::ProjectAnswers> answers, RefreshServices services,
                      assessment::Ketens ketens = assessment::initial_ketens(),
                      std::shared_ptr<ScoringContext> scoring = nullptr);

    /// The refresh sequence. A value or type failure is told by the outcome; any other
    /// failure (a benchmark or chain table file that cannot be read) is thrown.
    RefreshOutcome refresh(const RefreshRequest& request);

    /// Why the last successful computation gave its labels, with the weights it used; the
    /// benchmark, matrix and chains as that computation found them. Worked out at the first
    /// call after a refresh and kept until the next. ValueError before the first computation.
    const assessment::Explanation& explanation();

    /// Within which weight of each aspect the first application of the last successful
    /// computation stays first, from the inputs that computation used. ValueError before the
    /// first computation.
    assessment::WeightSensitivity weight_sensitivity() const;

    /// How sure the labels of the last successful computation are, from the same inputs as
    /// explanation(); nothing when cancelled. Not kept: every call samples again. ValueError
    /// before the first computation or without the ranges of the catalogue values.
    std::optional<assessment::StabilityResult> stability(assessment::StabilityOptions options = {});

    /// The inputs of the last successful computation, held for a stability run on another
    /// thread. ValueError as stability().
    StabilityInputs stability_inputs() const;

    /// The last successful score computation; nothing before the first.
    const std::optional<ScoredAssessment>& result() const { return result_; }
    /// The inputs the last successful computation read; nothing before the first.
    const std::optional<ScoredInputs>& scored_inputs() const { return scored_inputs_; }
    /// Whether the answers, chain steps, weights or sediment switch of a refresh with
    /// `request` now differ from those the last successful computation scored; false before
    /// the first. The catalogue's part is the caller's: only it sees an edit being saved.
    bool differs_from_scored(const RefreshRequest& request) const;
    /// The applications the batch allows, as the last refresh found them.
    const std::vector<std::string>& alternatieven() const { return alternatieven_; }
    /// Why each application missing from alternatieven is left out, as the last refresh
    /// found it.
    const std::vector<assessment::RuledOut>& ruled_out() const { return ruled_out_; }
    /// The chain templates `ketens`, which the chain editor changes for the whole run.
    assessment::Ketens& ketens() { return ketens_; }
    double dis_stort() const { return distances_.dis_stort; }
    double dis_doorgangsdepot() const { return distances_.dis_doorgangsdepot; }

    /// The services, for a page that installs its own hooks once it exists.
    RefreshServices& services() { return services_; }
    StartupData& data() { return data_; }
    assessment::ProjectAnswers& answers() { return *answers_; }
    const std::shared_ptr<assessment::ProjectAnswers>& shared_answers() const { return answers_; }

private:
    /// Reads the matrix when the volume changed; a note when the previous values stay.
    std::optional<std::string> read_matrix_if_needed();
    void switch_benchmark_if_needed(bool sediment_emissions);
    ScoredAssessment compute(const RefreshRequest& request);

    StartupData& data_;
    catalogue::CatalogueState& catalogue_;
    std::shared_ptr<assessment::ProjectAnswers> answers_;
    RefreshServices services_;
    assessment::Ketens ketens_;
    assessment::ScoreState distances_;
    std::shared_ptr<ScoringContext> scoring_;
    std::optional<ScoredAssessment> result_;
    // So that the explanation, the report and the files describe the last computation even
    // when answers, catalogue or chains have changed since.
    std::optional<ScoredInputs> scored_inputs_;
    std::optional<assessment::Explanation> explanation_;
    std::vector<std::string> alternatieven_;
    std::vector<assessment::RuledOut> ruled_out_;
};

}  // namespace slik::session

/*
 * Takes the current answers and catalogue to scored labels, and answers later questions about
 * those scores. refresh() runs its steps in a fixed order: matrix read, benchmark switch,
 * feasibility, the wait for the catalogue thread, then compute(). On success it stores the scores
 * with a snapshot of their inputs; explanation(), weight_sensitivity() and stability() work from
 * that snapshot, not from the live answers, and throw while there is none. The benchmark is not in
 * the snapshot but comes from the start-up data, and the scoring context carries the thread pool
 * and caches between calls.
 */
#include "session/refresh_controller.hpp"

#include "assessment/feasibility.hpp"
#include "assessment/label_edge_cache.hpp"
#include "assessment/project_answers.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/excel_application.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"

#include <cmath>

namespace slik::session {

std::string_view popup_title(RefreshFailure failure) {
    switch (failure) {
    case RefreshFailure::missing_answer:
        return "U bent iets vergeten in te vullen in de vorige paginas, gelieve dit te "
               "herstellen";
    case RefreshFailure::wrong_catalogue:
        return "U heeft de catalogus foutief ingevuld, u dient de applicatie te herstarten";
    // Listed instead of a default, so that a compiler with switch warnings can point out a new
    // failure that has no title.
    case RefreshFailure::none: break;
    }
    return {};
}

// `data` and `catalogue` are held by reference and must outlive the controller. The scoring
// context is never null after this, which the later uses of `scoring_->` rely on.
RefreshController::RefreshController(StartupData& data, catalogue::CatalogueState& catalogue,
                                     std::shared_ptr<assessment::ProjectAnswers> answers,
                                     RefreshServices services, assessment::Ketens ketens,
                                     std::shared_ptr<ScoringContext> scoring)
    : data_(data),
      catalogue_(catalogue),
      answers_(std::move(answers)),
      services_(std::move(services)),
      ketens_(std::move(ketens)),
      scoring_(scoring ? std::move(scoring) : std::make_shared<ScoringContext>()) {}

// Value and type errors end in the outcome, and result_ and scored_inputs_ are assigned only after
// compute() returns, so a failed refresh leaves the previous scores and their inputs in place.
// With require_all_answers, a missing answer returns before the matrix, the benchmark or the
// feasibility lists are touched.
RefreshOutcome RefreshController::refresh(const RefreshRequest& request) {
    // Undoes the alternative mode that an earlier refresh may have set after a bridge failure, so
    // that each refresh tries the normal mode first.
    catalogue_.set_excel_error(0);
    if (request.require_all_answers) {
        auto missing = assessment::missing_answers(*answers_);
        if (!missing.empty()) {
            std::string message = assessment::describe(missing);
            RefreshOutcome outcome;
            outcome.failure = RefreshFailure::missing_answer;
            outcome.message = std::move(message);
            outcome.missing = std::move(missing);
            return outcome;
        }
    }
    RefreshOutcome outcome;
    try {
        if (auto note = read_matrix_if_needed()) outcome.notes.push_back(std::move(*note));
        switch_benchmark_if_needed(request.sediment_emissions);
        // Both lists are replaced before scoring, so after a failure further down they follow the
        // new answers while the scores are still the previous ones.
        alternatieven_ = assessment::stroomschema(*answers_);
        ruled_out_ = assessment::ruled_out_reasons(*answers_);
        // Must come before the refusal check and compute(): both look at what the catalogue state
        // holds, which the thread may still be changing.
        if (services_.join_cat_ref) services_.join_cat_ref();
        // A catalogue whose values were refused is not scored, and no older matrix stands in
        // for it without a word: the user is told which cell to mend.
        if (std::string refused = catalogue_.refused_catalogue(); !refused.empty())
            throw TypeError(refused);
        result_ = compute(request);
        explanation_.reset();
        // The answers are copied because the live object goes on changing with the questionnaire;
        // matrix and layer data are shared pointers to const and need no copy. The distances are
        // taken after compute(), so they are the ones the calculator left behind.
        scored_inputs_ = ScoredInputs{std::make_shared<assessment::ProjectAnswers>(*answers_),
                                      catalogue_.idx_cat(),
                                      catalogue_.laagdiktes(),
                                      ketens_,
                                      distances_,
                                      request.asp_weights,
                                      data_.emission_sed};
        // A cached value stood in for a formula the engine could not compute: the user is
        // told which cell, at every refresh that uses it.
        if (const auto warnings = catalogue_.formula_warnings())
            outcome.notes.insert(outcome.notes.end(), warnings->begin(), warnings->end());
    } catch (const ValueError& e) {
        outcome.failure = RefreshFailure::missing_answer;
        outcome.message = e.what();
    } catch (const TypeError& e) {
        outcome.failure = RefreshFailure::wrong_catalogue;
        outcome.message = e.what();
    }
    return outcome;
}

namespace {

// A number and a text that reads as that number are the same answer: the panels store texts
// and the rebalancing of the fractions numbers.
bool same_value(const Value& a, const Value& b) {
    if (a == b) return true;
    const auto number = [](const Value& v) -> std::optional<double> {
        if (is_number(v)) return number_of(v);
        if (is_text(v)) return assessment::parse_decimal(text_of(v));
        return std::nullopt;
    };
    // Two texts that read as the same number match too. A value that is neither number nor
    // readable text gives nothing here, so it matches only through the plain comparison above.
    const auto x = number(a), y = number(b);
    return x && y && *x == *y;
}

}  // namespace

bool same_answers(const assessment::ProjectAnswers& a, const assessment::ProjectAnswers& b) {
    const auto entries = a.entries();
    // With equal sizes, finding every key of `a` in `b` is enough: a key that only `b` has would
    // leave one of `a` unmatched.
    if (entries.size() != b.size()) return false;
    for (const auto& [key, value] : entries) {
        const auto other = b.find(key);
        if (!other || !same_value(value, *other)) return false;
    }
    return true;
}

bool RefreshController::differs_from_scored(const RefreshRequest& request) const {
    if (!scored_inputs_) return false;
    const ScoredInputs& s = *scored_inputs_;
    // The cheap comparisons come first; the answers, which may need parsing, are compared only
    // when the rest is equal.
    return s.asp_weights != request.asp_weights ||
           s.sediment_emissions != request.sediment_emissions || s.ketens != ketens_ ||
           !same_answers(*s.answers, *answers_);
}

// Makes at most two attempts and lets no standard exception out: a failed read becomes a note when
// an older matrix can stand in, and is otherwise left for compute() to report.
std::optional<std::string> RefreshController::read_matrix_if_needed() {
    if (!services_.read_parameter_matrix || !answers_->volume_differs_from_bb_trigger())
        return std::nullopt;
    std::string reason;
    try {
        services_.read_parameter_matrix();
        return std::nullopt;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (catalogue::is_bridge_failure(reason)) {
        // The mode lives in the catalogue state, which the read service consults, so setting it is
        // what makes the second attempt differ from the first. Other failures are not tried again.
        catalogue_.set_excel_error(1);
        try {
            services_.read_parameter_matrix();
            return std::nullopt;
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    // Kept in the state because compute() adds this reason to its own error when there is no
    // matrix at all.
    catalogue_.set_read_failure(reason);
    diagnostic_log().warn("Variabelen niet opnieuw ingelezen, de vorige blijven: {}", reason);
    // Without a previous matrix the score computation says so itself, with this reason.
    if (!catalogue_.idx_cat()) return std::nullopt;
    return "De variabelen uit de catalogus zijn niet opnieuw ingelezen (" + reason +
           "); de vorige waarden zijn gebruikt.";
}

void RefreshController::switch_benchmark_if_needed(bool sediment_emissions) {
    const int wanted = sediment_emissions ? 1 : 0;
    // The state is 0 or 1 to compare with the stored one: with 1 stored, a request without
    // sediment gives 0 and loads the other variant, while a request with sediment returns here.
    if (wanted == data_.prev_check_state) return;
    data_.emission_sed = sediment_emissions;
    // Peak memory: the old set and its table go before the other variant is opened.
    if (services_.before_benchmark_release) services_.before_benchmark_release();
    // This drops only the controller's own share. A stability run that still holds the pointer
    // would keep the old set in memory, which is why the release hook runs first.
    data_.benchmark.reset();
    // The kept edge scores and populations belong to the old variant and would be wrong for the
    // new one.
    scoring_->forget_benchmark();
    if (services_.before_benchmark_load) services_.before_benchmark_load();
    data_.benchmark = std::make_shared<const scoring::Benchmark>(scoring::load_benchmark(
        data_.benchmark_dir(), data_.version_date, data_.emission_sed, true));
    // Recorded last, so that after a load that throws, the same request tries again instead of
    // returning early.
    data_.prev_check_state = wanted;
}

// The returned reference points into the controller and becomes invalid at the next successful
// refresh, which clears the explanation.
const assessment::Explanation& RefreshController::explanation() {
    if (explanation_) return *explanation_;
    if (!scored_inputs_) throw ValueError("Er is nog geen score berekend om toe te lichten");
    // The benchmark is replaced only by a refresh, which starts a new explanation.
    if (!data_.benchmark || !data_.chain_table)
        throw ValueError("De benchmarkgegevens van de laatste score zijn niet geladen");
    const ScoredInputs& s = *scored_inputs_;
    assessment::ScoreInputs in{
        *s.answers,         *s.idx_cat,    *s.laagdiktes, data_.benchmark->df_all_sum,
        data_.emission_sed, s.asp_weights, s.ketens,      *data_.chain_table};
    in.scoring_options.pool = &scoring_->pool;
    in.scoring_options.edge_cache = &scoring_->edges;
    explanation_ = assessment::explain(in, s.distances, &scoring_->populations);
    return *explanation_;
}

assessment::WeightSensitivity RefreshController::weight_sensitivity() const {
    if (!scored_inputs_) throw ValueError("Er is nog geen score berekend om toe te lichten");
    if (!data_.benchmark || !data_.chain_table)
        throw ValueError("De benchmarkgegevens van de laatste score zijn niet geladen");
    const ScoredInputs& s = *scored_inputs_;
    const assessment::ScoreInputs in{
        *s.answers,         *s.idx_cat,    *s.laagdiktes, data_.benchmark->df_all_sum,
        data_.emission_sed, s.asp_weights, s.ketens,      *data_.chain_table};
    return assessment::weight_sensitivity(in, s.distances);
}

StabilityInputs RefreshController::stability_inputs() const {
    if (!scored_inputs_) throw ValueError("Er is nog geen score berekend om te toetsen");
    if (!data_.benchmark || !data_.chain_table)
        throw ValueError("De benchmarkgegevens van de laatste score zijn niet geladen");
    if (!data_.catalogue_ranges)
        throw ValueError("De bandbreedtes van de catalogus zijn niet geladen");
    const ScoredInputs& s = *scored_inputs_;
    // Hands over shared pointers, so the answers, matrix and benchmark stay alive for a run on
    // another thread even when a refresh replaces them here.
    return StabilityInputs{
        s.answers,         s.idx_cat,       s.laagdiktes,           s.ketens,
        data_.chain_table, data_.benchmark, data_.catalogue_ranges, data_.emission_sed,
        s.distances,       s.asp_weights};
}

std::optional<assessment::StabilityResult> RefreshController::stability(
    assessment::StabilityOptions options) {
    return run_stability(stability_inputs(), options, &scoring_->edges, &scoring_->pool);
}

ScoredAssessment RefreshController::compute(const RefreshRequest& request) {
    // Local copies of the shared pointers keep this matrix alive through the whole computation,
    // even if the state is given another one meanwhile.
    const auto idx_cat = catalogue_.idx_cat();
    const auto laagdiktes = catalogue_.laagdiktes();
    // Without a matrix there is nothing to score; the user is told instead of the run ending.
    if (!idx_cat || !laagdiktes) {
        const std::string reason = catalogue_.read_failure();
        throw ValueError("De variabelen uit de catalogus zijn (nog) niet ingelezen" +
                         (reason.empty() ? std::string() : ": " + reason));
    }
    if (!data_.benchmark) throw ValueError("De benchmarkgegevens zijn niet geladen");
    if (!data_.chain_table) throw MissingEntryError("de ketentabel is niet geladen");

    assessment::ScoreInputs in{*answers_,
                               *idx_cat,
                               *laagdiktes,
                               data_.benchmark->df_all_sum,
                               data_.emission_sed,
                               request.asp_weights,
                               ketens_,
                               *data_.chain_table};
    in.scoring_options.pool = &scoring_->pool;
    // The explanation of these labels reads the benchmark scores near the edges that the
    // score computation finds, so it needs no pass of its own.
    in.scoring_options.edge_cache = &scoring_->edges;
    ScoredAssessment scored;
    // The calculator also works on distances_, which is how they carry over to the next refresh.
    scored.scores = assessment::calculator(in, distances_);
    for (const assessment::LabelRow& row : scored.scores.labels) {
        // The label rows need not follow the order of the applications, so each is put in the slot
        // of its name. Applications without a row keep no label and false.
        const std::size_t k = assessment::template_index(row.toepassing);
        scored.labels[k] = row.ce_label;
        scored.score_is_number[k] = std::isfinite(row.ce_score_numeriek);
    }
    return scored;
}

}  // namespace slik::session

#pragma once

#include "scoring/benchmark_table.hpp"
#include "scoring/chain_table.hpp"
#include "scoring/parameter_matrix.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/benchmark_scoring.hpp"
#include "assessment/project_answers.hpp"
#include "common/value.hpp"

#include <array>
#include <optional>
#include <string>

namespace slik::assessment {

/// Fixed inputs of every chain evaluation.
inline constexpr double sediment_age = 7.5;
inline constexpr double bulk_density = 1200.0;

/// The four layer thicknesses of the variables workbook, as the cells hold them, in the
/// order "storten", "op de kant", "doorgangsdepot", "weilanddepot".
using Laagdiktes = std::array<Value, 4>;

/// The distances kept from one assessment to the next.
struct ScoreState {
    double dis_stort = 10.0;
    double dis_doorgangsdepot = 18.0;
};

/// One row of the user input table.
struct UserInput {
    double dis1 = 0.0, dis2 = 0.0, volume_her = 0.0, age = sediment_age, OC_p = 0.0,
           bulk_density = assessment::bulk_density;
    Value d_layer;
};

/// One scored application: normalised aspects, `CE score numeriek` and `CE label`, after the
/// 0.0 → 0.01 and 1.0 → 0.99 replacement.
struct LabelRow {
    std::string toepassing;  // display name
    double kosten_baten = 0.0, emissies = 0.0, volumes = 0.0, natuur_sys = 0.0;
    double ce_score_numeriek = 0.0;
    std::optional<std::string> ce_label;
};

/// The outcome of one score computation; lists in the order of alle_toepassingen.
struct AssessmentResult {
    std::array<double, 8> marks_toep{};
    std::array<std::array<double, 4>, 8> subscores{};
    std::array<double, 8> kosten_abs{};
    std::array<double, 8> emissies_abs{};
    std::array<LabelRow, scored_application_count> labels;  // in the order of pos_toepassingen
    LabelAttempt attempt = LabelAttempt::six_bins;
};

struct ScoreInputs {
    const ProjectAnswers& answers;
    const scoring::ParameterMatrix& idx_cat;
    const Laagdiktes& laagdiktes;
    const scoring::BenchmarkTable& df_all_sum;
    bool emission_sed = true;
    std::array<double, 4> asp_weights{0.25, 0.25, 0.25, 0.25};
    const Ketens& ketens;
    const ChainTemplateTable& chain_templates;
    ScoringOptions scoring_options{};
};

/// Step 1 of the computation: takes the depot and landfill distances from the answers when
/// present. ValueError for a present distance that is not a number.
void update_distances(const ProjectAnswers& answers, ScoreState& state);

/// The user input table, rows in the order of short_toepassingen.
std::array<UserInput, scored_application_count> user_input_table(
    const ProjectAnswers& answers, const scoring::ParameterMatrix& idx_cat,
    const Laagdiktes& laagdiktes, const ScoreState& state);

/// The five chains' working tables, evaluated, in the order of short_toepassingen.
std::array<scoring::ChainTable, scored_application_count> evaluate_chain_tables(
    const ScoreInputs& in, const ScoreState& state);

/// The five chains' "sum" rows, in the order of short_toepassingen.
std::array<AspectValues, scored_application_count> evaluate_chains(const ScoreInputs& in,
                                                                   const ScoreState& state);

/// A normalised value or score as the result shows it: 0.0 becomes 0.01 and 1.0 becomes 0.99.
double shown(double x);

/// Rounds to 3 decimals, halves to even.
double round3(double x);

/// `calculator`: evaluates the five chains, normalises, weights and labels them among the
/// benchmark rows and builds the result. Updates the distances in `state` first (they stay
/// updated when a later step fails). Throws ValueError, TypeError or MissingEntryError.
AssessmentResult calculator(const ScoreInputs& in, ScoreState& state);

}  // namespace slik::assessment

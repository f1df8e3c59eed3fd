#pragma once

// Why an application got its label: where its score stands among the benchmark scenarios,
// what each aspect alone would have to change to reach the next label, and which steps of
// its chain the costs and emissions come from.

#include "scoring/benchmark_table.hpp"
#include "scoring/chain_table.hpp"
#include "assessment/benchmark_scoring.hpp"
#include "assessment/score_computation.hpp"
#include "assessment/score_population.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace slik::assessment {

/// The change of one aspect's chain sum, in the aspect's own unit, that alone moves the
/// label to the target label. A positive change raises the sum.
struct AspectChange {
    /// The change; none when no value within the benchmark's range of that aspect does it.
    std::optional<double> change;
    /// The label that change gives.
    std::optional<std::string> reached_label;
};

/// One stage of a chain with its part of the chain's costs and emissions.
struct StepShare {
    std::string stage;  // baggeren … toepassing
    std::string step;   // the step key
    /// The step as the chain editor shows it, and its position in the chain template; no
    /// position for a stage the template does not show (the transport of "Op de kant").
    std::string name;
    std::optional<std::size_t> position;
    double kosten_baten = 0.0, emissies = 0.0;
    /// The stage's value divided by the chain's sum; NaN when the sum is 0 or not a number.
    double kosten_baten_share = 0.0, emissies_share = 0.0;
};

struct LabelExplanation {
    std::string toepassing;  // display name
    std::optional<std::string> label;
    /// CE score numeriek as labelled (before the 0.01 / 0.99 replacement).
    double score = 0.0;
    /// The share of benchmark scenarios with a lower score, ties counting half, in percent.
    double percentile = 0.0;
    /// The label's score interval (lower edge excluded except for the lowest label); none
    /// when the labels come from ranks.
    std::optional<double> interval_low, interval_high;
    /// Towards the next label up, or for the best label the margin to the edge below.
    bool best = false;
    std::optional<std::string> target_label;
    /// Score points (CE score numeriek × 100) to the target's edge: missing up, or the margin
    /// above the edge below for the best label; none when the labels come from ranks.
    std::optional<double> gap_points;
    /// Per aspect (kosten_baten, emissies, volumes, natuur_sys), the change alone that reaches
    /// the target label (for the best label: that drops it to the one below).
    std::array<AspectChange, 4> aspect_changes;
    /// The chain's stages that have a step, in chain order.
    std::vector<StepShare> steps;
    /// Why something is missing, for the user; empty when nothing is.
    std::string note;
};

struct Explanation {
    LabelAttempt attempt = LabelAttempt::six_bins;
    std::array<LabelExplanation, scored_application_count> applications;  // pos_toepassingen
};

/// Each stage's part of the chain's costs and emissions, from an evaluated working table.
std::vector<StepShare> step_shares(const scoring::ChainTable& table);

/// Explains the labels of the five chain sums (in the order of short_toepassingen) among the
/// benchmark, with the weights of the assessment; `tables` the chains' working tables.
Explanation explain_labels(const scoring::BenchmarkTable& benchmark,
                           const std::array<AspectValues, scored_application_count>& sums,
                           const std::array<scoring::ChainTable, scored_application_count>& tables,
                           const AspectValues& weights, const ScoringOptions& options = {},
                           PopulationCache* cache = nullptr);

/// explain_labels for the inputs of a computation that calculator has just run with `state`.
Explanation explain(const ScoreInputs& in, const ScoreState& state,
                    PopulationCache* cache = nullptr);

}  // namespace slik::assessment

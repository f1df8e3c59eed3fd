#pragma once

// How far one aspect weight can move before another application overtakes the one the
// results put first. The normalisation does not depend on the weights, so every score is
// linear in the moved weight and the interval ends are solutions of linear equations, except
// that the results show a score of exactly 1 as 0.99 and one of exactly 0 as 0.01. Between
// the ends of the weight's range a line holds 1 or 0 only when it is constant there; at an
// end, where the moved weight or all the others are 0, it may hold either alone.

#include "scoring/benchmark_table.hpp"
#include "assessment/benchmark_scoring.hpp"
#include "assessment/score_computation.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {

/// Weights from `low` to `high`; an end is part of it when `..._included`.
struct WeightRange {
    double low = 0.0, high = 0.0;
    bool low_included = true, high_included = true;
    bool operator==(const WeightRange&) const = default;
};

/// One aspect's weight moved, the other three scaled to keep their proportions and the sum
/// of all four as the assessment's.
struct WeightInterval {
    /// The weight the assessment has.
    double weight = 0.0;
    /// The weights this aspect can take while every weight stays within 0 and 1 (the
    /// weighting panel's range); none when the others cannot be scaled.
    std::optional<double> reachable_low, reachable_high;
    /// Within these weights, around the assessment's own, the top application stays first.
    /// At an end where another line crosses the scores are equal and the order goes by name,
    /// as the results order them. None when the others cannot be scaled.
    std::optional<double> low, high;
    /// The application first just below `low` and just above `high`; none where the
    /// interval reaches the end of the reachable range.
    std::optional<std::string> takeover_below, takeover_above;
    /// Why the interval is missing or shorter than the reachable range allows, for the user;
    /// empty when nothing needs saying.
    std::string note;
    /// Every stretch of the reachable range where the top application is first, lowest
    /// first; the one from `low` to `high` among them. More than one where the replacement
    /// of 1 by 0.99 (or 0 by 0.01) at an end of the range changes the order there.
    std::vector<WeightRange> pieces;
};

struct WeightSensitivity {
    /// The application the results put first under "Beste resultaten"; none when no
    /// application has a score.
    std::optional<std::string> top;
    /// In the order kosten_baten, emissies, volumes, natuur_sys.
    std::array<WeightInterval, 4> aspects;
    /// Said of the whole (fewer than two scored applications), for the user; empty otherwise.
    std::string note;
};

/// The intervals for the five applications' normalised aspect values (in the order of
/// pos_toepassingen; a row with a value that is not a number has no score) under `weights`.
WeightSensitivity weight_sensitivity(
    const std::array<AspectValues, scored_application_count>& normalised,
    const AspectValues& weights);

/// The intervals for the five chain sums (in the order of short_toepassingen), normalised
/// among the benchmark as the score computation normalises them.
WeightSensitivity weight_sensitivity(const scoring::BenchmarkTable& benchmark,
                                     const std::array<AspectValues, scored_application_count>& sums,
                                     const AspectValues& weights);

/// weight_sensitivity for the inputs of a computation that calculator has just run with
/// `state`.
WeightSensitivity weight_sensitivity(const ScoreInputs& in, const ScoreState& state);

}  // namespace slik::assessment

/*
 * Works out, for each of the four aspect weights, how far it can move before the application on
 * the first place loses it. The three overloads feed one another: the one on ScoreInputs evaluates
 * the chains, the one on the benchmark normalises the sums, and the last picks the scored rows and
 * the top among them. It then calls interval_of once per aspect, where scores become straight
 * lines in the moved weight and the interval ends are their crossings with the top's line. The row
 * index k stands for the same application throughout and finally picks its name from
 * pos_toepassingen.
 */
#include "assessment/weight_sensitivity.hpp"

#include "assessment/benchmark_blocks.hpp"
#include "assessment/explanation_text.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace slik::assessment {

namespace {

// Equal scores are placed by name from Z to A, as under "Beste resultaten".
bool placed_before(double score_a, std::string_view name_a, double score_b,
                   std::string_view name_b) {
    // The comparison is exact, so rounding has to be done by the caller, which passes
    // shown(score).
    if (score_a != score_b) return score_a > score_b;
    return name_a > name_b;
}

// One application's score as a line in the moved weight x: (x·own + (sum − x)·rest) / sum,
// `rest` the other aspects' weighted mean under the assessment's proportions.
struct ScoreLine {
    std::size_t application = 0;
    double own = 0.0, rest = 0.0;
    double slope(double sum) const { return (own - rest) / sum; }
};

// Among competitors that meet the top at one end, the one first just beyond it: the line
// highest there, which is the one falling fastest below the end or rising fastest above it.
std::size_t first_beyond(const std::vector<const ScoreLine*>& meeting, double sum, bool above) {
    // The list must not be empty; interval_of checks that before both calls.
    const ScoreLine* best = meeting.front();
    for (const ScoreLine* line : meeting) {
        const double s = line->slope(sum), b = best->slope(sum);
        // A step below the end changes a score by minus its slope, so there the smallest slope is
        // highest. With slopes 0.2 and -0.3, a step of 0.1 down gives -0.02 and +0.03, and the
        // second line wins.
        const bool steeper = above ? s > b : s < b;
        if (steeper ||
            (s == b && pos_toepassingen[line->application] > pos_toepassingen[best->application]))
            best = line;
    }
    return best->application;
}

// Expects sum above 0 and top to be one of scored. It starts from the reachable range and narrows
// it with each competitor's crossing.
WeightInterval interval_of(std::size_t aspect,
                           const std::array<AspectValues, scored_application_count>& normalised,
                           const std::vector<std::size_t>& scored, std::size_t top,
                           const AspectValues& weights, double sum) {
    WeightInterval out;
    out.weight = weights[aspect];
    double others = 0.0, largest_other = 0.0;
    for (std::size_t c = 0; c < 4; ++c)
        if (c != aspect) {
            others += weights[c];
            largest_other = std::max(largest_other, weights[c]);
        }
    // Both divisions below, by largest_other and by others, rest on this check.
    if (!(largest_other > 0.0)) {
        out.note = "de andere gewichten zijn alle 0: er is niets om naar verhouding te schalen";
        return out;
    }
    // The others grow as this weight falls; the largest of them reaches 1 first.
    const double reach_low = std::max(0.0, sum - others / largest_other);
    // The sum stays fixed, so the weight cannot exceed it either. Moving the first of 0.5, 1, 0.5
    // and 0 gives a sum of 2 and others of 1.5, so it runs from 2 - 1.5 / 1 = 0.5 to 1.
    const double reach_high = std::min(1.0, sum);
    out.reachable_low = reach_low;
    out.reachable_high = reach_high;

    std::vector<ScoreLine> lines;
    for (const std::size_t k : scored) {
        double rest = 0.0;
        for (std::size_t c = 0; c < 4; ++c)
            if (c != aspect) rest += weights[c] * normalised[k][c];
        lines.push_back({k, normalised[k][aspect], rest / others});
    }
    // The result is dereferenced unchecked, which holds because top was chosen from scored.
    const ScoreLine& first = *std::find_if(
        lines.begin(), lines.end(), [&](const ScoreLine& l) { return l.application == top; });

    // top − competitor, times the sum, is slope·x + offset; it changes sign at −offset/slope.
    double low = reach_low, high = reach_high;
    // These keep pointers into lines, so lines must not grow from here on.
    std::vector<std::pair<double, const ScoreLine*>> lower_ends, upper_ends;
    for (const ScoreLine& line : lines) {
        if (line.application == top) continue;
        // With sum 1, a top of own 0.8 and rest 0.5 against 0.4 and 0.6 gives slope 0.5 and offset
        // -0.1. They cross at 0.2, where both score 0.56, and the top leads above it.
        const double slope = (first.own - line.own) - (first.rest - line.rest);
        const double offset = sum * (first.rest - line.rest);
        // The gap to this competitor is the same at each weight, so there is no crossing to divide
        // out.
        if (slope == 0.0) continue;
        const double crossing = -offset / slope;
        if (slope > 0.0) {
            lower_ends.emplace_back(crossing, &line);
            // The highest crossing from below is met first when the weight falls; one under
            // reach_low has no effect.
            low = std::max(low, crossing);
        } else {
            upper_ends.emplace_back(crossing, &line);
            high = std::min(high, crossing);
        }
    }
    // Rounding at a tie on the assessment's own weight must not move it outside.
    low = std::min(low, out.weight);
    high = std::max(high, out.weight);
    out.low = low;
    out.high = high;

    const auto meeting_at = [&](const std::vector<std::pair<double, const ScoreLine*>>& ends,
                                double end) {
        std::vector<const ScoreLine*> meeting;
        const double tolerance = 1e-12 * std::max(1.0, std::abs(end));
        for (const auto& [crossing, line] : ends)
            if (std::abs(crossing - end) <= tolerance) meeting.push_back(line);
        return meeting;
    };
    if (low > reach_low) {
        const auto meeting = meeting_at(lower_ends, low);
        // The list is empty when the end was moved to the assessment's own weight and no crossing
        // lies there; the name then stays unset.
        if (!meeting.empty())
            out.takeover_below = std::string(pos_toepassingen[first_beyond(meeting, sum, false)]);
    }
    if (high < reach_high) {
        const auto meeting = meeting_at(upper_ends, high);
        if (!meeting.empty())
            out.takeover_above = std::string(pos_toepassingen[first_beyond(meeting, sum, true)]);
    }
    // Explains a lower end set by another weight's limit of 1, not by a competitor or by 0.
    if (reach_low > 0.0 && low <= reach_low)
        out.note = "lager dan " + dutch_number(reach_low, 3) +
                   " kan dit gewicht niet: een ander gewicht kwam dan boven 1";
    return out;
}

}  // namespace

WeightSensitivity weight_sensitivity(
    const std::array<AspectValues, scored_application_count>& normalised,
    const AspectValues& weights) {
    WeightSensitivity out;
    // Filled before the early returns, so that a result without intervals still carries the
    // weights.
    for (std::size_t c = 0; c < 4; ++c) out.aspects[c].weight = weights[c];
    const double sum = weights[0] + weights[1] + weights[2] + weights[3];
    // Written as a negation so that a sum that is not a number stops here too.
    if (!(sum > 0.0)) {
        out.note = "alle gewichten zijn 0: er is geen score";
        return out;
    }
    std::vector<std::size_t> scored;
    std::array<double, scored_application_count> score{};
    for (std::size_t k = 0; k < scored_application_count; ++k) {
        const AspectValues& n = normalised[k];
        score[k] =
            (weights[0] * n[0] + weights[1] * n[1] + weights[2] * n[2] + weights[3] * n[3]) / sum;
        // A value that is not a number leaves the score without one at every weight.
        if (std::all_of(n.begin(), n.end(), [](double v) { return std::isfinite(v); }))
            scored.push_back(k);
    }
    if (scored.empty()) {
        out.note = "geen toepassing heeft een score";
        return out;
    }
    std::size_t top = scored.front();
    for (const std::size_t k : scored)
        if (placed_before(shown(score[k]), pos_toepassingen[k], shown(score[top]),
                          pos_toepassingen[top]))
            top = k;
    out.top = std::string(pos_toepassingen[top]);
    // The intervals are still computed; without competitors they equal the reachable range.
    if (scored.size() < 2)
        out.note = "alleen " + *out.top +
                   " heeft een score: geen andere toepassing kan de eerste plaats overnemen";
    for (std::size_t c = 0; c < 4; ++c)
        out.aspects[c] = interval_of(c, normalised, scored, top, weights, sum);
    return out;
}

WeightSensitivity weight_sensitivity(const scoring::BenchmarkTable& benchmark,
                                     const std::array<AspectValues, scored_application_count>& sums,
                                     const AspectValues& weights) {
    const detail::Normaliser nm = detail::make_normaliser(benchmark, sums, weights);
    std::array<AspectValues, scored_application_count> normalised{};
    for (std::size_t k = 0; k < scored_application_count; ++k)
        for (std::size_t c = 0; c < 4; ++c) normalised[k][c] = nm.normalise(c, sums[k][c]);
    return weight_sensitivity(normalised, weights);
}

WeightSensitivity weight_sensitivity(const ScoreInputs& in, const ScoreState& state) {
    return weight_sensitivity(in.df_all_sum, evaluate_chains(in, state), in.asp_weights);
}

}  // namespace slik::assessment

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

// One application's score in the moved weight x: (x·own + (sum − x)·rest) / sum, `rest` the
// other aspects' weighted mean under the assessment's proportions. At x = 0 it is `rest`
// alone and at x = sum `own` alone, each exactly as the score computation makes it.
struct ScoreLine {
    std::size_t application = 0;
    double own = 0.0, rest = 0.0;
    bool constant() const { return own == rest; }
    // Between the ends: a constant line holds its value at every weight, so the results show
    // it replaced throughout; any other line holds 1 or 0 at most at an end.
    double slope(double sum) const { return constant() ? 0.0 : (own - rest) / sum; }
    double inside(double x, double sum) const {
        return constant() ? shown(own) : (x * own + (sum - x) * rest) / sum;
    }
    // As the results show it at x itself.
    double at(double x, double sum) const {
        if (x == 0.0) return shown(rest);
        if (x == sum) return shown(own);
        return inside(x, sum);
    }
};

std::string_view name_of(const ScoreLine& line) { return pos_toepassingen[line.application]; }

// The application first at weight x itself.
const ScoreLine& first_at(const std::vector<ScoreLine>& lines, double x, double sum) {
    const ScoreLine* best = &lines.front();
    for (const ScoreLine& line : lines)
        if (placed_before(line.at(x, sum), name_of(line), best->at(x, sum), name_of(*best)))
            best = &line;
    return *best;
}

// The application first just below (or above) x, by the lines between the ends: the highest
// at x, among equals the one falling fastest below x or rising fastest above it, then by
// name.
const ScoreLine& first_beyond(const std::vector<ScoreLine>& lines, double x, double sum,
                              bool above) {
    const ScoreLine* best = &lines.front();
    for (const ScoreLine& line : lines) {
        const double v = line.inside(x, sum), b = best->inside(x, sum);
        const double tolerance = 1e-12 * std::max(1.0, std::abs(b));
        if (std::abs(v - b) > tolerance) {
            if (v > b) best = &line;
            continue;
        }
        const double s = line.slope(sum), t = best->slope(sum);
        if (s != t) {
            if (above ? s > t : s < t) best = &line;
            continue;
        }
        if (name_of(line) > name_of(*best)) best = &line;
    }
    return *best;
}

bool contains(const WeightRange& r, double x) {
    return (r.low < x || (r.low == x && r.low_included)) &&
           (x < r.high || (x == r.high && r.high_included));
}

// Where `top` is first strictly between the ends 0 and sum, within the reachable range.
std::optional<WeightRange> inner_range(const std::vector<ScoreLine>& lines, const ScoreLine& top,
                                       double reach_low, double reach_high, double sum) {
    WeightRange r{reach_low, reach_high, reach_low > 0.0, reach_high < sum};
    for (const ScoreLine& line : lines) {
        if (&line == &top) continue;
        // top − line is slope·x + offset; at equal scores the name decides.
        const double slope = top.slope(sum) - line.slope(sum);
        const double offset = top.inside(0.0, sum) - line.inside(0.0, sum);
        const bool tie_wins = name_of(top) > name_of(line);
        if (slope == 0.0) {
            if (offset < 0.0 || (offset == 0.0 && !tie_wins)) return std::nullopt;
            continue;
        }
        const double crossing = -offset / slope;
        if (slope > 0.0) {
            if (crossing > r.low)
                r = {crossing, r.high, tie_wins, r.high_included};
            else if (crossing == r.low)
                r.low_included = r.low_included && tie_wins;
        } else {
            if (crossing < r.high)
                r = {r.low, crossing, r.low_included, tie_wins};
            else if (crossing == r.high)
                r.high_included = r.high_included && tie_wins;
        }
    }
    if (r.low > r.high || (r.low == r.high && !(r.low_included && r.high_included)))
        return std::nullopt;
    return r;
}

std::string weight_text(double x) { return dutch_number(x, 2); }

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
    if (!(largest_other > 0.0)) {
        out.note = "de andere gewichten zijn alle 0: er is niets om naar verhouding te schalen";
        return out;
    }
    // The others grow as this weight falls; the largest of them reaches 1 first.
    const double reach_low = std::max(0.0, sum - others / largest_other);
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
    const ScoreLine& first = *std::find_if(
        lines.begin(), lines.end(), [&](const ScoreLine& l) { return l.application == top; });

    // The stretch between the ends, and each end on its own where the range reaches it.
    std::vector<WeightRange> pieces;
    std::vector<std::string> replaced;
    const auto end_point = [&](double x) {
        if (&first_at(lines, x, sum) == &first) pieces.push_back({x, x, true, true});
        // Say so where the replacement at this end decides who is first there.
        const bool first_in_the_limit = &first_beyond(lines, x, sum, x == 0.0) == &first;
        if (first_in_the_limit == (&first_at(lines, x, sum) == &first)) return;
        std::string scores;
        for (const ScoreLine& line : lines) {
            const double value = x == 0.0 ? line.rest : line.own;
            if (line.constant() || (value != 0.0 && value != 1.0)) continue;
            scores += (scores.empty() ? "" : " en ") + std::string("de score ") +
                      (value == 1.0 ? "1 van " : "0 van ") + std::string(name_of(line)) +
                      (value == 1.0 ? " als 0,99" : " als 0,01");
        }
        if (!scores.empty())
            replaced.push_back("bij gewicht " + weight_text(x) + " telt " + scores);
    };
    if (reach_low == 0.0) end_point(0.0);
    if (const auto inner = inner_range(lines, first, reach_low, reach_high, sum))
        pieces.push_back(*inner);
    if (reach_high == sum && sum > 0.0) end_point(sum);
    // Neighbouring pieces that meet at an end make one.
    std::vector<WeightRange> merged;
    for (const WeightRange& p : pieces) {
        if (!merged.empty() && merged.back().high == p.low &&
            (merged.back().high_included || p.low_included)) {
            merged.back().high = p.high;
            merged.back().high_included = p.high_included;
        } else {
            merged.push_back(p);
        }
    }

    // The piece of the assessment's own weight. Rounding at a tie on that weight must not
    // leave it outside: the nearest piece then reaches it.
    auto own = std::find_if(merged.begin(), merged.end(),
                            [&](const WeightRange& p) { return contains(p, out.weight); });
    if (own == merged.end()) {
        own = std::min_element(merged.begin(), merged.end(), [&](const auto& a, const auto& b) {
            const auto distance = [&](const WeightRange& p) {
                return std::min(std::abs(p.low - out.weight), std::abs(p.high - out.weight));
            };
            return distance(a) < distance(b);
        });
        if (own == merged.end()) {
            merged.push_back({out.weight, out.weight, true, true});
            own = merged.end() - 1;
        } else if (out.weight < own->low) {
            *own = {out.weight, own->high, true, own->high_included};
        } else {
            *own = {own->low, out.weight, own->low_included, true};
        }
    }
    out.low = own->low;
    out.high = own->high;
    // Beyond an end inside the range the lines tell who is first; at an end of the range left
    // out, the one first at that end itself.
    if (own->low > reach_low)
        out.takeover_below = std::string(name_of(first_beyond(lines, own->low, sum, false)));
    else if (!own->low_included)
        out.takeover_below = std::string(name_of(first_at(lines, own->low, sum)));
    if (own->high < reach_high)
        out.takeover_above = std::string(name_of(first_beyond(lines, own->high, sum, true)));
    else if (!own->high_included)
        out.takeover_above = std::string(name_of(first_at(lines, own->high, sum)));
    out.pieces = std::move(merged);

    if (reach_low > 0.0 && out.low <= reach_low)
        out.note = "lager dan " + dutch_number(reach_low, 3) +
                   " kan dit gewicht niet: een ander gewicht kwam dan boven 1";
    for (const std::string& r : replaced) out.note += (out.note.empty() ? "" : "; ") + r;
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

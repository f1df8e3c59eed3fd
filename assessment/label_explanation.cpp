#include "assessment/label_explanation.hpp"

#include "assessment/benchmark_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace slik::assessment {

namespace {

using detail::Normaliser;

// Position of a label among all labels, lowest first, so that labels of either bin count
// compare.
std::size_t ordinal(std::string_view label) {
    const auto it = std::find(label_names.begin(), label_names.end(), label);
    return static_cast<std::size_t>(it - label_names.begin());
}

std::size_t bin_count(LabelAttempt attempt) { return attempt == LabelAttempt::five_bins ? 5 : 6; }

std::vector<double> user_scores_of(const Normaliser& nm, std::span<const AspectValues> rows) {
    std::vector<double> s;
    for (const AspectValues& row : rows) s.push_back(nm.score(row));
    return s;
}

}  // namespace

std::vector<StepShare> step_shares(const scoring::ChainTable& table) {
    const double cost_sum = table.sum ? table.sum->kosten_baten : NaN;
    const double emission_sum = table.sum ? table.sum->emissies : NaN;
    const auto share = [](double v, double sum) {
        // Shares may be negative or above one when steps have opposite signs: amounts -10 and 4
        // sum to -6 and give about 1.67 and -0.67. A sum of zero or NaN has no shares.
        return sum == 0.0 || std::isnan(sum) ? NaN : v / sum;
    };
    std::vector<StepShare> out;
    for (std::size_t i = 0; i < scoring::stage_count; ++i) {
        const scoring::ChainRow& row = table.rows[i];
        if (!row.stappen) continue;
        StepShare s;
        s.stage = std::string(scoring::stage_names[i]);
        s.step = *row.stappen;
        s.kosten_baten = row.kosten_baten;
        s.emissies = row.emissies;
        s.kosten_baten_share = share(row.kosten_baten, cost_sum);
        s.emissies_share = share(row.emissies, emission_sum);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// The search for the change of one aspect of one user row that reaches a target label.
class AspectSearch {
public:
    AspectSearch(const scoring::BenchmarkTable& benchmark,
                 const std::array<AspectValues, scored_application_count>& sums,
                 const AspectValues& weights, const ScoringOptions& options, PopulationCache& cache)
        : benchmark_(benchmark), sums_(sums), weights_(weights), options_(options), cache_(cache) {}

    // The label (as ordinal) of row u when its aspect c holds x, by the full computation.
    std::optional<std::size_t> full_label(std::size_t u, std::size_t c, double x,
                                          std::string* text = nullptr) const {
        auto rows = sums_;
        rows[u][c] = x;
        // Every step of the bisection has a normalisation of its own, which nothing else reads:
        // kept near the edges it would only push out the ones that are read again.
        ScoringOptions once = options_;
        once.edge_cache = nullptr;
        const ScoringResult r = score_against_benchmark(benchmark_, rows, weights_, once);
        if (!r.rows[u].label) return std::nullopt;
        if (text) *text = *r.rows[u].label;
        return ordinal(*r.rows[u].label);
    }

    // The same through a sorted population, for an x within the benchmark's range of c,
    // where the normalisation does not depend on x.
    std::optional<std::size_t> fast_label(std::size_t u, std::size_t c, double x,
                                          const Normaliser& nm, const ScorePopulation& pop,
                                          std::string* text = nullptr) const {
        auto rows = sums_;
        rows[u][c] = x;
        const auto scores = user_scores_of(nm, rows);
        const ScorePopulation::Labelling l = pop.label(scores);
        if (!l.bins[u]) return std::nullopt;
        const std::string_view label = label_of(l.attempt, *l.bins[u]);
        if (text) *text = std::string(label);
        return ordinal(label);
    }

    // The smallest move of aspect c of row u from its value in direction dir (+1 raises the
    // sum) that makes `reached` true, within the benchmark's range of c.
    template <typename Reached>
    AspectChange search(std::size_t u, std::size_t c, double dir, Reached&& reached) {
        AspectChange out;
        const double x = sums_[u][c];
        const double bmin = benchmark_.minimum[c], bmax = benchmark_.maximum[c];
        if (std::isnan(x) || std::isnan(bmin) || std::isnan(bmax) || weights_[c] == 0.0) return out;
        const double far = dir > 0 ? bmax : bmin, near = dir > 0 ? bmin : bmax;
        if ((far - x) * dir <= 0.0) return out;

        // Bisection between a value that does not reach the target and one that does, down
        // to neighbouring doubles.
        const auto bisect = [&](double lo, double hi, auto&& label_at) {
            for (int i = 0; i < 200; ++i) {
                const double mid = lo + (hi - lo) / 2;
                if (mid == lo || mid == hi) break;
                (reached(label_at(mid)) ? hi : lo) = mid;
            }
            return hi;
        };
        const auto full = [&](double v) { return full_label(u, c, v); };
        // The change as stated must reach the target when added to the row's value: x +
        // (found − x) may round back to the edge, which belongs to the lower label.
        const auto stated = [&](double found, auto&& label_at) {
            double change = found - x;
            for (int i = 0; i < 64 && !reached(label_at(x + change)); ++i)
                change = std::nextafter(change, dir * std::numeric_limits<double>::infinity());
            return change;
        };
        std::string text;
        double start = x;
        // Outside the benchmark's range the row's own value sets the column's extreme, and
        // every row's normalisation moves with it: scored in full.
        if ((near - x) * dir > 0.0) {
            if (reached(full(near))) {
                const double change = stated(bisect(x, near, full), full);
                full_label(u, c, x + change, &text);
                out.change = change;
                out.reached_label = text;
                return out;
            }
            start = near;
        }
        auto rows = sums_;
        rows[u][c] = far;
        const Normaliser nm = detail::make_normaliser(benchmark_, rows, weights_);
        const auto pop = cache_.get(benchmark_, nm, options_.pool, {}, options_.edge_cache);
        const auto fast = [&](double v) { return fast_label(u, c, v, nm, *pop); };
        if (!reached(fast(far))) return out;
        const double change = stated(bisect(start, far, fast), fast);
        fast_label(u, c, x + change, nm, *pop, &text);
        out.change = change;
        out.reached_label = text;
        return out;
    }

private:
    const scoring::BenchmarkTable& benchmark_;
    const std::array<AspectValues, scored_application_count>& sums_;
    const AspectValues& weights_;
    const ScoringOptions& options_;
    PopulationCache& cache_;
};

}  // namespace

Explanation explain_labels(const scoring::BenchmarkTable& benchmark,
                           const std::array<AspectValues, scored_application_count>& sums,
                           const std::array<scoring::ChainTable, scored_application_count>& tables,
                           const AspectValues& weights, const ScoringOptions& options,
                           PopulationCache* cache) {
    PopulationCache own_cache;
    PopulationCache& populations = cache ? *cache : own_cache;
    const Normaliser nm = detail::make_normaliser(benchmark, sums, weights);
    const std::vector<double> scores = user_scores_of(nm, sums);
    // The percentiles count the benchmark scores below and at these scores.
    const auto held = populations.get(benchmark, nm, options.pool, scores, options.edge_cache);
    const ScorePopulation& population = *held;
    const ScorePopulation::Labelling labelling = population.label(scores);
    AspectSearch search(benchmark, sums, weights, options, populations);

    Explanation out;
    out.attempt = labelling.attempt;
    for (std::size_t u = 0; u < scored_application_count; ++u) {
        LabelExplanation& e = out.applications[u];
        e.toepassing = std::string(pos_toepassingen[u]);
        e.score = scores[u];
        e.steps = step_shares(tables[u]);
        if (population.size() > 0 && !std::isnan(scores[u]))
            e.percentile = (static_cast<double>(population.count_below(scores[u])) +
                            0.5 * static_cast<double>(population.count_equal(scores[u]))) /
                           static_cast<double>(population.size()) * 100.0;
        else
            e.percentile = NaN;
        const auto bin = labelling.bins[u];
        if (!bin) {
            e.note = "de score is geen getal en heeft geen label";
            continue;
        }
        const std::string_view label = label_of(labelling.attempt, *bin);
        e.label = std::string(label);
        const std::size_t bins = bin_count(labelling.attempt);
        e.best = *bin + 1 == bins;
        if (e.best && *bin == 0) continue;
        e.target_label = std::string(label_of(labelling.attempt, e.best ? *bin - 1 : *bin + 1));
        if (labelling.attempt == LabelAttempt::ranks) {
            e.note =
                "de labels volgen uit de rangorde van de scores (te veel gelijke scores), niet "
                "uit scoregrenzen";
        } else {
            e.interval_low = labelling.edges[*bin];
            e.interval_high = labelling.edges[*bin + 1];
            e.gap_points =
                100.0 * (e.best ? scores[u] - *e.interval_low : *e.interval_high - scores[u]);
        }
        const std::size_t now = ordinal(label);
        for (std::size_t c = 0; c < 4; ++c) {
            // Raising costs-benefits, volumes or nature-system, or lowering emissions, is better.
            const double better = c == 1 ? -1.0 : 1.0;
            if (e.best)
                e.aspect_changes[c] = search.search(
                    u, c, -better, [&](std::optional<std::size_t> l) { return l && *l < now; });
            else
                e.aspect_changes[c] = search.search(
                    u, c, better, [&](std::optional<std::size_t> l) { return l && *l > now; });
        }
    }
    return out;
}

Explanation explain(const ScoreInputs& in, const ScoreState& state, PopulationCache* cache) {
    const auto tables = evaluate_chain_tables(in, state);
    std::array<AspectValues, scored_application_count> sums;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const scoring::ChainRow& s = *tables[k].sum;
        // The order costs, emissions, volumes, nature fixes the aspect index; the search relies on
        // emissions being 1.
        sums[k] = {s.kosten_baten, s.emissies, s.volumes, s.natuur_sys};
    }
    Explanation out =
        explain_labels(in.df_all_sum, sums, tables, in.asp_weights, in.scoring_options, cache);
    for (LabelExplanation& e : out.applications) {
        const std::vector<std::string>& keten = template_of(in.ketens, e.toepassing);
        const auto positions = stage_template_positions(e.toepassing, keten.size());
        for (StepShare& s : e.steps) {
            const auto stage =
                std::find(scoring::stage_names.begin(), scoring::stage_names.end(), s.stage) -
                scoring::stage_names.begin();
            s.position = positions[static_cast<std::size_t>(stage)];
            s.name = s.position ? keten[*s.position] : display_name_of(s.step);
        }
    }
    return out;
}

}  // namespace slik::assessment

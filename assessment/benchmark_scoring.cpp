/*
 * Scores the user rows and labels them by quantile edges taken over the benchmark and user scores
 * together. score_against_benchmark first makes the normaliser, since every later step depends on
 * its extremes. With an edge cache, find_neighbourhood supplies the benchmark scores near the
 * edges and label_from merges the user scores into them, without a further pass. When that gives
 * no labels, or when there is no cache, score_by_passes selects the edges from the table and falls
 * back from six bins to five and then to ranks.
 */
#include "assessment/benchmark_scoring.hpp"

#include "assessment/label_edge_cache.hpp"
#include "assessment/quantile_selection.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace slik::assessment {

namespace {

// Gives the inner fractions only, without 0 and 1: k = 6 yields 1/6, 2/6, 3/6, 4/6 and 5/6, and k
// = 1 yields none.
std::vector<double> edge_fractions(std::size_t k) {
    std::vector<double> q;
    for (std::size_t j = 1; j < k; ++j)
        q.push_back(static_cast<double>(j) / static_cast<double>(k));
    return q;
}

// The selector gets an empty list of user rows, so ranks and counts here concern the benchmark
// alone. That lets one neighbourhood serve different batches under the same normalisation;
// label_from adds the users afterwards.
EdgeNeighbourhood find_neighbourhood(WorkerPool& pool, const scoring::BenchmarkTable& benchmark,
                                     const detail::Normaliser& nm, const ScoringOptions& options,
                                     bool five_bins, std::span<const double> scores) {
    std::vector<double> counted;
    // NaN has to go before the sort, because it breaks the ordering std::sort requires, and
    // std::unique drops only adjacent duplicates. So {0.4, NaN, 0.2, 0.4} becomes {0.2, 0.4}, and
    // counted[i] matches the selector's counts at i.
    for (const double s : scores)
        if (!std::isnan(s)) counted.push_back(s);
    std::sort(counted.begin(), counted.end());
    counted.erase(std::unique(counted.begin(), counted.end()), counted.end());
    detail::QuantileSelector sel(pool, benchmark, {}, nm, options);
    std::vector<double> fractions = edge_fractions(6);
    if (five_bins)
        for (const double q : edge_fractions(5)) fractions.push_back(q);
    // Must run before numbers() and the counts are read. With five_bins the nine fractions of both
    // binnings go into this one pass.
    sel.first_pass(fractions, counted);
    EdgeNeighbourhood out;
    out.numbers = sel.numbers();
    out.five_bins = five_bins;
    for (std::size_t i = 0; i < counted.size(); ++i)
        out.counts.push_back({counted[i], sel.counted_less()[i], sel.counted_equal()[i]});
    const std::vector<std::uint64_t> ranks =
        EdgeNeighbourhood::ranks_needed(out.numbers, five_bins);
    // The counts are already filled in here; only by_rank stays empty.
    if (ranks.empty()) return out;
    const auto values = sel.resolve({ranks.begin(), ranks.end()}, false, false);
    for (const std::uint64_t r : ranks) out.by_rank.emplace_back(r, values.at(r));
    return out;
}

// The labels of the user rows from the benchmark scores near the edges, as the full
// computation gives them; nothing when six bins do not label them.
std::optional<ScoringResult> label_from(const EdgeNeighbourhood& hood,
                                        std::span<const AspectValues> user_rows,
                                        const detail::Normaliser& nm) {
    // An empty result is no failure: score_against_benchmark then takes the full computation.
    if (user_rows.size() > EdgeNeighbourhood::max_user_rows || hood.numbers == 0)
        return std::nullopt;
    ScoringResult result;
    result.rows.resize(user_rows.size());
    std::vector<double> users;
    for (std::size_t u = 0; u < user_rows.size(); ++u) {
        for (std::size_t c = 0; c < 4; ++c)
            result.rows[u].normalised[c] = nm.normalise(c, user_rows[u][c]);
        result.rows[u].score = nm.weigh(result.rows[u].normalised);
        // A NaN score stays in its row but takes no place in the joined order, so it does not
        // count towards m.
        if (!std::isnan(result.rows[u].score)) users.push_back(result.rows[u].score);
    }
    std::sort(users.begin(), users.end());
    // Positions run over both groups together: 10 benchmark numbers and 2 user numbers give m =
    // 12. joined_at receives the users sorted.
    const std::uint64_t m = hood.numbers + users.size();
    if (m < 2) return std::nullopt;
    const auto y = [&](std::uint64_t p) { return hood.joined_at(p, users); };
    const std::optional<std::vector<double>> edges = bin_edges(6, m, y);
    // Five bins and ranks are not tried here; score_by_passes starts again and goes through all
    // the attempts.
    if (!edges) return std::nullopt;
    result.attempt = LabelAttempt::six_bins;
    for (auto& row : result.rows)
        if (const auto bin = bin_of(row.score, *edges))
            row.label = std::string(label_of(result.attempt, *bin));
    return result;
}

ScoringResult score_by_passes(WorkerPool& pool, const scoring::BenchmarkTable& benchmark,
                              std::span<const AspectValues> user_rows, const detail::Normaliser& nm,
                              const ScoringOptions& options) {
    detail::QuantileSelector sel(pool, benchmark, user_rows, nm, options);

    ScoringResult result;
    result.rows.resize(user_rows.size());
    for (std::size_t u = 0; u < user_rows.size(); ++u) {
        result.rows[u].normalised = sel.user_normalised()[u];
        result.rows[u].score = sel.user_scores()[u];
    }

    // Only the sixths are prepared, as six bins are tried first; the positions for five bins are
    // asked of resolve when needed.
    sel.first_pass(edge_fractions(6));
    const std::uint64_t m = sel.numbers();
    if (m < 2) detail::fail_labelling();

    // Resolves the order statistics at the edge positions and builds the edges from them; empty
    // when bin_edges refuses them. values.at throws if bin_edges asks for a position that
    // edge_positions did not list.
    const auto try_bins = [&](std::size_t k,
                              bool count_ranks) -> std::optional<std::vector<double>> {
        const auto positions = edge_positions(k, m);
        const auto values = sel.resolve(positions, count_ranks, false);
        return bin_edges(k, m, [&](std::size_t i) { return values.at(i); });
    };

    std::optional<std::vector<double>> edges = try_bins(6, false);
    result.attempt = LabelAttempt::six_bins;
    if (!edges) {
        edges = try_bins(5, true);
        result.attempt = LabelAttempt::five_bins;
    }
    if (edges) {
        for (auto& row : result.rows)
            if (const auto bin = bin_of(row.score, *edges))
                row.label = std::string(label_of(result.attempt, *bin));
    } else {
        result.attempt = LabelAttempt::ranks;
        // No positions are requested: the call is made for user_less and user_equal, which the
        // ranks below are built from.
        sel.resolve({}, true, true);
        // The ranks are the whole numbers 1 to m, each once, so the value at position i is i + 1
        // and the edges need no selection.
        const auto rank_edges =
            bin_edges(6, m, [](std::size_t i) { return static_cast<double>(i + 1); });
        if (!rank_edges) detail::fail_labelling();
        const auto& scores = sel.user_scores();
        for (std::size_t u = 0; u < scores.size(); ++u) {
            if (std::isnan(scores[u])) continue;
            // Ties are ranked in row order with the benchmark rows first, so equal benchmark
            // scores count as lying before the user row. With 3 benchmark scores below and 2
            // equal, the rank starts at 1 + 3 + 2 = 6.
            std::uint64_t rank = 1 + sel.user_less()[u] + sel.user_equal()[u];
            for (std::size_t v = 0; v < scores.size(); ++v) {
                if (v == u || std::isnan(scores[v])) continue;
                // Among equal user scores only earlier rows count: two rows that both start at 6
                // get ranks 6 and 7. This keeps the ranks distinct, as the rank edges assume.
                rank += scores[v] < scores[u] || (v < u && scores[v] == scores[u]);
            }
            if (const auto bin = bin_of(static_cast<double>(rank), *rank_edges))
                result.rows[u].label = std::string(label_of(LabelAttempt::ranks, *bin));
        }
    }
    // Set on this path only; a result from label_from keeps passes at 0.
    result.passes = sel.passes();
    return result;
}

}  // namespace

EdgeNeighbourhood find_edge_neighbourhood(const scoring::BenchmarkTable& benchmark,
                                          const detail::Normaliser& nm,
                                          const ScoringOptions& options, bool five_bins,
                                          std::span<const double> counted) {
    std::optional<WorkerPool> own_pool;
    // own_pool is declared first so that a pool started here outlives the reference and the work
    // done on it.
    WorkerPool& pool = options.pool ? *options.pool : own_pool.emplace();
    return find_neighbourhood(pool, benchmark, nm, options, five_bins, counted);
}

std::optional<ScoringResult> label_near_edges(const EdgeNeighbourhood& hood,
                                              std::span<const AspectValues> user_rows,
                                              const detail::Normaliser& nm) {
    return label_from(hood, user_rows, nm);
}

ScoringResult score_against_benchmark(const scoring::BenchmarkTable& benchmark,
                                      std::span<const AspectValues> user_rows,
                                      const AspectValues& weights, const ScoringOptions& options) {
    // Without a pool from the caller, the threads live for this call alone.
    std::optional<WorkerPool> own_pool;
    WorkerPool& pool = options.pool ? *options.pool : own_pool.emplace();
    const detail::Normaliser nm = detail::make_normaliser(benchmark, user_rows, weights);
    LabelEdgeCache* cache = options.edge_cache;
    if (!cache) return score_by_passes(pool, benchmark, user_rows, nm, options);
    // The explanation of these labels reads the same neighbourhood, with the user scores
    // counted for its percentiles. Computations of other normalisations waiting at the same
    // time get theirs from the same sweep.
    std::vector<double> scores;
    // Above max_user_rows the list stays empty, and label_from declines such a batch by the same
    // limit.
    if (user_rows.size() <= EdgeNeighbourhood::max_user_rows)
        for (const AspectValues& row : user_rows) scores.push_back(nm.score(row));
    const auto hood = cache->get(benchmark, nm, scores, pool, options);
    // The dereferenced optional is an lvalue, so without std::move the rows would be copied.
    if (auto labelled = label_from(*hood, user_rows, nm)) return std::move(*labelled);
    return cache->in_turn([&] { return score_by_passes(pool, benchmark, user_rows, nm, options); });
}

}  // namespace slik::assessment

#include "assessment/benchmark_scoring.hpp"

#include "assessment/quantile_selection.hpp"
#include "common/errors.hpp"
#include "common/worker_pool.hpp"

#include <cmath>
#include <optional>

namespace slik::assessment {

namespace {

std::vector<double> edge_fractions(std::size_t k) {
    std::vector<double> q;
    for (std::size_t j = 1; j < k; ++j)
        q.push_back(static_cast<double>(j) / static_cast<double>(k));
    return q;
}

}  // namespace

ScoringResult score_against_benchmark(const scoring::BenchmarkTable& benchmark,
                                      std::span<const AspectValues> user_rows,
                                      const AspectValues& weights, const ScoringOptions& options) {
    // Without a pool from the caller, the threads live for this call alone.
    std::optional<WorkerPool> own_pool;
    WorkerPool& pool = options.pool ? *options.pool : own_pool.emplace();
    const detail::Normaliser nm = detail::make_normaliser(benchmark, user_rows, weights);
    detail::QuantileSelector sel(pool, benchmark, user_rows, nm, options);

    ScoringResult result;
    result.rows.resize(user_rows.size());
    for (std::size_t u = 0; u < user_rows.size(); ++u) {
        result.rows[u].normalised = sel.user_normalised()[u];
        result.rows[u].score = sel.user_scores()[u];
    }

    sel.first_pass(edge_fractions(6));
    const std::uint64_t m = sel.numbers();
    const auto fail = [] {
        throw ValueError(
            "De scores konden niet worden gelabeld: te weinig verschillende scores "
            "(staan alle gewichten op 0?)");
    };
    if (m < 2) fail();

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
        sel.resolve({}, true, true);
        const auto rank_edges =
            bin_edges(6, m, [](std::size_t i) { return static_cast<double>(i + 1); });
        if (!rank_edges) fail();
        const auto& scores = sel.user_scores();
        for (std::size_t u = 0; u < scores.size(); ++u) {
            if (std::isnan(scores[u])) continue;
            std::uint64_t rank = 1 + sel.user_less()[u] + sel.user_equal()[u];
            for (std::size_t v = 0; v < scores.size(); ++v) {
                if (v == u || std::isnan(scores[v])) continue;
                rank += scores[v] < scores[u] || (v < u && scores[v] == scores[u]);
            }
            if (const auto bin = bin_of(static_cast<double>(rank), *rank_edges))
                result.rows[u].label = std::string(label_of(LabelAttempt::ranks, *bin));
        }
    }
    result.passes = sel.passes();
    return result;
}

}  // namespace slik::assessment

#pragma once

// The benchmark scores of one normalisation near the ranks that label edges read. Batches
// whose rows stay inside the benchmark's ranges share the normalisation, so after the first
// of them the others are labelled from a few hundred kept values, without a pass.

#include "scoring/benchmark_table.hpp"
#include "assessment/benchmark_blocks.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace slik::assessment {

/// The benchmark scores (numbers only) at every rank the six-bin edges can read when up to
/// `max_user_rows` user scores join them, and with `five_bins` those the five-bin edges read.
/// The ranks attempt, which only ties on the edges call for, is left to the passes: the
/// first pass looks near the six-bin edges alone.
struct EdgeNeighbourhood {
    static constexpr std::size_t max_user_rows = 5;
    std::uint64_t numbers = 0;
    bool five_bins = false;
    std::vector<std::pair<std::uint64_t, double>> by_rank;  // ascending rank
    /// The benchmark scores below and equal to each score it was asked to count.
    struct Count {
        double score;
        std::uint64_t below, equal;
    };
    std::vector<Count> counts;  // ascending score

    /// The ranks to keep for a benchmark of `numbers` scores that are numbers.
    static std::vector<std::uint64_t> ranks_needed(std::uint64_t numbers, bool five_bins = false);
    /// The benchmark score of the given rank; std::logic_error when it was not kept.
    double at(std::uint64_t rank) const;
    /// The value at position p of the benchmark scores joined by `users` (ascending numbers,
    /// at most max_user_rows), for a position an edge of the kept attempts reads.
    double joined_at(std::uint64_t p, std::span<const double> users) const;
};

/// The neighbourhood of nm's label edges, from one pass over the table, with the counts for
/// the numbers among `counted` taken in that pass.
EdgeNeighbourhood find_edge_neighbourhood(const scoring::BenchmarkTable& benchmark,
                                          const detail::Normaliser& nm,
                                          const ScoringOptions& options, bool five_bins = false,
                                          std::span<const double> counted = {});

/// What score_against_benchmark gives user rows whose normalisation is nm, from the scores
/// kept near the edges; none where six bins do not label them and the passes must decide.
std::optional<ScoringResult> label_near_edges(const EdgeNeighbourhood& hood,
                                              std::span<const AspectValues> user_rows,
                                              const detail::Normaliser& nm);

/// Neighbourhoods of the last few normalisations of one benchmark, shared by the threads of
/// many computations. Computations that share the cache also take turns for their passes
/// over the table, so that their working memory never adds up.
class LabelEdgeCache final {
public:
    LabelEdgeCache() = default;
    LabelEdgeCache(const LabelEdgeCache&) = delete;
    LabelEdgeCache& operator=(const LabelEdgeCache&) = delete;

    /// The kept neighbourhood for nm, else the one `compute` finds, kept from then on.
    std::shared_ptr<const EdgeNeighbourhood> get(const scoring::BenchmarkTable& benchmark,
                                                 const detail::Normaliser& nm,
                                                 const std::function<EdgeNeighbourhood()>& compute);

    /// The kept neighbourhood for nm (six-bin edges), else one found by a sweep over the
    /// table on `pool` that also finds those of the other computations waiting for theirs at
    /// that moment, each kept from then on; with the counts of `counted` when found here.
    std::shared_ptr<const EdgeNeighbourhood> get(const scoring::BenchmarkTable& benchmark,
                                                 const detail::Normaliser& nm,
                                                 std::span<const double> counted, WorkerPool& pool,
                                                 const ScoringOptions& options);

    /// Runs f while no other computation sharing the cache passes over the table.
    template <typename F>
    auto in_turn(F&& f) {
        std::lock_guard lock(pass_mutex_);
        return f();
    }

    /// For a benchmark that is replaced.
    void clear();

private:
    struct Waiting;
    std::shared_ptr<const EdgeNeighbourhood> find(const scoring::BenchmarkTable& benchmark,
                                                  const detail::Normaliser& nm);
    void keep(const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
              std::shared_ptr<const EdgeNeighbourhood> neighbourhood);

    struct Entry {
        const scoring::BenchmarkTable* benchmark;
        detail::Normaliser nm;
        std::shared_ptr<const EdgeNeighbourhood> neighbourhood;
    };
    static constexpr std::size_t kept = 32;

    std::mutex pass_mutex_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // most recently used first
    // Computations waiting for a neighbourhood that none has yet, oldest first.
    std::vector<std::shared_ptr<Waiting>> waiting_;
};

}  // namespace slik::assessment

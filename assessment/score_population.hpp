#pragma once

// The benchmark scores under one normalisation as the explanation of the labels reads them:
// the labels of user scores joining them, and how many lie below and at a score.

#include "scoring/benchmark_table.hpp"
#include "assessment/quantile_labels.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace slik {
class WorkerPool;
}

namespace slik::assessment {

namespace detail {
struct Normaliser;
}
struct EdgeNeighbourhood;
class LabelEdgeCache;

/// The benchmark scores under one normalisation. The labels of a few user scores joining
/// them follow from the scores near the six-bin edges, chosen by selection, and where those
/// tie from the scores near the five-bin edges, chosen when first needed; the counts below
/// and equal to a score from a counting pass over the table. What those cannot
/// answer (the ranks attempt for scores not counted, more user scores than the edges were
/// kept for) comes from all scores sorted, worked out the first time it is needed. Every
/// answer is the one a full sort gives.
/// Safe to share between threads; the benchmark and the pool must outlive the population.
class ScorePopulation final {
public:
    /// The scores of every benchmark row under `nm`, computed as the benchmark pass computes
    /// them, with the counts for `counted` taken at once. `pool` may be null.
    ScorePopulation(const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
                    WorkerPool* pool, std::span<const double> counted = {});
    /// The same from a neighbourhood of nm found before; the scores it counted need no pass.
    ScorePopulation(const scoring::BenchmarkTable& benchmark, const detail::Normaliser& nm,
                    WorkerPool* pool, std::shared_ptr<const EdgeNeighbourhood> hood,
                    std::span<const double> counted = {});
    ~ScorePopulation();
    ScorePopulation(ScorePopulation&&) noexcept;

    struct Labelling {
        LabelAttempt attempt = LabelAttempt::six_bins;
        /// The bin edges of the attempt; for ranks, edges over the ranks 1..m.
        std::vector<double> edges;
        /// Per user score, the bin it falls in; none for a score that is not a number.
        std::vector<std::optional<std::size_t>> bins;
    };

    /// The labelling when the user scores (in user-row order) join the benchmark scores,
    /// as score_against_benchmark labels them. ValueError when all three attempts fail.
    Labelling label(std::span<const double> user_scores) const;

    /// Benchmark scores that are numbers.
    std::size_t size() const;
    /// Benchmark scores below s, and equal to s; 0 for a score that is not a number. A pass
    /// over the table for a score not counted before.
    std::size_t count_below(double s) const;
    std::size_t count_equal(double s) const;
    /// Counts for all of `scores` not counted before, in one pass.
    void count(std::span<const double> scores) const;

    /// Whether some answer so far needed every score sorted.
    bool sorted_all() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The populations of the last few normalisations of one benchmark, so that batches scored
/// one after the other (whose rows mostly stay inside the benchmark's ranges, and so share
/// its normalisation) select the scores near the edges once. Cleared when the benchmark is
/// replaced.
/// Safe to share between threads; a population stays valid for as long as its holder keeps it.
class PopulationCache final {
public:
    /// The population of nm, with the counts for `counted` made. With `edges`, built from
    /// the neighbourhood kept there for nm, or one found and kept there.
    std::shared_ptr<const ScorePopulation> get(const scoring::BenchmarkTable& benchmark,
                                               const detail::Normaliser& nm, WorkerPool* pool,
                                               std::span<const double> counted = {},
                                               LabelEdgeCache* edges = nullptr);
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    struct Entry;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const Entry>> entries_;  // most recently used first
};

}  // namespace slik::assessment

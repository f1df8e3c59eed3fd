#pragma once

// The benchmark scores near the six-bin label edges of many normalisations at once. Batches
// and samples whose chains leave the benchmark's ranges each bring a normalisation of their
// own; found one after the other, each would pass over the whole table. A sweep reads every
// row once for all the normalisations in flight and scores it under each while it is in the
// processor's cache.

#include "scoring/benchmark_table.hpp"
#include "assessment/benchmark_blocks.hpp"
#include "assessment/label_edge_cache.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace slik {
class WorkerPool;
}

namespace slik::assessment {

struct EdgeRequest {
    detail::Normaliser nm;
    /// Scores whose benchmark counts (below and equal) are wanted, as for the explanation.
    std::vector<double> counted;
};

/// Requests one sweep takes at most, so that the counts of all of them stay in the cache.
inline constexpr std::size_t max_sweep_requests = 32;

/// Per request, the neighbourhood find_edge_neighbourhood gives for it (six-bin edges, with
/// the counts for `counted`), from two passes over the table shared by all requests: the first
/// counts the scores in buckets around each edge where a sample of rows places it, the second
/// keeps the few scores in the buckets that hold the ranks the edges read. None for a request
/// whose sample missed an edge or whose buckets hold too many equal scores: the caller finds
/// that one by itself.
std::vector<std::optional<EdgeNeighbourhood>> sweep_edge_neighbourhoods(
    const scoring::BenchmarkTable& benchmark, std::span<const EdgeRequest> requests,
    WorkerPool& pool, const ScoringOptions& options);

}  // namespace slik::assessment

#pragma once

// Normalising, weighting and labelling the user's rows among the benchmark rows without
// copying or sorting the benchmark table.

#include "scoring/benchmark_table.hpp"
#include "assessment/quantile_labels.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace slik {
class WorkerPool;
}

namespace slik::assessment {

class LabelEdgeCache;

/// Four aspect sums in the order kosten_baten, emissies, volumes, natuur_sys.
using AspectValues = std::array<double, 4>;

/// One user row after normalisation, weighting and labelling.
struct ScoredRow {
    AspectValues normalised{};
    double score = 0.0;                // CE score numeriek
    std::optional<std::string> label;  // CE label; none for a score that is not a number
};

struct ScoringResult {
    std::vector<ScoredRow> rows;  // in the order of the user rows
    LabelAttempt attempt = LabelAttempt::six_bins;
    std::size_t passes = 0;  // full passes over the benchmark table (diagnostics, benchmarks)
};

/// Tuning of the computation; the results never depend on it.
struct ScoringOptions {
    unsigned threads = 0;  // 0: as many as the machine has
    std::size_t min_rows_per_thread = 1 << 16;
    std::size_t sample_size = 0;      // 0: chosen from the table size
    std::size_t region_capacity = 0;  // values kept per region; 0: from the table size
    std::size_t histogram_buckets = 1024;
    std::uint64_t seed = 0x5eed5eedULL;
    // The threads the computation runs on; none: threads started and joined for one call.
    // A caller that scores again and again holds a pool and passes it.
    WorkerPool* pool = nullptr;
    // Benchmark scores near the label edges, kept per normalisation by a caller that scores
    // many batches against one benchmark; computations sharing it pass over the table in turn.
    LabelEdgeCache* edge_cache = nullptr;
};

/// Places the user rows after the benchmark rows, normalises each aspect by min-max over all
/// rows (emissions negated first; a column whose maximum equals its minimum becomes 0),
/// weights them into `CE score numeriek` and labels the user rows by quantile binning of the
/// scores of all rows: six bins, else five, else six bins of the ranks. ValueError when all
/// three attempts fail. The benchmark table is only read, the column extremes come from the
/// table, and the few order statistics the edges need are found by selection.
ScoringResult score_against_benchmark(const scoring::BenchmarkTable& benchmark,
                                      std::span<const AspectValues> user_rows,
                                      const AspectValues& weights,
                                      const ScoringOptions& options = {});

}  // namespace slik::assessment

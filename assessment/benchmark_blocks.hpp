#pragma once

// One pass over the benchmark table: the rows scored a block at a time and the scores
// counted against the value regions the selection asks about.

#include "scoring/benchmark_table.hpp"
#include "assessment/benchmark_scoring.hpp"
#include "common/worker_pool.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace slik::assessment::detail {

inline constexpr std::size_t reservation_chunk = 256;
/// Rows scored at a time by every pass.
inline constexpr std::size_t block_rows = 1024;
inline constexpr double inf = std::numeric_limits<double>::infinity();

/// Folds a block of scores into running extremes and gives how many of them are numbers.
/// Four lanes of extremes; the lanes take NaN from no score, as the scalar compares.
[[gnu::always_inline]] inline std::uint64_t fold_block(const double* scores, std::size_t n,
                                                       double& smin, double& smax) {
    using Lanes [[gnu::vector_size(4 * sizeof(double))]] = double;
    Lanes lane_min = {inf, inf, inf, inf}, lane_max = {-inf, -inf, -inf, -inf};
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Lanes s;
        std::memcpy(&s, scores + j, sizeof s);
        lane_min = s < lane_min ? s : lane_min;
        lane_max = s > lane_max ? s : lane_max;
    }
    double lo = smin, hi = smax;
    for (; j < n; ++j) {
        lo = scores[j] < lo ? scores[j] : lo;
        hi = scores[j] > hi ? scores[j] : hi;
    }
    for (std::size_t l = 0; l < 4; ++l) {
        lo = lane_min[l] < lo ? lane_min[l] : lo;
        hi = lane_max[l] > hi ? lane_max[l] : hi;
    }
    smin = lo;
    smax = hi;
    std::uint64_t numbers = 0;
    for (std::size_t i = 0; i < n; ++i) numbers += scores[i] == scores[i];
    return numbers;
}

// Min-max scaling of the four columns over benchmark and user rows, and the weights.
struct Normaliser {
    AspectValues lo{}, den{};
    std::array<bool, 4> zero{};
    AspectValues w{};
    double wsum = 0.0;
    std::optional<double> wsum_reciprocal;  // only when dividing by wsum is multiplying by it

    double normalise(std::size_t c, double x) const {
        if (c == 1) x = -x;
        return zero[c] ? 0.0 : (x - lo[c]) / den[c];
    }
    double weigh(const AspectValues& n) const {
        return (w[0] * n[0] + w[1] * n[1] + w[2] * n[2] + w[3] * n[3]) / wsum;
    }
    /// The score of one row of aspect sums: normalised, then weighed.
    double score(const AspectValues& row) const {
        AspectValues n;
        for (std::size_t c = 0; c < 4; ++c) n[c] = normalise(c, row[c]);
        return weigh(n);
    }
};

Normaliser make_normaliser(const scoring::BenchmarkTable& t,
                           std::span<const AspectValues> user_rows, const AspectValues& weights);

/// Whether every benchmark row scores the same under a and b.
bool same_normalisation(const Normaliser& a, const Normaliser& b);

// A value range [lo, hi] of scores examined in one pass: either its values strictly inside
// are kept (up to a capacity) and those on the bounds counted, or they are counted in
// buckets with each bucket's extremes.
struct Region {
    double lo = 0.0, hi = 0.0;
    bool histogram = false;
    std::size_t capacity = 0;
    std::size_t expected = 0;  // values the sample expects inside
    std::size_t buckets = 0;
    double scale = 0.0;
    // Filled by the pass.
    std::unique_ptr<double[]> kept;
    std::atomic<std::size_t> reserved{0};
    std::atomic<bool> overflow{false};

    std::size_t bucket_of(double s) const {
        double t = (s - lo) * scale;
        if (!(t >= 0.0)) t = 0.0;
        if (t >= static_cast<double>(buckets)) return buckets - 1;
        return static_cast<std::size_t>(t);
    }
};

struct RegionCounts {
    std::uint64_t eq_lo = 0, eq_hi = 0, inside = 0;
    std::vector<std::uint64_t> bucket_count;
    std::vector<double> bucket_min, bucket_max;
    // The thread's current reservation in the region's kept values.
    std::size_t next = 0, end = 0;
};

struct Tally {
    std::uint64_t numbers = 0;
    double smin = inf, smax = -inf;
    std::vector<std::uint64_t> below;  // below[k]: values with exactly k region lower bounds <= s
    std::vector<RegionCounts> regions;
    std::vector<std::uint64_t> user_less, user_equal;
};

/// The failure of all three labelling attempts (ValueError), wherever the labels are worked out.
[[noreturn]] void fail_labelling();

/// The threads a pass over `rows` rows runs on under `options`: as many as asked for (or as
/// the machine has), but none with fewer than options.min_rows_per_thread rows.
unsigned pass_threads(std::size_t rows, const ScoringOptions& options);

/// The scores of rows [begin, begin + n) of the table under nm, n <= block_rows, exactly as
/// every pass computes them.
void score_block(const scoring::BenchmarkTable& table, const Normaliser& nm, std::size_t begin,
                 std::size_t n, double* out);

/// One pass over all benchmark rows and then the user scores, on `threads` parts of the
/// pool: the count of numbers, the extremes, the counts below and inside every region (the
/// regions ascending), the values kept inside the collecting regions, and the benchmark
/// scores below and equal to each of `rank_scores` (in user_less and user_equal).
Tally tally_pass(WorkerPool& pool, unsigned threads, const scoring::BenchmarkTable& table,
                 const Normaliser& nm, std::vector<std::unique_ptr<Region>>& regions,
                 std::span<const double> user_scores, std::span<const double> rank_scores);

}  // namespace slik::assessment::detail

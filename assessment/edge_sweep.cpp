#include "assessment/edge_sweep.hpp"

#include "common/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace slik::assessment {

namespace {

using scoring::BenchmarkTable;

// A large sample places the edges closely enough that one pass can keep every score between
// the bounds it gives, on tables the size of the shipped one.
constexpr std::size_t sample_rows = 65536;
constexpr std::size_t buckets = 256;
constexpr std::size_t plan_buckets = 4096;
// Beyond this many scores to keep near the wanted ranks (many equal scores), the request is
// left to its own passes, which handle ties without keeping them.
constexpr std::uint64_t max_kept = std::uint64_t{1} << 18;
constexpr std::size_t block = detail::block_rows;

// A score as min-max scaling and weighing compute it costs four divisions a row. The same
// score is an affine function of the row, a few multiplications, and that one is off by no
// more than `error`; both passes order the rows by it, and only rows it leaves within `error`
// of a bound that matters are scored exactly. Every count and every kept value is exact.
struct Affine {
    AspectValues factor{};
    std::array<bool, 4> used{};  // columns all equal are 0 whatever their value
    double offset = 0.0;
    double error = 0.0;
};

std::optional<Affine> affine_of(const detail::Normaliser& nm) {
    Affine a;
    double terms = 0.0, weights = 0.0;
    for (std::size_t c = 0; c < 4; ++c) {
        weights += std::abs(nm.w[c]);
        if (nm.zero[c]) continue;
        // A column with values beyond every number would make NaN of one form and not of
        // the other.
        if (!std::isfinite(nm.lo[c]) || !std::isfinite(nm.den[c]) || !(nm.den[c] > 0.0))
            return std::nullopt;
        const double sign = c == 1 ? -1.0 : 1.0;
        a.used[c] = true;
        a.factor[c] = nm.w[c] * sign / (nm.den[c] * nm.wsum);
        a.offset -= nm.w[c] * nm.lo[c] / (nm.den[c] * nm.wsum);
        // Every row's scaled value lies in [0, 1]: |x| / den is at most this.
        const double span =
            std::max(std::abs(nm.lo[c]), std::abs(nm.lo[c] + nm.den[c])) / nm.den[c];
        terms += std::abs(nm.w[c]) * span;
    }
    // Rounding in both forms: a few units in the last place of the terms they add, taken
    // four times over.
    a.error = 4.0 * (24.0 * terms + 10.0 * weights) / std::abs(nm.wsum) *
              std::numeric_limits<double>::epsilon();
    if (!std::isfinite(a.error) || !std::isfinite(a.offset)) return std::nullopt;
    for (const double f : a.factor)
        if (!std::isfinite(f)) return std::nullopt;
    return a;
}

// A value range the sample places one edge in, counted in equal buckets.
struct Bracket {
    double lo = 0.0, hi = 0.0, scale = 0.0;  // scale 0: one bucket

    std::size_t bucket_of(double s) const {
        double t = (s - lo) * scale;
        if (!(t >= 0.0)) t = 0.0;
        if (t >= static_cast<double>(buckets)) return buckets - 1;
        return static_cast<std::size_t>(t);
    }
    double bucket_low(std::size_t b) const {
        return scale > 0.0 ? lo + static_cast<double>(b) / scale : lo;
    }
    double bucket_high(std::size_t b) const {
        return scale > 0.0 ? std::min(hi, lo + static_cast<double>(b + 1) / scale) : hi;
    }
};

// An exact score range of the second pass: the scores below it counted, those inside it
// counted and, when `keep`, kept.
struct Window {
    double lo = 0.0, hi = 0.0;
    bool keep = false;
};

// What one request is asked in a sweep.
struct Plan {
    bool usable = false;
    // The scores between the brackets' bounds few enough to keep in the first pass, which is
    // then the only one: the brackets are its windows, the extremes scored exactly.
    bool direct = false;
    Affine affine;
    std::vector<Bracket> brackets;  // ascending and disjoint, in affine scores
    std::vector<Window> windows;    // second pass
    std::vector<double> counted;    // numbers, ascending and distinct
};

// First pass, per request and thread.
struct FirstCounts {
    std::uint64_t numbers = 0;
    double smin = detail::inf, smax = -detail::inf;
    std::vector<std::uint64_t> at_least;   // per bracket, scores >= its lower bound
    std::vector<std::uint32_t> in_bucket;  // per bracket and bucket
};

// Second pass, per request and thread.
struct SecondCounts {
    std::vector<std::uint64_t> below, inside;  // per window
    std::vector<std::vector<double>> kept;     // per window
    bool full = false;  // more kept than max_kept over all threads: the request is left
};

// The only pass of a direct request, per thread.
struct DirectCounts {
    std::uint64_t numbers = 0;
    double amin = detail::inf, amax = -detail::inf;  // affine
    double emin = detail::inf, emax = -detail::inf;  // exact, of the rows near the affine ones
    SecondCounts windows;
    std::size_t reported = 0;  // of the kept scores, to the request's total
};

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Rows spread over the table without following the grid's periods, ascending.
std::vector<std::size_t> sample_of(std::size_t rows) {
    std::vector<std::size_t> out;
    if (rows <= sample_rows) {
        for (std::size_t r = 0; r < rows; ++r) out.push_back(r);
        return out;
    }
    // One row at a random place in each of sample_rows equal strata: in order as drawn, and
    // never closer to the grid's periods than chance.
    for (std::size_t i = 0; i < sample_rows; ++i) {
        const std::size_t begin = i * rows / sample_rows, end = (i + 1) * rows / sample_rows;
        out.push_back(begin + mix(i) % (end - begin));
    }
    return out;
}

AspectValues row_of(const BenchmarkTable& t, std::size_t row) {
    AspectValues v;
    for (std::size_t c = 0; c < 4; ++c)
        v[c] = t.columns[c].visit([&](auto values) { return static_cast<double>(values[row]); });
    return v;
}

std::vector<AspectValues> sample_values(const BenchmarkTable& t, WorkerPool& pool,
                                        unsigned threads) {
    const std::vector<std::size_t> rows = sample_of(t.rows());
    std::vector<AspectValues> out(rows.size());
    parallel_ranges(pool, rows.size(), threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) out[i] = row_of(t, rows[i]);
    });
    return out;
}

double affine_score(const Affine& a, const AspectValues& x) {
    double s = a.offset;
    for (std::size_t c = 0; c < 4; ++c)
        if (a.used[c]) s += a.factor[c] * x[c];
    return s;
}

// Brackets around the interior six-bin edges, wide enough that the sample misses an edge
// about once in a few thousand requests (four standard errors of the sample quantile), which then
// find theirs by their own passes.
Plan plan_of(std::size_t table_rows, const EdgeRequest& request,
             const std::vector<AspectValues>& sample) {
    Plan plan;
    for (const double s : request.counted)
        if (!std::isnan(s)) plan.counted.push_back(s);
    std::sort(plan.counted.begin(), plan.counted.end());
    plan.counted.erase(std::unique(plan.counted.begin(), plan.counted.end()), plan.counted.end());
    const std::optional<Affine> affine = affine_of(request.nm);
    if (!affine) return plan;
    plan.affine = *affine;

    std::vector<double> ys;
    ys.reserve(sample.size());
    for (const AspectValues& row : sample) {
        const double s = affine_score(plan.affine, row);
        if (!std::isnan(s)) ys.push_back(s);
    }
    if (ys.size() < 64) return plan;
    const double n = static_cast<double>(ys.size());
    const double last = n - 1.0;
    // Ten order statistics of the sample, around each edge.
    std::vector<std::size_t> positions;
    for (std::size_t j = 1; j < 6; ++j) {
        const double p = static_cast<double>(j) / 6.0;
        const double delta = 4.0 * std::sqrt(p * (1.0 - p) / n) + 4.0 / n;
        for (const double q : {p - delta, p + delta + 1.0 / last})
            positions.push_back(
                std::min(ys.size() - 1, static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * last)));
    }
    // Each bound is that of the bucket of a histogram of the sample that holds its order
    // statistic, lower bounds rounded down and upper ones up: a little wider than the
    // statistics themselves, for a fraction of the cost of selecting them.
    std::vector<double> bounds(positions.size());
    const auto [low_it, high_it] = std::minmax_element(ys.begin(), ys.end());
    const double ymin = *low_it, ymax = *high_it;
    const double per_value = static_cast<double>(plan_buckets) / (ymax - ymin);
    const bool histogram = ymax > ymin && std::isfinite(per_value);
    const auto bucket = [&](double y) {
        const double t = (y - ymin) * per_value;
        return t >= 0.0 ? std::min(plan_buckets - 1, static_cast<std::size_t>(t)) : 0;
    };
    std::vector<std::uint32_t> count(histogram ? plan_buckets : 0, 0);
    if (histogram) {
        for (const double y : ys) ++count[bucket(y)];
        for (std::size_t i = 0; i < positions.size(); ++i) {
            std::size_t b = 0;
            for (std::uint64_t before = count[0]; before <= positions[i]; before += count[++b]) {
            }
            const bool upper = i % 2 == 1;
            const std::size_t edge = b + (upper ? 1 : 0);
            bounds[i] = edge == 0              ? ymin
                        : edge == plan_buckets ? ymax
                                               : ymin + static_cast<double>(edge) / per_value;
        }
    } else {
        // Scores beyond every number, or all equal: the statistics themselves, selected in
        // turn, each selection leaving the ones above it to the right.
        std::vector<std::size_t> ordered = positions;
        std::sort(ordered.begin(), ordered.end());
        std::size_t from = 0;
        for (const std::size_t p : ordered) {
            if (p < from) continue;  // selected already
            std::nth_element(ys.begin() + static_cast<std::ptrdiff_t>(from),
                             ys.begin() + static_cast<std::ptrdiff_t>(p), ys.end());
            from = p + 1;
        }
        for (std::size_t i = 0; i < positions.size(); ++i) bounds[i] = ys[positions[i]];
    }
    const auto at = [&](std::size_t i) { return bounds[i]; };
    for (std::size_t j = 0; j < 5; ++j) {
        const double lo = at(2 * j), hi = at(2 * j + 1);
        if (!plan.brackets.empty() && lo <= plan.brackets.back().hi)
            plan.brackets.back().hi = std::max(plan.brackets.back().hi, hi);
        else
            plan.brackets.push_back({lo, hi, 0.0});
    }
    std::size_t inside = 0;
    for (Bracket& b : plan.brackets) {
        const double scale = static_cast<double>(buckets) / (b.hi - b.lo);
        b.scale = b.hi > b.lo && std::isfinite(scale) ? scale : 0.0;
        if (histogram) {
            // The buckets the bounds fall in, whole: a little more than lies between them.
            for (std::size_t k = bucket(b.lo); k <= bucket(b.hi); ++k) inside += count[k];
        } else {
            inside += static_cast<std::size_t>(std::count_if(
                ys.begin(), ys.end(), [&](double y) { return y >= b.lo && y <= b.hi; }));
        }
    }
    const double expected_kept = static_cast<double>(inside) / n * static_cast<double>(table_rows);
    plan.direct = 2.0 * expected_kept + 4096.0 <= static_cast<double>(max_kept);
    if (plan.direct) {
        for (const Bracket& b : plan.brackets) plan.windows.push_back({b.lo, b.hi, true});
        for (const double x : plan.counted) plan.windows.push_back({x, x, false});
    }
    plan.usable = true;
    return plan;
}

// The rows of one block as doubles, in place of the columns all equal under a request: 0.
struct Rows {
    alignas(64) double x[4][block];
};
alignas(64) constexpr double zeros[block] = {};

[[gnu::always_inline]] inline void affine_block(const Affine& a, const Rows& rows, std::size_t n,
                                                double* out) {
    const double* c0 = a.used[0] ? rows.x[0] : zeros;
    const double* c1 = a.used[1] ? rows.x[1] : zeros;
    const double* c2 = a.used[2] ? rows.x[2] : zeros;
    const double* c3 = a.used[3] ? rows.x[3] : zeros;
    const double f0 = a.factor[0], f1 = a.factor[1], f2 = a.factor[2], f3 = a.factor[3];
    const double offset = a.offset;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = offset + f0 * c0[i] + f1 * c1[i] + f2 * c2[i] + f3 * c3[i];
}

// Marks each score with 1 + the range among `ranges` (ascending, disjoint) that holds it, or
// 0; whole vectors but for the last step, which leaves them only for the marked scores.
template <typename F>
[[gnu::always_inline]] inline void for_marked(const std::vector<Bracket>& ranges,
                                              const double* scores, std::size_t n, F&& f) {
    alignas(64) std::int64_t region_of[block];
    std::fill(region_of, region_of + n, 0);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const double lo = ranges[r].lo, hi = ranges[r].hi;
        const auto mark = static_cast<std::int64_t>(r + 1);
        for (std::size_t i = 0; i < n; ++i)
            region_of[i] += mark * (static_cast<std::int64_t>(scores[i] >= lo) &
                                    static_cast<std::int64_t>(scores[i] <= hi));
    }
    alignas(64) std::uint8_t marks[block + 8];
    for (std::size_t i = 0; i < n; ++i) marks[i] = static_cast<std::uint8_t>(region_of[i]);
    std::fill(marks + n, marks + n + 8, std::uint8_t{0});
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, marks + i, 8);
        while (word != 0) {
            const int byte = std::countr_zero(word) / 8;
            word &= ~(std::uint64_t{0xff} << (8 * byte));
            const std::size_t at = i + static_cast<std::size_t>(byte);
            f(static_cast<std::size_t>(marks[at] - 1), scores[at]);
        }
    }
}

[[gnu::always_inline]] inline void count_first_body(const Plan& plan, FirstCounts& c,
                                                    const Rows& rows, std::size_t n) {
    alignas(64) double scores[block];
    affine_block(plan.affine, rows, n, scores);
    c.numbers += detail::fold_block(scores, n, c.smin, c.smax);
    for (std::size_t r = 0; r < plan.brackets.size(); ++r) {
        const double lo = plan.brackets[r].lo;
        std::uint64_t reached = 0;
        for (std::size_t i = 0; i < n; ++i) reached += scores[i] >= lo;
        c.at_least[r] += reached;
    }
    for_marked(plan.brackets, scores, n, [&](std::size_t r, double s) {
        ++c.in_bucket[r * buckets + plan.brackets[r].bucket_of(s)];
    });
}

// Counts below and inside every window of the plan, keeping the scores inside those that
// keep, from the affine scores of the block.
[[gnu::always_inline]] inline void windows_body(const detail::Normaliser& nm, const Plan& plan,
                                                SecondCounts& c, const Rows& rows,
                                                const double* scores, std::size_t n) {
    // Below a window by more than the error: below it exactly as well. Near or inside it:
    // scored exactly, which few rows are. Each score is compared with every window while it
    // is in a register, the counts below kept in lanes.
    const double margin = 2.0 * plan.affine.error;
    using Lanes [[gnu::vector_size(4 * sizeof(double))]] = double;
    using Counts [[gnu::vector_size(4 * sizeof(std::int64_t))]] = std::int64_t;
    constexpr std::size_t most = 16;
    const std::size_t windows = plan.windows.size();
    alignas(64) std::uint8_t near[block + 8];
    if (windows <= most && n % 4 == 0) {
        alignas(32) double los[most], his[most];
        Counts below[most] = {};
        for (std::size_t w = 0; w < windows; ++w) {
            los[w] = plan.windows[w].lo - margin;
            his[w] = plan.windows[w].hi + margin;
        }
        for (std::size_t i = 0; i < n; i += 4) {
            Lanes v;
            std::memcpy(&v, scores + i, sizeof v);
            Counts close = {};
            for (std::size_t w = 0; w < windows; ++w) {
                below[w] -= v < los[w];
                close |= (v >= los[w]) & (v <= his[w]);
            }
            for (std::size_t l = 0; l < 4; ++l) near[i + l] = close[l] != 0;
        }
        for (std::size_t w = 0; w < windows; ++w)
            c.below[w] +=
                static_cast<std::uint64_t>(below[w][0] + below[w][1] + below[w][2] + below[w][3]);
    } else {
        alignas(64) std::int64_t near_window[block];
        std::fill(near_window, near_window + n, 0);
        for (std::size_t w = 0; w < windows; ++w) {
            const double lo = plan.windows[w].lo - margin, hi = plan.windows[w].hi + margin;
            std::uint64_t below = 0;
            for (std::size_t i = 0; i < n; ++i) below += scores[i] < lo;
            c.below[w] += below;
            for (std::size_t i = 0; i < n; ++i)
                near_window[i] += static_cast<std::int64_t>(scores[i] >= lo) &
                                  static_cast<std::int64_t>(scores[i] <= hi);
        }
        for (std::size_t i = 0; i < n; ++i) near[i] = near_window[i] != 0;
    }
    std::fill(near + n, near + n + 8, std::uint8_t{0});
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, near + i, 8);
        while (word != 0) {
            const int byte = std::countr_zero(word) / 8;
            word &= ~(std::uint64_t{0xff} << (8 * byte));
            const std::size_t at = i + static_cast<std::size_t>(byte);
            const double approximate = scores[at];
            const double exact =
                nm.score({rows.x[0][at], rows.x[1][at], rows.x[2][at], rows.x[3][at]});
            for (std::size_t w = 0; w < plan.windows.size(); ++w) {
                const Window& window = plan.windows[w];
                if (!(approximate >= window.lo - margin && approximate <= window.hi + margin))
                    continue;
                if (exact < window.lo) {
                    ++c.below[w];
                } else if (exact <= window.hi) {
                    ++c.inside[w];
                    if (window.keep && !c.full) c.kept[w].push_back(exact);
                }
            }
        }
    }
}

[[gnu::always_inline]] inline void count_second_body(const detail::Normaliser& nm, const Plan& plan,
                                                     SecondCounts& c, const Rows& rows,
                                                     std::size_t n) {
    alignas(64) double scores[block];
    affine_block(plan.affine, rows, n, scores);
    windows_body(nm, plan, c, rows, scores, n);
}

// The one pass of a direct request: the count of numbers, the exact extremes and the windows.
[[gnu::always_inline]] inline void count_direct_body(const detail::Normaliser& nm, const Plan& plan,
                                                     DirectCounts& c, const Rows& rows,
                                                     std::size_t n) {
    alignas(64) double scores[block];
    affine_block(plan.affine, rows, n, scores);
    using Lanes [[gnu::vector_size(4 * sizeof(double))]] = double;
    Lanes lane_min = {detail::inf, detail::inf, detail::inf, detail::inf};
    Lanes lane_max = -lane_min;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Lanes v;
        std::memcpy(&v, scores + j, sizeof v);
        lane_min = v < lane_min ? v : lane_min;
        lane_max = v > lane_max ? v : lane_max;
    }
    double bmin = detail::inf, bmax = -detail::inf;
    for (; j < n; ++j) {
        bmin = scores[j] < bmin ? scores[j] : bmin;
        bmax = scores[j] > bmax ? scores[j] : bmax;
    }
    for (std::size_t l = 0; l < 4; ++l) {
        bmin = lane_min[l] < bmin ? lane_min[l] : bmin;
        bmax = lane_max[l] > bmax ? lane_max[l] : bmax;
    }
    std::uint64_t numbers = 0;
    for (std::size_t i = 0; i < n; ++i) numbers += scores[i] == scores[i];
    c.numbers += numbers;
    // The row of the smallest exact score lies within twice the error above the smallest
    // affine score, and so within that of the smallest seen so far: only such rows are scored
    // exactly. The same for the largest.
    const double margin = 2.0 * plan.affine.error;
    c.amin = std::min(c.amin, bmin);
    c.amax = std::max(c.amax, bmax);
    if (bmin <= c.amin + margin)
        for (std::size_t i = 0; i < n; ++i)
            if (scores[i] <= c.amin + margin) {
                const double e = nm.score({rows.x[0][i], rows.x[1][i], rows.x[2][i], rows.x[3][i]});
                c.emin = e < c.emin ? e : c.emin;
            }
    if (bmax >= c.amax - margin)
        for (std::size_t i = 0; i < n; ++i)
            if (scores[i] >= c.amax - margin) {
                const double e = nm.score({rows.x[0][i], rows.x[1][i], rows.x[2][i], rows.x[3][i]});
                c.emax = e > c.emax ? e : c.emax;
            }
    windows_body(nm, plan, c.windows, rows, scores, n);
}

void count_first_default(const Plan& p, FirstCounts& c, const Rows& r, std::size_t n) {
    count_first_body(p, c, r, n);
}
[[gnu::target("avx2")]] void count_first_avx2(const Plan& p, FirstCounts& c, const Rows& r,
                                              std::size_t n) {
    count_first_body(p, c, r, n);
}
void count_second_default(const detail::Normaliser& nm, const Plan& p, SecondCounts& c,
                          const Rows& r, std::size_t n) {
    count_second_body(nm, p, c, r, n);
}
[[gnu::target("avx2")]] void count_second_avx2(const detail::Normaliser& nm, const Plan& p,
                                               SecondCounts& c, const Rows& r, std::size_t n) {
    count_second_body(nm, p, c, r, n);
}

void count_direct_default(const detail::Normaliser& nm, const Plan& p, DirectCounts& c,
                          const Rows& r, std::size_t n) {
    count_direct_body(nm, p, c, r, n);
}
[[gnu::target("avx2")]] void count_direct_avx2(const detail::Normaliser& nm, const Plan& p,
                                               DirectCounts& c, const Rows& r, std::size_t n) {
    count_direct_body(nm, p, c, r, n);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void count_first(const Plan& p, FirstCounts& c, const Rows& r, std::size_t n) {
    static const auto chosen = has_avx2() ? count_first_avx2 : count_first_default;
    chosen(p, c, r, n);
}
void count_second(const detail::Normaliser& nm, const Plan& p, SecondCounts& c, const Rows& r,
                  std::size_t n) {
    static const auto chosen = has_avx2() ? count_second_avx2 : count_second_default;
    chosen(nm, p, c, r, n);
}

void count_direct(const detail::Normaliser& nm, const Plan& p, DirectCounts& c, const Rows& r,
                  std::size_t n) {
    static const auto chosen = has_avx2() ? count_direct_avx2 : count_direct_default;
    chosen(nm, p, c, r, n);
}

// One pass over the table: each block of rows read once, as doubles, and handed to
// count(thread, rows, n), which scores it under every request in flight.
template <typename Count>
void sweep(WorkerPool& pool, unsigned threads, const BenchmarkTable& t, Count&& count) {
    const std::size_t rows = t.rows();
    const std::size_t span = block * 32;
    std::atomic<std::size_t> next{0};
    parallel_ranges(pool, threads, threads, [&](unsigned th, std::size_t, std::size_t) {
        auto block_rows = std::make_unique<Rows>();
        for (std::size_t b = next.fetch_add(span); b < rows; b = next.fetch_add(span)) {
            const std::size_t e = std::min(rows, b + span);
            for (std::size_t i = b; i < e; i += block) {
                const std::size_t n = std::min(block, e - i);
                for (std::size_t c = 0; c < 4; ++c)
                    t.columns[c].visit([&](auto values) {
                        for (std::size_t r = 0; r < n; ++r)
                            block_rows->x[c][r] = static_cast<double>(values[i + r]);
                    });
                count(th, *block_rows, n);
            }
        }
    });
}

// The neighbourhood of a direct request from the counts of its one pass on every thread;
// none where a wanted rank fell outside the windows or too many scores were kept.
std::optional<EdgeNeighbourhood> direct_neighbourhood(
    const Plan& plan, std::vector<std::vector<DirectCounts>>& per_thread, std::size_t k) {
    const std::size_t windows = plan.windows.size();
    EdgeNeighbourhood hood;
    hood.five_bins = false;
    double emin = detail::inf, emax = -detail::inf;
    std::vector<std::uint64_t> below(windows, 0), inside(windows, 0);
    std::vector<std::vector<double>> kept(windows);
    for (auto& counts : per_thread) {
        DirectCounts& c = counts[k];
        if (c.windows.full) return std::nullopt;
        hood.numbers += c.numbers;
        emin = std::min(emin, c.emin);
        emax = std::max(emax, c.emax);
        for (std::size_t w = 0; w < windows; ++w) {
            below[w] += c.windows.below[w];
            inside[w] += c.windows.inside[w];
        }
    }
    for (std::size_t w = 0; w < windows; ++w) {
        if (!plan.windows[w].keep) continue;
        kept[w].reserve(inside[w]);
        for (auto& counts : per_thread) {
            auto& part = counts[k].windows.kept[w];
            kept[w].insert(kept[w].end(), part.begin(), part.end());
            part = {};
        }
    }
    // A row whose exact score is not a number while its affine one is leaves an extreme
    // unknown: its own passes decide.
    if (hood.numbers > 0 && !(emin <= emax)) return std::nullopt;
    const std::size_t kept_windows = plan.brackets.size();
    // Ranks ascending: those of one window come together, and the kept scores are put in
    // order just as far as they are read.
    std::size_t window = 0;
    std::size_t sorted_to = 0;  // kept[window] is in order below this position
    for (const std::uint64_t rank : EdgeNeighbourhood::ranks_needed(hood.numbers)) {
        if (rank == 0 || rank + 1 == hood.numbers) {
            hood.by_rank.emplace_back(rank, rank == 0 ? emin : emax);
            continue;
        }
        while (window < kept_windows && rank >= below[window] + inside[window]) {
            ++window;
            sorted_to = 0;
        }
        if (window == kept_windows || rank < below[window]) return std::nullopt;
        auto& values = kept[window];
        const std::size_t at = rank - below[window];
        if (at >= sorted_to) {
            const auto from = values.begin() + static_cast<std::ptrdiff_t>(sorted_to);
            const auto nth = values.begin() + static_cast<std::ptrdiff_t>(at);
            std::nth_element(from, nth, values.end());
            // The neighbouring ranks an edge reads follow: a few more put in order now.
            const auto more = std::min(values.end(), nth + 1 + 16);
            if (more < values.end()) std::nth_element(nth + 1, more, values.end());
            std::sort(nth + 1, more);
            sorted_to = static_cast<std::size_t>(more - values.begin());
        }
        hood.by_rank.emplace_back(rank, values[at]);
    }
    for (std::size_t u = 0; u < plan.counted.size(); ++u) {
        const std::size_t w = windows - plan.counted.size() + u;
        hood.counts.push_back({plan.counted[u], below[w], inside[w]});
    }
    return hood;
}

struct Wanted {
    std::uint64_t rank;
    std::size_t window;
};

}  // namespace

std::vector<std::optional<EdgeNeighbourhood>> sweep_edge_neighbourhoods(
    const BenchmarkTable& benchmark, std::span<const EdgeRequest> requests, WorkerPool& pool,
    const ScoringOptions& options) {
    const std::size_t k_count = requests.size();
    std::vector<std::optional<EdgeNeighbourhood>> out(k_count);
    if (k_count == 0) return out;
    const unsigned threads = detail::pass_threads(benchmark.rows(), options);

    std::vector<Plan> plans(k_count);
    {
        const std::vector<AspectValues> sample = sample_values(benchmark, pool, threads);
        parallel_ranges(pool, k_count,
                        static_cast<unsigned>(std::min<std::size_t>(threads, k_count)),
                        [&](unsigned, std::size_t b, std::size_t e) {
                            for (std::size_t k = b; k < e; ++k)
                                plans[k] = plan_of(benchmark.rows(), requests[k], sample);
                        });
    }
    std::vector<std::size_t> active, direct;
    for (std::size_t k = 0; k < k_count; ++k)
        if (plans[k].usable) (plans[k].direct ? direct : active).push_back(k);

    // First pass: for the direct requests their only one; for the others the count of
    // numbers, the extremes, and the counts around each edge, all in affine scores.
    std::vector<std::vector<FirstCounts>> first(threads, std::vector<FirstCounts>(k_count));
    for (auto& per_thread : first)
        for (const std::size_t k : active) {
            per_thread[k].at_least.assign(plans[k].brackets.size(), 0);
            per_thread[k].in_bucket.assign(plans[k].brackets.size() * buckets, 0);
        }
    std::vector<std::vector<DirectCounts>> only(threads, std::vector<DirectCounts>(k_count));
    for (auto& per_thread : only)
        for (const std::size_t k : direct) {
            SecondCounts& c = per_thread[k].windows;
            c.below.assign(plans[k].windows.size(), 0);
            c.inside.assign(plans[k].windows.size(), 0);
            c.kept.resize(plans[k].windows.size());
        }
    // Scores kept per direct request over all threads, bounded where many are equal.
    std::vector<std::atomic<std::size_t>> kept_total(k_count);
    if (!active.empty() || !direct.empty())
        sweep(pool, threads, benchmark, [&](unsigned th, const Rows& rows, std::size_t n) {
            for (const std::size_t k : direct) {
                DirectCounts& c = only[th][k];
                count_direct(requests[k].nm, plans[k], c, rows, n);
                if (c.windows.full) continue;
                std::size_t now = 0;
                for (const auto& values : c.windows.kept) now += values.size();
                std::size_t total = kept_total[k].load(std::memory_order_relaxed);
                if (now != c.reported) {
                    total = kept_total[k].fetch_add(now - c.reported, std::memory_order_relaxed) +
                            now - c.reported;
                    c.reported = now;
                }
                if (total > max_kept) {
                    c.windows.full = true;
                    for (auto& values : c.windows.kept) values = {};
                }
            }
            for (const std::size_t k : active) count_first(plans[k], first[th][k], rows, n);
        });
    parallel_ranges(pool, direct.size(),
                    static_cast<unsigned>(std::min<std::size_t>(threads, direct.size())),
                    [&](unsigned, std::size_t b, std::size_t e) {
                        for (std::size_t i = b; i < e; ++i) {
                            const std::size_t k = direct[i];
                            out[k] = direct_neighbourhood(plans[k], only, k);
                        }
                    });
    only.clear();

    std::vector<FirstCounts> totals(k_count);
    for (const std::size_t k : active) {
        FirstCounts& total = totals[k];
        total = std::move(first[0][k]);
        for (unsigned th = 1; th < threads; ++th) {
            const FirstCounts& c = first[th][k];
            total.numbers += c.numbers;
            total.smin = std::min(total.smin, c.smin);
            total.smax = std::max(total.smax, c.smax);
            for (std::size_t r = 0; r < total.at_least.size(); ++r)
                total.at_least[r] += c.at_least[r];
            for (std::size_t b = 0; b < total.in_bucket.size(); ++b)
                total.in_bucket[b] += c.in_bucket[b];
        }
    }
    first.clear();

    // The exact windows of the second pass: around the buckets that hold each wanted rank in
    // affine order, widened by the error, and the smallest and largest score.
    std::vector<std::vector<Wanted>> wanted(k_count);
    std::vector<std::size_t> still;
    for (const std::size_t k : active) {
        Plan& plan = plans[k];
        const FirstCounts& total = totals[k];
        const double margin = 2.0 * plan.affine.error;
        std::uint64_t kept = 0;
        bool located = true;
        for (const std::uint64_t rank : EdgeNeighbourhood::ranks_needed(total.numbers)) {
            double lo = 0.0, hi = 0.0;
            std::uint64_t expected = 0;
            if (rank == 0 || rank + 1 == total.numbers) {
                const double s = rank == 0 ? total.smin : total.smax;
                lo = s - margin;
                hi = s + margin;
                expected = 1;
            } else {
                located = false;
                for (std::size_t r = 0; r < plan.brackets.size() && !located; ++r) {
                    std::uint64_t before = total.numbers - total.at_least[r];
                    if (rank < before) break;
                    for (std::size_t b = 0; b < buckets; ++b) {
                        const std::uint64_t here = total.in_bucket[r * buckets + b];
                        if (rank < before + here) {
                            lo = plan.brackets[r].bucket_low(b) - margin;
                            hi = plan.brackets[r].bucket_high(b) + margin;
                            expected = here;
                            located = true;
                            break;
                        }
                        before += here;
                    }
                }
                if (!located) break;
            }
            // Neighbouring ranks share their window.
            if (!plan.windows.empty() && plan.windows.back().keep && lo <= plan.windows.back().hi) {
                plan.windows.back().hi = std::max(plan.windows.back().hi, hi);
            } else {
                plan.windows.push_back({lo, hi, true});
                kept += expected;
            }
            wanted[k].push_back({rank, plan.windows.size() - 1});
        }
        if (!located || kept > max_kept) continue;
        for (const double x : plan.counted) plan.windows.push_back({x, x, false});
        still.push_back(k);
    }

    // Second pass: exact counts below every window, and the exact scores inside those kept.
    std::vector<std::vector<SecondCounts>> second(threads, std::vector<SecondCounts>(k_count));
    for (auto& per_thread : second)
        for (const std::size_t k : still) {
            per_thread[k].below.assign(plans[k].windows.size(), 0);
            per_thread[k].inside.assign(plans[k].windows.size(), 0);
            per_thread[k].kept.resize(plans[k].windows.size());
        }
    if (!still.empty())
        sweep(pool, threads, benchmark, [&](unsigned th, const Rows& rows, std::size_t n) {
            for (const std::size_t k : still)
                count_second(requests[k].nm, plans[k], second[th][k], rows, n);
        });

    for (const std::size_t k : still) {
        const Plan& plan = plans[k];
        const std::size_t windows = plan.windows.size();
        std::vector<std::uint64_t> below(windows, 0), inside(windows, 0);
        std::vector<std::vector<double>> kept(windows);
        for (unsigned th = 0; th < threads; ++th)
            for (std::size_t w = 0; w < windows; ++w) {
                below[w] += second[th][k].below[w];
                inside[w] += second[th][k].inside[w];
                auto& part = second[th][k].kept[w];
                kept[w].insert(kept[w].end(), part.begin(), part.end());
                part = {};
            }
        EdgeNeighbourhood hood;
        hood.numbers = totals[k].numbers;
        hood.five_bins = false;
        bool complete = true;
        for (const Wanted& w : wanted[k]) {
            auto& values = kept[w.window];
            // The rank lies inside its window, or the sample and the affine order placed it
            // wrongly and the request goes to its own passes.
            if (w.rank < below[w.window] || w.rank - below[w.window] >= values.size()) {
                complete = false;
                break;
            }
            const auto at = values.begin() + static_cast<std::ptrdiff_t>(w.rank - below[w.window]);
            std::nth_element(values.begin(), at, values.end());
            hood.by_rank.emplace_back(w.rank, *at);
        }
        if (!complete) continue;
        for (std::size_t u = 0; u < plan.counted.size(); ++u) {
            const std::size_t w = windows - plan.counted.size() + u;
            hood.counts.push_back({plan.counted[u], below[w], inside[w]});
        }
        out[k] = std::move(hood);
    }
    return out;
}

}  // namespace slik::assessment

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

constexpr std::size_t sample_rows = 8192;
constexpr std::size_t buckets = 256;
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
};

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Rows spread over the table without following the grid's periods.
std::vector<std::size_t> sample_of(std::size_t rows) {
    std::vector<std::size_t> out;
    if (rows <= sample_rows) {
        for (std::size_t r = 0; r < rows; ++r) out.push_back(r);
        return out;
    }
    for (std::size_t i = 0; i < sample_rows; ++i) out.push_back(mix(i) % rows);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

AspectValues row_of(const BenchmarkTable& t, std::size_t row) {
    AspectValues v;
    for (std::size_t c = 0; c < 4; ++c)
        v[c] = t.columns[c].visit([&](auto values) { return static_cast<double>(values[row]); });
    return v;
}

double affine_score(const Affine& a, const AspectValues& x) {
    double s = a.offset;
    for (std::size_t c = 0; c < 4; ++c)
        if (a.used[c]) s += a.factor[c] * x[c];
    return s;
}

// Brackets around the interior six-bin edges, wide enough that the sample misses an edge
// about once in a million requests (five standard errors of the sample quantile).
Plan plan_of(const BenchmarkTable& t, const EdgeRequest& request,
             const std::vector<std::size_t>& sample) {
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
    for (const std::size_t row : sample) {
        const double s = affine_score(plan.affine, row_of(t, row));
        if (!std::isnan(s)) ys.push_back(s);
    }
    if (ys.size() < 64) return plan;
    const double n = static_cast<double>(ys.size());
    const double last = n - 1.0;
    // Ten order statistics of the sample, selected in turn: each selection leaves the ones
    // above it to the right.
    std::vector<std::size_t> positions;
    for (std::size_t j = 1; j < 6; ++j) {
        const double p = static_cast<double>(j) / 6.0;
        const double delta = 5.0 * std::sqrt(p * (1.0 - p) / n) + 4.0 / n;
        for (const double q : {p - delta, p + delta + 1.0 / last})
            positions.push_back(
                std::min(ys.size() - 1, static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * last)));
    }
    std::vector<std::size_t> ordered = positions;
    std::sort(ordered.begin(), ordered.end());
    std::size_t from = 0;
    for (const std::size_t p : ordered) {
        if (p < from) continue;  // selected already
        std::nth_element(ys.begin() + static_cast<std::ptrdiff_t>(from),
                         ys.begin() + static_cast<std::ptrdiff_t>(p), ys.end());
        from = p + 1;
    }
    const auto at = [&](std::size_t i) { return ys[positions[i]]; };
    for (std::size_t j = 0; j < 5; ++j) {
        const double lo = at(2 * j), hi = at(2 * j + 1);
        if (!plan.brackets.empty() && lo <= plan.brackets.back().hi)
            plan.brackets.back().hi = std::max(plan.brackets.back().hi, hi);
        else
            plan.brackets.push_back({lo, hi, 0.0});
    }
    for (Bracket& b : plan.brackets) {
        const double scale = static_cast<double>(buckets) / (b.hi - b.lo);
        b.scale = b.hi > b.lo && std::isfinite(scale) ? scale : 0.0;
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
    // Four lanes of extremes; the lanes take NaN from no score, as the scalar compares.
    using Lanes [[gnu::vector_size(4 * sizeof(double))]] = double;
    Lanes lane_min = {detail::inf, detail::inf, detail::inf, detail::inf};
    Lanes lane_max = -lane_min;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Lanes s;
        std::memcpy(&s, scores + j, sizeof s);
        lane_min = s < lane_min ? s : lane_min;
        lane_max = s > lane_max ? s : lane_max;
    }
    double smin = c.smin, smax = c.smax;
    for (; j < n; ++j) {
        smin = scores[j] < smin ? scores[j] : smin;
        smax = scores[j] > smax ? scores[j] : smax;
    }
    for (std::size_t l = 0; l < 4; ++l) {
        smin = lane_min[l] < smin ? lane_min[l] : smin;
        smax = lane_max[l] > smax ? lane_max[l] : smax;
    }
    c.smin = smin;
    c.smax = smax;
    std::uint64_t numbers = 0;
    for (std::size_t i = 0; i < n; ++i) numbers += scores[i] == scores[i];
    c.numbers += numbers;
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

[[gnu::always_inline]] inline void count_second_body(const detail::Normaliser& nm, const Plan& plan,
                                                     SecondCounts& c, const Rows& rows,
                                                     std::size_t n) {
    alignas(64) double scores[block];
    affine_block(plan.affine, rows, n, scores);
    // Below a window by more than the error: below it exactly as well. Near or inside it:
    // scored exactly, which few rows are.
    const double margin = 2.0 * plan.affine.error;
    alignas(64) std::int64_t near_window[block];
    std::fill(near_window, near_window + n, 0);
    for (std::size_t w = 0; w < plan.windows.size(); ++w) {
        const double lo = plan.windows[w].lo - margin, hi = plan.windows[w].hi + margin;
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < n; ++i) below += scores[i] < lo;
        c.below[w] += below;
        for (std::size_t i = 0; i < n; ++i)
            near_window[i] += static_cast<std::int64_t>(scores[i] >= lo) &
                              static_cast<std::int64_t>(scores[i] <= hi);
    }
    alignas(64) std::uint8_t near[block + 8];
    for (std::size_t i = 0; i < n; ++i) near[i] = near_window[i] != 0;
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
                    if (window.keep) c.kept[w].push_back(exact);
                }
            }
        }
    }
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

    const std::vector<std::size_t> sample = sample_of(benchmark.rows());
    std::vector<Plan> plans(k_count);
    parallel_ranges(pool, k_count, static_cast<unsigned>(std::min<std::size_t>(threads, k_count)),
                    [&](unsigned, std::size_t b, std::size_t e) {
                        for (std::size_t k = b; k < e; ++k)
                            plans[k] = plan_of(benchmark, requests[k], sample);
                    });
    std::vector<std::size_t> active;
    for (std::size_t k = 0; k < k_count; ++k)
        if (plans[k].usable) active.push_back(k);

    // First pass: the count of numbers, the extremes, and the counts around each edge, all in
    // affine scores.
    std::vector<std::vector<FirstCounts>> first(threads, std::vector<FirstCounts>(k_count));
    for (auto& per_thread : first)
        for (const std::size_t k : active) {
            per_thread[k].at_least.assign(plans[k].brackets.size(), 0);
            per_thread[k].in_bucket.assign(plans[k].brackets.size() * buckets, 0);
        }
    if (!active.empty())
        sweep(pool, threads, benchmark, [&](unsigned th, const Rows& rows, std::size_t n) {
            for (const std::size_t k : active) count_first(plans[k], first[th][k], rows, n);
        });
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

#include "assessment/edge_sweep.hpp"

#include "common/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace slik::assessment {

namespace {

using scoring::BenchmarkTable;

constexpr std::size_t sample_rows = 8192;
constexpr std::size_t buckets = 256;
// Beyond this many scores in the buckets of the wanted ranks (many equal scores), the request
// is left to its own passes, which handle ties without keeping them.
constexpr std::uint64_t max_kept = std::uint64_t{1} << 18;

// A value range the sample places one edge in, counted in equal buckets.
struct Bracket {
    double lo = 0.0, hi = 0.0, scale = 0.0;  // scale 0: one bucket

    std::size_t bucket_of(double s) const {
        double t = (s - lo) * scale;
        if (!(t >= 0.0)) t = 0.0;
        if (t >= static_cast<double>(buckets)) return buckets - 1;
        return static_cast<std::size_t>(t);
    }
};

// What one request is asked in a sweep.
struct Plan {
    bool usable = false;
    std::vector<Bracket> brackets;  // ascending and disjoint
    std::vector<std::pair<double, double>> ranges;  // the brackets' bounds
    // Second pass: per bracket bucket, the slot its scores are kept in, or -1.
    std::vector<int> slot_of;
    std::size_t slots = 0;
    std::vector<std::uint64_t> slot_size;  // scores the first pass counted there
    // Value ranges that hold the kept buckets of each bracket and a little more, and the
    // bracket of each.
    std::vector<std::pair<double, double>> wanted_ranges;
    std::vector<std::size_t> wanted_bracket;
    // The counted scores that are numbers, ascending and distinct.
    std::vector<double> counted;
};

// First pass, per request and thread.
struct FirstCounts {
    std::uint64_t numbers = 0;
    double smin = detail::inf, smax = -detail::inf;
    std::vector<std::uint64_t> at_least;  // per bracket, scores >= its lower bound
    std::vector<std::uint32_t> in_bucket;  // per bracket and bucket
};

// Second pass, per request and thread.
struct SecondCounts {
    std::vector<std::vector<double>> kept;  // per slot
    std::vector<std::uint64_t> less, equal;  // per counted score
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

// Brackets around the interior six-bin edges, wide enough that the sample misses an edge
// about once in a million requests (five standard errors of the sample quantile).
Plan plan_of(const BenchmarkTable& t, const EdgeRequest& request,
             const std::vector<std::size_t>& sample) {
    Plan plan;
    for (const double s : request.counted)
        if (!std::isnan(s)) plan.counted.push_back(s);
    std::sort(plan.counted.begin(), plan.counted.end());
    plan.counted.erase(std::unique(plan.counted.begin(), plan.counted.end()), plan.counted.end());

    std::vector<double> ys;
    ys.reserve(sample.size());
    for (const std::size_t row : sample) {
        AspectValues v;
        for (std::size_t c = 0; c < 4; ++c)
            v[c] = t.columns[c].visit([&](auto values) { return static_cast<double>(values[row]); });
        const double s = request.nm.score(v);
        if (!std::isnan(s)) ys.push_back(s);
    }
    if (ys.size() < 64) return plan;
    std::sort(ys.begin(), ys.end());
    const double n = static_cast<double>(ys.size());
    const double last = n - 1.0;
    for (std::size_t j = 1; j < 6; ++j) {
        const double p = static_cast<double>(j) / 6.0;
        const double delta = 5.0 * std::sqrt(p * (1.0 - p) / n) + 4.0 / n;
        const auto at = [&](double q) {
            return ys[static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * last)];
        };
        const double lo = at(p - delta);
        const double hi = ys[std::min(ys.size() - 1,
                                      static_cast<std::size_t>(std::ceil(
                                          std::clamp(p + delta, 0.0, 1.0) * last)))];
        if (!plan.brackets.empty() && lo <= plan.brackets.back().hi)
            plan.brackets.back().hi = std::max(plan.brackets.back().hi, hi);
        else
            plan.brackets.push_back({lo, hi, 0.0});
    }
    for (Bracket& b : plan.brackets) {
        const double scale = static_cast<double>(buckets) / (b.hi - b.lo);
        b.scale = b.hi > b.lo && std::isfinite(scale) ? scale : 0.0;
        plan.ranges.emplace_back(b.lo, b.hi);
    }
    plan.usable = true;
    return plan;
}

// Marks each score with 1 + the range among `ranges` (ascending, disjoint) that holds it, or
// 0; whole vectors but for the last step, which leaves them only for the marked scores.
template <typename Ranges, typename F>
[[gnu::always_inline]] inline void for_marked(const Ranges& ranges, const double* scores,
                                              std::size_t n, F&& f) {
    alignas(64) std::int64_t region_of[detail::block_rows];
    std::fill(region_of, region_of + n, 0);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const double lo = ranges[r].first, hi = ranges[r].second;
        const auto mark = static_cast<std::int64_t>(r + 1);
        for (std::size_t i = 0; i < n; ++i)
            region_of[i] += (scores[i] >= lo && scores[i] <= hi) ? mark : 0;
    }
    alignas(64) std::uint8_t marks[detail::block_rows + 8];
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
                                                    const double* scores, std::size_t n) {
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
    for_marked(plan.ranges, scores, n, [&](std::size_t r, double s) {
        ++c.in_bucket[r * buckets + plan.brackets[r].bucket_of(s)];
    });
}

[[gnu::always_inline]] inline void count_second_body(const Plan& plan, SecondCounts& c,
                                                     const double* scores, std::size_t n) {
    for (std::size_t u = 0; u < plan.counted.size(); ++u) {
        const double x = plan.counted[u];
        std::uint64_t less = 0, equal = 0;
        for (std::size_t i = 0; i < n; ++i) {
            less += scores[i] < x;
            equal += scores[i] == x;
        }
        c.less[u] += less;
        c.equal[u] += equal;
    }
    for_marked(plan.wanted_ranges, scores, n, [&](std::size_t w, double s) {
        const std::size_t r = plan.wanted_bracket[w];
        const Bracket& b = plan.brackets[r];
        if (!(s >= b.lo && s <= b.hi)) return;
        if (const int slot = plan.slot_of[r * buckets + b.bucket_of(s)]; slot >= 0)
            c.kept[static_cast<std::size_t>(slot)].push_back(s);
    });
}

void count_first_default(const Plan& p, FirstCounts& c, const double* s, std::size_t n) {
    count_first_body(p, c, s, n);
}
[[gnu::target("avx2")]] void count_first_avx2(const Plan& p, FirstCounts& c, const double* s,
                                              std::size_t n) {
    count_first_body(p, c, s, n);
}
void count_second_default(const Plan& p, SecondCounts& c, const double* s, std::size_t n) {
    count_second_body(p, c, s, n);
}
[[gnu::target("avx2")]] void count_second_avx2(const Plan& p, SecondCounts& c, const double* s,
                                               std::size_t n) {
    count_second_body(p, c, s, n);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void count_first(const Plan& p, FirstCounts& c, const double* s, std::size_t n) {
    static const auto chosen = has_avx2() ? count_first_avx2 : count_first_default;
    chosen(p, c, s, n);
}
void count_second(const Plan& p, SecondCounts& c, const double* s, std::size_t n) {
    static const auto chosen = has_avx2() ? count_second_avx2 : count_second_default;
    chosen(p, c, s, n);
}

// One pass over the table for every request k with `active[k]`: each block of rows scored
// under each normalisation in turn and handed to count(k, thread, scores, n).
template <typename Count>
void sweep(WorkerPool& pool, unsigned threads, const BenchmarkTable& t,
           std::span<const EdgeRequest> requests, const std::vector<bool>& active, Count&& count) {
    const std::size_t rows = t.rows();
    const std::size_t span = detail::block_rows * 32;
    std::atomic<std::size_t> next{0};
    parallel_ranges(pool, threads, threads, [&](unsigned th, std::size_t, std::size_t) {
        alignas(64) double scores[detail::block_rows];
        for (std::size_t b = next.fetch_add(span); b < rows; b = next.fetch_add(span)) {
            const std::size_t e = std::min(rows, b + span);
            for (std::size_t i = b; i < e; i += detail::block_rows) {
                const std::size_t n = std::min(detail::block_rows, e - i);
                for (std::size_t k = 0; k < requests.size(); ++k) {
                    if (!active[k]) continue;
                    detail::score_block(t, requests[k].nm, i, n, scores);
                    count(k, th, scores, n);
                }
            }
        }
    });
}

struct Wanted {
    std::uint64_t rank;
    int slot;              // -1: the smallest or largest score
    std::uint64_t offset;  // its place among the slot's scores, ascending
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
    parallel_ranges(pool, k_count,
                    static_cast<unsigned>(std::min<std::size_t>(threads, k_count)),
                    [&](unsigned, std::size_t b, std::size_t e) {
                        for (std::size_t k = b; k < e; ++k)
                            plans[k] = plan_of(benchmark, requests[k], sample);
                    });
    std::vector<bool> active(k_count);
    for (std::size_t k = 0; k < k_count; ++k) active[k] = plans[k].usable;

    // First pass: the count of numbers, the extremes, and the counts around each edge.
    std::vector<std::vector<FirstCounts>> first(threads, std::vector<FirstCounts>(k_count));
    for (auto& per_thread : first)
        for (std::size_t k = 0; k < k_count; ++k) {
            per_thread[k].at_least.assign(plans[k].brackets.size(), 0);
            per_thread[k].in_bucket.assign(plans[k].brackets.size() * buckets, 0);
        }
    sweep(pool, threads, benchmark, requests, active,
          [&](std::size_t k, unsigned th, const double* scores, std::size_t n) {
              count_first(plans[k], first[th][k], scores, n);
          });
    std::vector<FirstCounts> totals(k_count);
    for (std::size_t k = 0; k < k_count; ++k) {
        if (!active[k]) continue;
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

    // Where each wanted rank lies: its bucket and its place there.
    std::vector<std::vector<Wanted>> wanted(k_count);
    for (std::size_t k = 0; k < k_count; ++k) {
        if (!active[k]) continue;
        Plan& plan = plans[k];
        const FirstCounts& total = totals[k];
        plan.slot_of.assign(plan.brackets.size() * buckets, -1);
        std::uint64_t kept = 0;
        bool located = true;
        for (const std::uint64_t rank : EdgeNeighbourhood::ranks_needed(total.numbers)) {
            if (rank == 0 || rank + 1 == total.numbers) {
                wanted[k].push_back({rank, -1, 0});
                continue;
            }
            located = false;
            for (std::size_t r = 0; r < plan.brackets.size() && !located; ++r) {
                std::uint64_t before = total.numbers - total.at_least[r];
                if (rank < before) break;
                for (std::size_t b = 0; b < buckets; ++b) {
                    const std::uint64_t here = total.in_bucket[r * buckets + b];
                    if (rank < before + here) {
                        int& slot = plan.slot_of[r * buckets + b];
                        if (slot < 0) {
                            slot = static_cast<int>(plan.slots++);
                            plan.slot_size.push_back(here);
                            kept += here;
                        }
                        wanted[k].push_back({rank, slot, rank - before});
                        located = true;
                        break;
                    }
                    before += here;
                }
            }
            if (!located) break;
        }
        if (!located || kept > max_kept) {
            active[k] = false;
            continue;
        }
        // The second pass looks closely only at the scores near the kept buckets; the exact
        // bucket is decided there, so the range may hold a little more than they do.
        for (std::size_t r = 0; r < plan.brackets.size(); ++r) {
            const Bracket& b = plan.brackets[r];
            std::size_t first_bucket = buckets, last_bucket = 0;
            for (std::size_t x = 0; x < buckets; ++x)
                if (plan.slot_of[r * buckets + x] >= 0) {
                    first_bucket = std::min(first_bucket, x);
                    last_bucket = x;
                }
            if (first_bucket == buckets) continue;
            double lo = b.lo, hi = b.hi;
            if (b.scale > 0.0) {
                const double width = 1.0 / b.scale;
                const double margin =
                    1e-6 * (b.hi - b.lo) + 1e-12 * std::max(std::abs(b.lo), std::abs(b.hi));
                lo = std::max(b.lo, b.lo + static_cast<double>(first_bucket) * width - margin);
                hi = std::min(b.hi, b.lo + static_cast<double>(last_bucket + 1) * width + margin);
            }
            plan.wanted_ranges.emplace_back(lo, hi);
            plan.wanted_bracket.push_back(r);
        }
    }

    // Second pass: the scores in those buckets, and the counts of the counted scores.
    std::vector<std::vector<SecondCounts>> second(threads, std::vector<SecondCounts>(k_count));
    for (auto& per_thread : second)
        for (std::size_t k = 0; k < k_count; ++k) {
            per_thread[k].kept.resize(plans[k].slots);
            per_thread[k].less.assign(plans[k].counted.size(), 0);
            per_thread[k].equal.assign(plans[k].counted.size(), 0);
        }
    bool any = false;
    for (std::size_t k = 0; k < k_count; ++k)
        any = any || (active[k] && (plans[k].slots > 0 || !plans[k].counted.empty()));
    if (any)
        sweep(pool, threads, benchmark, requests, active,
              [&](std::size_t k, unsigned th, const double* scores, std::size_t n) {
                  count_second(plans[k], second[th][k], scores, n);
              });

    for (std::size_t k = 0; k < k_count; ++k) {
        if (!active[k]) continue;
        const Plan& plan = plans[k];
        EdgeNeighbourhood hood;
        hood.numbers = totals[k].numbers;
        hood.five_bins = false;
        for (std::size_t u = 0; u < plan.counted.size(); ++u) {
            std::uint64_t less = 0, equal = 0;
            for (unsigned th = 0; th < threads; ++th) {
                less += second[th][k].less[u];
                equal += second[th][k].equal[u];
            }
            hood.counts.push_back({plan.counted[u], less, equal});
        }
        std::vector<std::vector<double>> slots(plan.slots);
        for (std::size_t s = 0; s < plan.slots; ++s) {
            for (unsigned th = 0; th < threads; ++th) {
                auto& part = second[th][k].kept[s];
                slots[s].insert(slots[s].end(), part.begin(), part.end());
                part = {};
            }
            std::sort(slots[s].begin(), slots[s].end());
        }
        // A bucket the second pass saw otherwise than the first leaves the request to its
        // own passes.
        bool complete = true;
        for (std::size_t s = 0; s < plan.slots; ++s)
            complete = complete && slots[s].size() == plan.slot_size[s];
        for (const Wanted& w : wanted[k]) {
            if (!complete) break;
            double value = 0.0;
            if (w.slot < 0) {
                value = w.rank == 0 ? totals[k].smin : totals[k].smax;
            } else {
                const auto& values = slots[static_cast<std::size_t>(w.slot)];
                if (w.offset >= values.size()) {
                    complete = false;
                    break;
                }
                value = values[w.offset];
            }
            hood.by_rank.emplace_back(w.rank, value);
        }
        if (complete) out[k] = std::move(hood);
    }
    return out;
}

}  // namespace slik::assessment

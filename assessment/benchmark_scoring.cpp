#include "assessment/benchmark_scoring.hpp"

#include "common/errors.hpp"
#include "common/value.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>

namespace slik::assessment {

namespace {

using scoring::BenchmarkTable;

constexpr std::size_t block_rows = 1024;
constexpr std::size_t reservation_chunk = 256;
constexpr double inf = std::numeric_limits<double>::infinity();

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
};

Normaliser make_normaliser(const BenchmarkTable& t, std::span<const AspectValues> user_rows,
                           const AspectValues& weights) {
    Normaliser nm;
    for (std::size_t c = 0; c < 4; ++c) {
        // The emissions column is negated before scaling; negation swaps its extremes.
        double lo = c == 1 ? -t.maximum[c] : t.minimum[c];
        double hi = c == 1 ? -t.minimum[c] : t.maximum[c];
        for (const auto& row : user_rows) {
            const double v = c == 1 ? -row[c] : row[c];
            if (std::isnan(v)) continue;
            if (!(v >= lo)) lo = v;
            if (!(v <= hi)) hi = v;
        }
        nm.lo[c] = lo;
        nm.zero[c] = hi == lo;
        nm.den[c] = hi - lo;
    }
    nm.w = weights;
    nm.wsum = weights[0] + weights[1] + weights[2] + weights[3];
    int exponent = 0;
    const double inverse = 1.0 / nm.wsum;
    if (std::isfinite(nm.wsum) && std::isfinite(inverse) &&
        std::abs(std::frexp(nm.wsum, &exponent)) == 0.5 &&
        std::abs(std::frexp(inverse, &exponent)) == 0.5)
        nm.wsum_reciprocal = inverse;
    return nm;
}

template <typename T>
[[gnu::always_inline]] inline void normalise_column(const T* src, std::size_t n, double lo,
                                                    double den, bool negate, double* dst) {
    if (negate)
        for (std::size_t i = 0; i < n; ++i) dst[i] = (-static_cast<double>(src[i]) - lo) / den;
    else
        for (std::size_t i = 0; i < n; ++i) dst[i] = (static_cast<double>(src[i]) - lo) / den;
}

// One loop over the four columns of one precision, the normalised values never stored. A
// power-of-two weight sum is divided by multiplying with its reciprocal, which is exact.
template <bool by_reciprocal, typename T>
[[gnu::always_inline]] inline void score_rows(const std::array<const T*, 4>& c, std::size_t n,
                                              const Normaliser& nm, double* out) {
    const T *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
    const double lo0 = nm.lo[0], lo1 = nm.lo[1], lo2 = nm.lo[2], lo3 = nm.lo[3];
    const double d0 = nm.den[0], d1 = nm.den[1], d2 = nm.den[2], d3 = nm.den[3];
    const double w0 = nm.w[0], w1 = nm.w[1], w2 = nm.w[2], w3 = nm.w[3];
    const double ws = by_reciprocal ? *nm.wsum_reciprocal : nm.wsum;
    for (std::size_t i = 0; i < n; ++i) {
        const double n0 = (static_cast<double>(c0[i]) - lo0) / d0;
        const double n1 = (-static_cast<double>(c1[i]) - lo1) / d1;
        const double n2 = (static_cast<double>(c2[i]) - lo2) / d2;
        const double n3 = (static_cast<double>(c3[i]) - lo3) / d3;
        const double sum = w0 * n0 + w1 * n1 + w2 * n2 + w3 * n3;
        out[i] = by_reciprocal ? sum * ws : sum / ws;
    }
}

template <typename T>
[[gnu::always_inline]] inline void score_rows(const std::array<const T*, 4>& c, std::size_t n,
                                              const Normaliser& nm, double* out) {
    if (nm.wsum_reciprocal)
        score_rows<true>(c, n, nm, out);
    else
        score_rows<false>(c, n, nm, out);
}

// The four columns from row begin on, when all are stored as T.
template <typename T>
[[gnu::always_inline]] inline std::optional<std::array<const T*, 4>> rows_of(
    const BenchmarkTable& t, std::size_t begin) {
    std::array<const T*, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) {
        out[c] = t.columns[c].visit([](auto values) -> const T* {
            if constexpr (std::is_same_v<typename decltype(values)::value_type, T>)
                return values.data();
            else
                return nullptr;
        });
        if (!out[c]) return std::nullopt;
        out[c] += begin;
    }
    return out;
}

// Scores of rows [begin, begin + n) of the benchmark, n <= block_rows.
[[gnu::always_inline]] inline void score_block_body(const BenchmarkTable& t, const Normaliser& nm,
                                                    std::size_t begin, std::size_t n, double* out) {
    if (!(nm.zero[0] || nm.zero[1] || nm.zero[2] || nm.zero[3])) {
        if (t.single_precision()) {
            if (const auto c = rows_of<float>(t, begin)) return score_rows(*c, n, nm, out);
        } else {
            if (const auto c = rows_of<double>(t, begin)) return score_rows(*c, n, nm, out);
        }
    }
    // Columns that are all equal, or of mixed precision: column by column.
    alignas(64) double col[4][block_rows];
    for (std::size_t c = 0; c < 4; ++c) {
        double* dst = col[c];
        if (nm.zero[c]) {
            std::fill(dst, dst + n, 0.0);
            continue;
        }
        t.columns[c].visit([&](auto values) {
            normalise_column(values.data() + begin, n, nm.lo[c], nm.den[c], c == 1, dst);
        });
    }
    const double w0 = nm.w[0], w1 = nm.w[1], w2 = nm.w[2], w3 = nm.w[3], ws = nm.wsum;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (w0 * col[0][i] + w1 * col[1][i] + w2 * col[2][i] + w3 * col[3][i]) / ws;
}

void score_block_default(const BenchmarkTable& t, const Normaliser& nm, std::size_t begin,
                         std::size_t n, double* out) {
    score_block_body(t, nm, begin, n, out);
}

// The divisions dominate the pass; wider vectors do the same operations, with the same
// results, twice as fast.
[[gnu::target("avx2")]] void score_block_avx2(const BenchmarkTable& t, const Normaliser& nm,
                                              std::size_t begin, std::size_t n, double* out) {
    score_block_body(t, nm, begin, n, out);
}

using ScoreBlock = void (*)(const BenchmarkTable&, const Normaliser&, std::size_t, std::size_t,
                            double*);
ScoreBlock choose_score_block() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? score_block_avx2 : score_block_default;
}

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

class Pass {
public:
    Pass(std::vector<std::unique_ptr<Region>>& regions, std::span<const double> rank_scores)
        : regions_(regions), rank_scores_(rank_scores) {
        for (const auto& r : regions_) lows_.push_back(r->lo);
        // Unused slots compare false with every score.
        fast_lows_.fill(NaN);
        fast_highs_.fill(NaN);
        for (std::size_t r = 0; r < std::min(regions_.size(), fast_regions); ++r) {
            fast_lows_[r] = regions_[r]->lo;
            fast_highs_[r] = regions_[r]->hi;
        }
    }

    Tally make_tally() const {
        Tally t;
        t.below.assign(regions_.size() + 1, 0);
        t.regions.resize(regions_.size());
        for (std::size_t r = 0; r < regions_.size(); ++r)
            if (regions_[r]->histogram) {
                t.regions[r].bucket_count.assign(regions_[r]->buckets, 0);
                t.regions[r].bucket_min.assign(regions_[r]->buckets, inf);
                t.regions[r].bucket_max.assign(regions_[r]->buckets, -inf);
            }
        t.user_less.assign(rank_scores_.size(), 0);
        t.user_equal.assign(rank_scores_.size(), 0);
        return t;
    }

    // The common case of a block: few regions, no rank counting. Every step but the last runs
    // on whole vectors; only the few values inside a region leave them.
    [[gnu::always_inline]] void add_block_body(Tally& t, const double* scores,
                                               std::size_t n) const {
        // Four lanes of extremes; the lanes take NaN from no score, as the scalar compares.
        using Lanes = double [[gnu::vector_size(4 * sizeof(double))]];
        Lanes lane_min = {inf, inf, inf, inf}, lane_max = {-inf, -inf, -inf, -inf};
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            Lanes s;
            std::memcpy(&s, scores + j, sizeof s);
            lane_min = s < lane_min ? s : lane_min;
            lane_max = s > lane_max ? s : lane_max;
        }
        double smin = t.smin, smax = t.smax;
        for (; j < n; ++j) {
            smin = scores[j] < smin ? scores[j] : smin;
            smax = scores[j] > smax ? scores[j] : smax;
        }
        for (std::size_t l = 0; l < 4; ++l) {
            smin = lane_min[l] < smin ? lane_min[l] : smin;
            smax = lane_max[l] > smax ? lane_max[l] : smax;
        }
        t.smin = smin;
        t.smax = smax;
        std::uint64_t numbers = 0;
        for (std::size_t i = 0; i < n; ++i) numbers += scores[i] == scores[i];
        t.numbers += numbers;

        // The regions are disjoint and ascending (block_fits), so a score lies in at most one,
        // and the count of scores at or above each lower bound gives how many fall between
        // consecutive bounds.
        const std::size_t regions = regions_.size();
        alignas(64) std::int64_t region_of[block_rows];  // 1 + the region a score lies in, or 0
        std::fill(region_of, region_of + n, 0);
        std::uint64_t at_least[fast_regions] = {};
        for (std::size_t r = 0; r < regions; ++r) {
            const double lo = fast_lows_[r], hi = fast_highs_[r];
            const auto mark = static_cast<std::int64_t>(r + 1);
            std::uint64_t reached = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double s = scores[i];
                reached += s >= lo;
                region_of[i] += (s >= lo && s <= hi) ? mark : 0;
            }
            at_least[r] = reached;
        }
        alignas(64) std::uint8_t marks[block_rows + 8];
        for (std::size_t i = 0; i < n; ++i) marks[i] = static_cast<std::uint8_t>(region_of[i]);
        std::fill(marks + n, marks + n + 8, std::uint8_t{0});
        std::uint64_t* below = t.below.data();
        if (regions == 0) {
            below[0] += numbers;
            return;
        }
        below[0] += numbers - at_least[0];
        for (std::size_t r = 1; r < regions; ++r) below[r] += at_least[r - 1] - at_least[r];
        below[regions] += at_least[regions - 1];

        // Eight marks read as one word skip the rows outside every region eight at a time.
        static_assert(std::endian::native == std::endian::little,
                      "the lowest byte of a word is its first mark");
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, marks + i, 8);
            while (word != 0) {
                const int byte = std::countr_zero(word) / 8;
                word &= ~(std::uint64_t{0xff} << (8 * byte));
                const std::size_t at = i + static_cast<std::size_t>(byte);
                add_inside(t, static_cast<std::size_t>(marks[at] - 1), scores[at]);
            }
        }
    }

    bool block_fits(bool count_ranks) const {
        if (count_ranks || regions_.size() > fast_regions) return false;
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            const bool ordered = regions_[r]->lo <= regions_[r]->hi;
            const bool before_next =
                r + 1 == regions_.size() || regions_[r]->hi < regions_[r + 1]->lo;
            if (!ordered || !before_next) return false;
        }
        return true;
    }

    static void add_block_default(const Pass& pass, Tally& t, const double* scores, std::size_t n) {
        pass.add_block_body(t, scores, n);
    }
    [[gnu::target("avx2")]] static void add_block_avx2(const Pass& pass, Tally& t,
                                                       const double* scores, std::size_t n) {
        pass.add_block_body(t, scores, n);
    }

    void add(Tally& t, double s, bool count_ranks) const {
        if (std::isnan(s)) return;
        ++t.numbers;
        if (s < t.smin) t.smin = s;
        if (s > t.smax) t.smax = s;
        if (count_ranks)
            for (std::size_t u = 0; u < rank_scores_.size(); ++u) {
                t.user_less[u] += s < rank_scores_[u];
                t.user_equal[u] += s == rank_scores_[u];
            }
        std::size_t k = 0;
        for (const double lo : lows_) k += s >= lo;
        ++t.below[k];
        if (k == 0) return;
        if (!(s <= regions_[k - 1]->hi)) return;
        add_inside(t, k - 1, s);
    }

    void add_inside(Tally& t, std::size_t r, double s) const {
        Region& region = *regions_[r];
        RegionCounts& rc = t.regions[r];
        if (region.histogram) {
            const std::size_t b = region.bucket_of(s);
            ++rc.bucket_count[b];
            if (s < rc.bucket_min[b]) rc.bucket_min[b] = s;
            if (s > rc.bucket_max[b]) rc.bucket_max[b] = s;
        } else if (s == region.lo) {
            ++rc.eq_lo;
        } else if (s == region.hi) {
            ++rc.eq_hi;
        } else {
            ++rc.inside;
            if (rc.next == rc.end) {
                if (region.overflow.load(std::memory_order_relaxed)) return;
                const std::size_t at = region.reserved.fetch_add(reservation_chunk);
                if (at + reservation_chunk > region.capacity) {
                    region.overflow.store(true, std::memory_order_relaxed);
                    return;
                }
                rc.next = at;
                rc.end = at + reservation_chunk;
            }
            region.kept[rc.next++] = s;
        }
    }

    // Marks the unused tail of a thread's last reservation so it sorts after every value.
    void close(Tally& t) const {
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            RegionCounts& rc = t.regions[r];
            if (!regions_[r]->histogram && !regions_[r]->overflow.load())
                std::fill(regions_[r]->kept.get() + rc.next, regions_[r]->kept.get() + rc.end, inf);
            rc.next = rc.end = 0;
        }
    }

    static void merge(Tally& into, const Tally& from) {
        into.numbers += from.numbers;
        into.smin = std::min(into.smin, from.smin);
        into.smax = std::max(into.smax, from.smax);
        for (std::size_t k = 0; k < into.below.size(); ++k) into.below[k] += from.below[k];
        for (std::size_t r = 0; r < into.regions.size(); ++r) {
            RegionCounts& a = into.regions[r];
            const RegionCounts& b = from.regions[r];
            a.eq_lo += b.eq_lo;
            a.eq_hi += b.eq_hi;
            a.inside += b.inside;
            for (std::size_t i = 0; i < a.bucket_count.size(); ++i) {
                a.bucket_count[i] += b.bucket_count[i];
                a.bucket_min[i] = std::min(a.bucket_min[i], b.bucket_min[i]);
                a.bucket_max[i] = std::max(a.bucket_max[i], b.bucket_max[i]);
            }
        }
        for (std::size_t u = 0; u < into.user_less.size(); ++u) {
            into.user_less[u] += from.user_less[u];
            into.user_equal[u] += from.user_equal[u];
        }
    }

private:
    static constexpr std::size_t fast_regions = 16;
    std::vector<std::unique_ptr<Region>>& regions_;
    std::vector<double> lows_;
    std::array<double, fast_regions> fast_lows_{}, fast_highs_{};
    std::span<const double> rank_scores_;
};

using AddBlock = void (*)(const Pass&, Tally&, const double*, std::size_t);
AddBlock choose_add_block() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Pass::add_block_avx2 : Pass::add_block_default;
}

// Workers kept for the life of the process: every refresh runs three short parallel steps,
// and starting threads for each would cost as much as a step. One job runs at a time.
class WorkerPool final {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    // Runs job(t) for t in [0, parts) on the workers and the calling thread.
    void run(unsigned parts, const std::function<void(unsigned)>& job) {
        std::lock_guard serial(job_mutex_);
        ensure_workers(parts - 1);
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            parts_ = parts;
            next_part_ = 1;
            pending_ = parts - 1;
            ++generation_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }

private:
    void ensure_workers(unsigned count) {
        while (workers_.size() < count) workers_.emplace_back([this] { work(); });
    }

    void work() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock,
                       [&] { return stopping_ || (generation_ != seen && next_part_ < parts_); });
            if (stopping_) return;
            seen = generation_;
            while (next_part_ < parts_) {
                const unsigned part = next_part_++;
                const auto* job = job_;
                lock.unlock();
                (*job)(part);
                lock.lock();
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::mutex job_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(unsigned)>* job_ = nullptr;
    unsigned parts_ = 0, next_part_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// Splits [0, n) over the threads; f(thread, begin, end) runs once for each part.
template <typename F>
void parallel_ranges(std::size_t n, unsigned threads, F&& f) {
    if (threads <= 1 || n == 0) {
        f(0u, std::size_t{0}, n);
        return;
    }
    const std::size_t part = (n + threads - 1) / threads;
    const std::function<void(unsigned)> job = [&](unsigned t) {
        const std::size_t b = std::min(n, t * part), e = std::min(n, b + part);
        f(t, b, e);
    };
    WorkerPool::instance().run(threads, job);
}

// A value range that the sample expects around a quantile, with the rows it expects there.
struct Bracket {
    double lo, hi;
    std::size_t expected;
};

// Puts the order statistics at the given sorted indices in place, as a full sort would,
// by nested selection.
void select_in_place(double* v, std::size_t lo, std::size_t hi, const std::size_t* first,
                     const std::size_t* last) {
    if (first == last || lo >= hi) return;
    const std::size_t* mid = first + (last - first) / 2;
    std::nth_element(v + lo, v + *mid, v + hi);
    select_in_place(v, lo, *mid, first, mid);
    select_in_place(v, *mid + 1, hi, mid + 1, last);
}

// The order statistics at the given ascending offsets of v[0, n), whose values lie in
// [lo, hi] but for sentinels above it; v is reordered. Counting the values in buckets
// narrows each statistic down to one bucket, whose few values are then selected from, which
// costs far less than selecting from all of them.
void select_by_buckets(double* v, std::size_t n, double lo, double hi, const std::size_t* first,
                       const std::size_t* last, double* out) {
    const std::size_t buckets = std::clamp<std::size_t>(n / 64, 1, std::size_t{1} << 16);
    const double scale = static_cast<double>(buckets) / (hi - lo);
    if (n < 4096 || n > std::numeric_limits<std::uint32_t>::max() || !(scale > 0.0) ||
        !std::isfinite(scale)) {
        select_in_place(v, 0, n, first, last);
        for (const std::size_t* o = first; o != last; ++o) out[o - first] = v[*o];
        return;
    }
    // Monotone in x, so a lower bucket holds only values at or below those of a higher one.
    const auto bucket_of = [&](double x) {
        double t = (x - lo) * scale;
        if (!(t >= 0.0)) t = 0.0;
        if (t >= static_cast<double>(buckets)) return buckets - 1;
        return static_cast<std::size_t>(t);
    };
    std::vector<std::uint32_t> count(buckets, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[bucket_of(v[i])];
    std::size_t bucket = 0, before = 0;
    for (const std::size_t* o = first; o != last;) {
        while (before + count[bucket] <= *o) before += count[bucket++];
        // The bucket's values to the front, then every wanted statistic inside it.
        std::partition(v, v + n, [&](double x) { return bucket_of(x) == bucket; });
        const std::size_t* in_bucket = o;
        while (in_bucket != last && *in_bucket < before + count[bucket]) ++in_bucket;
        std::vector<std::size_t> local;
        for (const std::size_t* p = o; p != in_bucket; ++p) local.push_back(*p - before);
        select_in_place(v, 0, count[bucket], local.data(), local.data() + local.size());
        for (std::size_t k = 0; k < local.size(); ++k)
            out[o - first + static_cast<std::ptrdiff_t>(k)] = v[local[k]];
        o = in_bucket;
    }
}

// The scores of all rows are known piecewise, in rank order: a run of equal values, a set
// of kept values in no particular order, or an unexamined value range with its count.
struct Segment {
    enum Kind { single, kept, open } kind = open;
    std::uint64_t count = 0;
    double lo = 0.0, hi = 0.0;         // single: lo is the value; open: inclusive bounds
    bool may_sample = false;           // open: the sample has not been asked about it yet
    std::unique_ptr<double[]> values;  // kept: count values plus sentinels that sort last
    std::size_t stored = 0;
};

Segment single_part(double value, std::uint64_t count) {
    Segment s;
    s.kind = Segment::single;
    s.count = count;
    s.lo = s.hi = value;
    return s;
}

Segment open_part(double lo, double hi, std::uint64_t count, bool may_sample) {
    if (lo == hi) return single_part(lo, count);
    Segment s;
    s.count = count;
    s.lo = lo;
    s.hi = hi;
    s.may_sample = may_sample;
    return s;
}

class Selector {
public:
    Selector(const BenchmarkTable& table, std::span<const AspectValues> user_rows,
             const Normaliser& nm, const ScoringOptions& options)
        : table_(table), nm_(nm), options_(options) {
        for (const auto& row : user_rows) {
            AspectValues n;
            for (std::size_t c = 0; c < 4; ++c) n[c] = nm.normalise(c, row[c]);
            user_normalised_.push_back(n);
            user_scores_.push_back(nm.weigh(n));
        }
        const std::size_t rows = table.rows();
        unsigned hw =
            options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        const std::size_t by_size =
            std::max<std::size_t>(1, rows / std::max<std::size_t>(1, options.min_rows_per_thread));
        threads_ = static_cast<unsigned>(std::min<std::size_t>(hw, by_size));
        const std::size_t bytes_per_row = table.single_precision() ? 16 : 32;
        budget_values_ =
            std::max<std::size_t>(8192, rows * bytes_per_row * 3 / 100 / sizeof(double));
        if (options.region_capacity) budget_values_ = options.region_capacity;
    }

    const std::vector<double>& user_scores() const { return user_scores_; }
    const std::vector<AspectValues>& user_normalised() const { return user_normalised_; }
    std::size_t passes() const { return passes_; }
    std::uint64_t numbers() const { return m_; }

    // Pass 1: the count of numbers, the extremes, and the regions around the edge fractions
    // of the first attempt as a sample suggests them.
    void first_pass(std::span<const double> fractions) {
        take_sample();
        std::vector<Bracket> brackets = sample_brackets({fractions.begin(), fractions.end()});
        auto regions = merge_brackets(std::move(brackets), -inf, inf);
        allocate(regions);
        const Tally tally = run(regions, false);
        m_ = tally.numbers;
        if (m_ == 0) return;
        smin_ = tally.smin;
        smax_ = tally.smax;
        segments_.push_back(open_part(smin_, smax_, m_, false));
        refine(0, regions, tally, 0, regions.size(), true);
    }

    // Resolves the values at the given sorted positions, running passes as needed. A pass
    // also counts the benchmark scores below and equal to each user score when
    // count_ranks; require_ranks runs a pass for that alone if none has.
    std::map<std::size_t, double> resolve(const std::vector<std::size_t>& positions,
                                          bool count_ranks, bool require_ranks) {
        std::map<std::size_t, double> out;
        for (;;) {
            std::vector<std::size_t> open_needed;  // segment indices, ascending
            std::vector<std::vector<std::size_t>> positions_in;
            struct KeptWork {
                std::size_t segment;
                std::uint64_t start;
                std::vector<std::size_t> offsets;
                std::vector<double> values;  // at the offsets
            };
            std::vector<KeptWork> kept_work;
            for (const std::size_t p : positions) {
                if (out.count(p)) continue;
                if (p == 0) {
                    out[p] = smin_;
                    continue;
                }
                if (p + 1 == m_) {
                    out[p] = smax_;
                    continue;
                }
                const auto [si, start] = locate(p);
                Segment& s = segments_[si];
                if (s.kind == Segment::single) {
                    out[p] = s.lo;
                } else if (s.kind == Segment::kept) {
                    if (kept_work.empty() || kept_work.back().segment != si)
                        kept_work.push_back({si, start, {}, {}});
                    kept_work.back().offsets.push_back(p - start);
                } else {
                    if (open_needed.empty() || open_needed.back() != si) {
                        open_needed.push_back(si);
                        positions_in.emplace_back();
                    }
                    positions_in.back().push_back(p);
                }
            }
            // The kept values of different segments are selected from at once.
            parallel_ranges(
                kept_work.size(),
                static_cast<unsigned>(std::min<std::size_t>(threads_, kept_work.size())),
                [&](unsigned, std::size_t b, std::size_t e) {
                    for (std::size_t w = b; w < e; ++w) {
                        Segment& s = segments_[kept_work[w].segment];
                        auto& work = kept_work[w];
                        work.values.resize(work.offsets.size());
                        select_by_buckets(s.values.get(), s.stored, s.lo, s.hi, work.offsets.data(),
                                          work.offsets.data() + work.offsets.size(),
                                          work.values.data());
                    }
                });
            for (const KeptWork& w : kept_work)
                for (std::size_t k = 0; k < w.offsets.size(); ++k)
                    out[w.start + w.offsets[k]] = w.values[k];
            const bool ranks_missing = require_ranks && !ranks_counted_;
            if (open_needed.empty() && !ranks_missing) return out;

            std::vector<std::unique_ptr<Region>> all;
            std::vector<std::size_t> first_of, count_of;
            for (std::size_t n = 0; n < open_needed.size(); ++n) {
                bool used_sample = false;
                auto regions = regions_for(segments_[open_needed[n]], positions_in[n], used_sample);
                first_of.push_back(all.size());
                count_of.push_back(regions.size());
                for (auto& r : regions) all.push_back(std::move(r));
            }
            allocate(all);
            const bool counting = count_ranks && !ranks_counted_;
            const Tally tally = run(all, counting);
            if (counting) {
                user_less_ = tally.user_less;
                user_equal_ = tally.user_equal;
                ranks_counted_ = true;
            }
            // From the last, so earlier segment indices stay valid while segments are replaced.
            for (std::size_t n = open_needed.size(); n-- > 0;)
                refine(open_needed[n], all, tally, first_of[n], count_of[n], false);
        }
    }

    const std::vector<std::uint64_t>& user_less() const { return user_less_; }
    const std::vector<std::uint64_t>& user_equal() const { return user_equal_; }

private:
    std::pair<std::size_t, std::uint64_t> locate(std::uint64_t p) const {
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            if (p < start + segments_[i].count) return {i, start};
            start += segments_[i].count;
        }
        throw std::logic_error("rank outside the scores");
    }

    std::uint64_t start_of(std::size_t si) const {
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < si; ++i) start += segments_[i].count;
        return start;
    }

    // Collecting regions without a capacity share the budget.
    void allocate(std::vector<std::unique_ptr<Region>>& regions) const {
        for (auto& r : regions) {
            if (r->histogram) continue;
            // Room for half as much again as the sample expects; the count in a bracket varies
            // far less than that.
            if (r->capacity == 0)
                r->capacity = std::max<std::size_t>(4096, r->expected + r->expected / 2) +
                              (threads_ + 1) * reservation_chunk;
            // Left uninitialised: only the slots a pass reserves are ever touched.
            r->kept.reset(new double[r->capacity]);
        }
    }

    std::unique_ptr<Region> histogram_region(double lo, double hi) const {
        auto r = std::make_unique<Region>();
        r->lo = lo;
        r->hi = hi;
        r->histogram = true;
        r->buckets = std::max<std::size_t>(2, options_.histogram_buckets);
        r->scale = static_cast<double>(r->buckets) / (hi - lo);
        return r;
    }

    std::vector<std::unique_ptr<Region>> merge_brackets(std::vector<Bracket> b, double lo_bound,
                                                        double hi_bound) const {
        std::sort(b.begin(), b.end(),
                  [](const Bracket& x, const Bracket& y) { return x.lo < y.lo; });
        std::vector<std::unique_ptr<Region>> regions;
        for (auto [lo, hi, expected] : b) {
            lo = std::max(lo, lo_bound);
            hi = std::min(hi, hi_bound);
            if (!(lo <= hi)) continue;
            if (!regions.empty() && lo <= regions.back()->hi) {
                regions.back()->hi = std::max(regions.back()->hi, hi);
                regions.back()->expected += expected;
                continue;
            }
            auto r = std::make_unique<Region>();
            r->lo = lo;
            r->hi = hi;
            r->expected = expected;
            regions.push_back(std::move(r));
        }
        return regions;
    }

    // Regions that examine an open segment for the given positions in one pass: brackets
    // from the sample while the segment is large and the sample has not been asked about it,
    // the whole segment when its values fit, else buckets over it.
    std::vector<std::unique_ptr<Region>> regions_for(const Segment& s,
                                                     const std::vector<std::size_t>& positions,
                                                     bool& used_sample) {
        const std::size_t fits = budget_values_ / 2;
        if (s.count > fits && s.may_sample) {
            std::vector<double> qs;
            for (const std::size_t p : positions)
                qs.push_back(static_cast<double>(p) / static_cast<double>(m_ - 1));
            std::vector<Bracket> brackets = sample_brackets(qs);
            auto regions = merge_brackets(std::move(brackets), s.lo, s.hi);
            if (!regions.empty()) {
                used_sample = true;
                return regions;
            }
        }
        std::vector<std::unique_ptr<Region>> regions;
        if (s.count <= fits) {
            auto r = std::make_unique<Region>();
            r->lo = s.lo;
            r->hi = s.hi;
            r->capacity = s.count + (threads_ + 1) * reservation_chunk;
            regions.push_back(std::move(r));
        } else {
            regions.push_back(histogram_region(s.lo, s.hi));
        }
        return regions;
    }

    // Replaces open segment si by what the pass found in regions [first, first + n).
    void refine(std::size_t si, std::vector<std::unique_ptr<Region>>& regions, const Tally& tally,
                std::size_t first, std::size_t n, bool gaps_may_sample) {
        const double seg_lo = segments_[si].lo, seg_hi = segments_[si].hi;
        const std::uint64_t start = start_of(si), seg_count = segments_[si].count;
        std::vector<Segment> parts;
        std::uint64_t less = 0;
        for (std::size_t k = 0; k <= first; ++k) less += tally.below[k];
        double cursor = seg_lo;
        std::uint64_t covered = start;
        for (std::size_t r = first; r < first + n; ++r) {
            Region& region = *regions[r];
            const RegionCounts& rc = tally.regions[r];
            if (less > covered)
                parts.push_back(open_part(cursor, std::nextafter(region.lo, -inf), less - covered,
                                          gaps_may_sample));
            std::uint64_t in_region = 0;
            if (region.histogram) {
                for (std::size_t b = 0; b < region.buckets; ++b) {
                    const std::uint64_t c = rc.bucket_count[b];
                    if (c == 0) continue;
                    parts.push_back(open_part(rc.bucket_min[b], rc.bucket_max[b], c, false));
                    in_region += c;
                }
            } else {
                if (rc.eq_lo) parts.push_back(single_part(region.lo, rc.eq_lo));
                if (rc.inside) {
                    if (region.overflow.load()) {
                        parts.push_back(open_part(std::nextafter(region.lo, inf),
                                                  std::nextafter(region.hi, -inf), rc.inside,
                                                  false));
                    } else {
                        Segment kept;
                        kept.kind = Segment::kept;
                        kept.count = rc.inside;
                        kept.lo = region.lo;
                        kept.hi = region.hi;
                        kept.stored = region.reserved.load();
                        kept.values = std::move(region.kept);
                        parts.push_back(std::move(kept));
                    }
                }
                if (rc.eq_hi) parts.push_back(single_part(region.hi, rc.eq_hi));
                in_region = rc.eq_lo + rc.inside + rc.eq_hi;
            }
            covered = less + in_region;
            cursor = std::nextafter(region.hi, inf);
            less += tally.below[r + 1];
        }
        if (start + seg_count > covered)
            parts.push_back(
                open_part(cursor, seg_hi, start + seg_count - covered, gaps_may_sample));
        segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(si));
        segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(si),
                         std::make_move_iterator(parts.begin()),
                         std::make_move_iterator(parts.end()));
    }

    void take_sample() {
        const std::size_t rows = table_.rows();
        if (rows == 0) return;
        std::size_t size = options_.sample_size;
        if (size == 0) size = std::clamp<std::size_t>(rows / 32, 4096, std::size_t{1} << 16);
        size = std::min(size, rows);
        std::vector<double> sample(size);
        std::vector<std::pair<std::size_t, std::size_t>> parts(threads_, {0, 0});
        // One random row from each of `size` equal strata: as good as a random sample, with
        // the rows in storage order. Each sampled row misses the cache in every column, so the
        // rows a few strata ahead are asked for early and the misses overlap. Each thread
        // sorts its own part.
        std::array<const char*, 4> base{};
        std::array<std::size_t, 4> width{};
        for (std::size_t c = 0; c < 4; ++c)
            table_.columns[c].visit([&](auto values) {
                base[c] = reinterpret_cast<const char*>(values.data());
                width[c] = sizeof(values[0]);
            });
        constexpr std::size_t ahead = 16;
        parallel_ranges(size, threads_, [&](unsigned th, std::size_t b, std::size_t e) {
            const std::uint64_t start = options_.seed ^ (b * 0x9E3779B97F4A7C15ULL);
            const auto row_of = [&](std::size_t i) {
                std::uint64_t z = start + (i - b + 1) * 0x9E3779B97F4A7C15ULL;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
                z ^= z >> 31;
                const std::size_t first = rows * i / size, last = rows * (i + 1) / size;
                return first + static_cast<std::size_t>(z % std::max<std::size_t>(1, last - first));
            };
            std::array<std::size_t, ahead> coming{};
            const auto ask = [&](std::size_t i) {
                const std::size_t row = row_of(i);
                coming[i % ahead] = row;
                for (std::size_t c = 0; c < 4; ++c) __builtin_prefetch(base[c] + row * width[c]);
            };
            for (std::size_t i = b; i < std::min(e, b + ahead); ++i) ask(i);
            for (std::size_t i = b; i < e; ++i) {
                const std::size_t row = coming[i % ahead];
                if (i + ahead < e) ask(i + ahead);
                AspectValues n;
                for (std::size_t c = 0; c < 4; ++c) n[c] = nm_.normalise(c, table_.columns[c][row]);
                sample[i] = nm_.weigh(n);
            }
            const auto begin = sample.begin() + static_cast<std::ptrdiff_t>(b);
            const auto end = std::remove_if(begin, sample.begin() + static_cast<std::ptrdiff_t>(e),
                                            [](double x) { return std::isnan(x); });
            std::sort(begin, end);
            parts[th] = {b, static_cast<std::size_t>(end - sample.begin())};
        });
        for (const auto& part : parts) sample_numbers_ += part.second - part.first;
        sample_parts_ = std::move(parts);
        sample_ = std::move(sample);
    }

    // The k-th smallest number of the sample, from its sorted parts: the smallest value
    // whose count of values at or below it exceeds k, found by bisecting the ordered bit
    // patterns of the doubles.
    double sample_order_statistic(std::size_t k) const {
        const auto key = [](double x) {
            const auto u = std::bit_cast<std::uint64_t>(x);
            return (u >> 63) ? ~u : (u | 0x8000000000000000ULL);
        };
        const auto value = [](std::uint64_t k) {
            return std::bit_cast<double>((k >> 63) ? (k & 0x7FFFFFFFFFFFFFFFULL) : ~k);
        };
        double lo = inf, hi = -inf;
        for (const auto& [b, e] : sample_parts_)
            if (b < e) {
                lo = std::min(lo, sample_[b]);
                hi = std::max(hi, sample_[e - 1]);
            }
        std::uint64_t a = key(lo), z = key(hi);
        while (a < z) {
            const std::uint64_t mid = a + (z - a) / 2;
            const double v = value(mid);
            std::size_t at_or_below = 0;
            for (const auto& [b, e] : sample_parts_)
                at_or_below += static_cast<std::size_t>(
                    std::upper_bound(sample_.begin() + static_cast<std::ptrdiff_t>(b),
                                     sample_.begin() + static_cast<std::ptrdiff_t>(e), v) -
                    (sample_.begin() + static_cast<std::ptrdiff_t>(b)));
            if (at_or_below > k)
                z = mid;
            else
                a = mid + 1;
        }
        return value(a);
    }

    // Sample values around fraction q of the sorted scores, wide enough to hold the true
    // quantile with high probability.
    std::optional<std::pair<std::size_t, std::size_t>> sample_indices(double q) const {
        if (sample_numbers_ < 16) return std::nullopt;
        const double n = static_cast<double>(sample_numbers_);
        const double centre = q * (n - 1.0);
        const double half = 3.0 * std::sqrt(n * q * (1.0 - q)) + 4.0;
        const auto lo = static_cast<std::size_t>(std::max(0.0, std::floor(centre - half)));
        const auto hi = static_cast<std::size_t>(std::min(n - 1.0, std::ceil(centre + half)));
        return std::pair{lo, hi};
    }

    // Brackets around the quantiles q of the scores, from the sample's order statistics.
    std::vector<Bracket> sample_brackets(const std::vector<double>& qs) {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (const double q : qs)
            if (const auto p = sample_indices(q)) pairs.push_back(*p);
        const double n = static_cast<double>(sample_numbers_);
        const double population = static_cast<double>(table_.rows() + user_scores_.size());
        std::vector<Bracket> out;
        for (const auto& [lo, hi] : pairs)
            out.push_back(
                {sample_order_statistic(lo), sample_order_statistic(hi),
                 static_cast<std::size_t>(static_cast<double>(hi - lo + 1) / n * population)});
        return out;
    }

    Tally run(std::vector<std::unique_ptr<Region>>& regions, bool count_ranks) {
        ++passes_;
        static const ScoreBlock score_block = choose_score_block();
        static const AddBlock add_block = choose_add_block();
        Pass pass(regions, user_scores_);
        const bool fast_blocks = pass.block_fits(count_ranks);
        const std::size_t rows = table_.rows();
        std::vector<Tally> tallies(threads_);
        for (auto& t : tallies) t = pass.make_tally();
        // Threads take spans of rows as they finish the last, so a thread the machine serves
        // late does not hold up the others.
        const std::size_t span = block_rows * 32;
        std::atomic<std::size_t> next{0};
        parallel_ranges(threads_, threads_, [&](unsigned th, std::size_t, std::size_t) {
            Tally& t = tallies[th];
            alignas(64) double scores[block_rows];
            for (std::size_t b = next.fetch_add(span); b < rows; b = next.fetch_add(span)) {
                const std::size_t e = std::min(rows, b + span);
                for (std::size_t i = b; i < e; i += block_rows) {
                    const std::size_t n = std::min(block_rows, e - i);
                    score_block(table_, nm_, i, n, scores);
                    if (fast_blocks)
                        add_block(pass, t, scores, n);
                    else
                        for (std::size_t j = 0; j < n; ++j) pass.add(t, scores[j], count_ranks);
                }
            }
            pass.close(t);
        });
        // The user rows belong to the population too, after the benchmark rows.
        Tally& t0 = tallies[0];
        for (const double s : user_scores_) pass.add(t0, s, false);
        pass.close(t0);
        for (std::size_t i = 1; i < tallies.size(); ++i) Pass::merge(t0, tallies[i]);
        return std::move(t0);
    }

    const BenchmarkTable& table_;
    const Normaliser& nm_;
    const ScoringOptions& options_;
    unsigned threads_ = 1;
    std::size_t budget_values_ = 0;
    std::vector<AspectValues> user_normalised_;
    std::vector<double> user_scores_;
    std::vector<double> sample_;  // sorted parts, NaN removed, with gaps between them
    std::vector<std::pair<std::size_t, std::size_t>> sample_parts_;
    std::size_t sample_numbers_ = 0;
    std::vector<Segment> segments_;
    std::uint64_t m_ = 0;
    double smin_ = NaN, smax_ = NaN;
    std::size_t passes_ = 0;
    bool ranks_counted_ = false;
    std::vector<std::uint64_t> user_less_, user_equal_;
};

std::vector<double> edge_fractions(std::size_t k) {
    std::vector<double> q;
    for (std::size_t j = 1; j < k; ++j)
        q.push_back(static_cast<double>(j) / static_cast<double>(k));
    return q;
}

}  // namespace

ScoringResult score_against_benchmark(const BenchmarkTable& benchmark,
                                      std::span<const AspectValues> user_rows,
                                      const AspectValues& weights, const ScoringOptions& options) {
    const Normaliser nm = make_normaliser(benchmark, user_rows, weights);
    Selector sel(benchmark, user_rows, nm, options);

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

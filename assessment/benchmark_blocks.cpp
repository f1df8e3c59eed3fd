/*
 * Scores benchmark rows as a weighted mean of four scaled columns and tallies those scores against
 * a set of regions in one threaded pass. A Normaliser fixes the scaling beforehand, from the
 * table's extremes and the user rows. In tally_pass each thread claims spans of rows, scores them
 * block by block and adds each block to its own Tally, by a vector route when the regions allow it
 * and else score by score. The threads share only the row counter and the regions, whose storage
 * they reserve in chunks through atomics. At the end each tally is closed and all are merged into
 * the first.
 */
#include "assessment/benchmark_blocks.hpp"

#include "common/errors.hpp"
#include "common/value.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <type_traits>

namespace slik::assessment::detail {

namespace {

using scoring::BenchmarkTable;

// With negate, lo must come from the negated column. For raw values from 2 to 10, lo is -10 and
// den is 8, so 4 becomes (-4 + 10) / 8 = 0.75 and a lower raw value gives a higher result.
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
    // Needs a nonzero den in every column, which score_block_body checks first. Column 1 is the
    // negated one, as in make_normaliser and in the column by column route; the three must agree.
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
        // The column hands its values over in their stored type. A type other than T gives a null
        // pointer, and one such column rules out the direct loop.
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
    // A column whose values are all equal has den 0, and the direct loop would compute 0 / 0 and
    // make every score NaN.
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
        // The column adds nothing, but its weight still counts in wsum. With four weights of 1,
        // one such column and the others at 1, the score is 3 / 4 = 0.75.
        if (nm.zero[c]) {
            std::fill(dst, dst + n, 0.0);
            continue;
        }
        t.columns[c].visit([&](auto values) {
            normalise_column(values.data() + begin, n, nm.lo[c], nm.den[c], c == 1, dst);
        });
    }
    // The sum is formed in the same order as in score_rows. Dividing by wsum also matches the
    // reciprocal route, which is taken only where it is exact.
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
    // The body is forced inline so that it is compiled for the target of this function. Adding fma
    // to that target could let a multiply and an add be fused and rounded once, and scores might
    // then differ between machines.
    score_block_body(t, nm, begin, n, out);
}

using ScoreBlock = void (*)(const BenchmarkTable&, const Normaliser&, std::size_t, std::size_t,
                            double*);
ScoreBlock choose_score_block() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? score_block_avx2 : score_block_default;
}

// Holds what the threads read in common during a pass. The adding methods are const and write to
// the Tally they are given, or to a Region through its pointer. The regions and rank scores are
// referred to and not copied, so both must outlive the Pass.
class Pass {
public:
    Pass(std::vector<std::unique_ptr<Region>>& regions, std::span<const double> rank_scores,
         bool count_ranks)
        : regions_(regions), rank_scores_(rank_scores), count_ranks_(count_ranks) {
        for (const auto& r : regions_) lows_.push_back(r->lo);
        // Unused slots compare false with every score.
        fast_lows_.fill(NaN);
        // NaN fails both s >= lo and s <= hi.
        fast_highs_.fill(NaN);
        for (std::size_t r = 0; r < std::min(regions_.size(), fast_regions); ++r) {
            fast_lows_[r] = regions_[r]->lo;
            fast_highs_[r] = regions_[r]->hi;
        }
    }

    Tally make_tally() const {
        Tally t;
        // Slot k counts the scores that reach exactly k lower bounds, so there is one slot more
        // than there are regions.
        t.below.assign(regions_.size() + 1, 0);
        t.regions.resize(regions_.size());
        for (std::size_t r = 0; r < regions_.size(); ++r)
            if (regions_[r]->histogram) {
                t.regions[r].bucket_count.assign(regions_[r]->buckets, 0);
                // Starting at inf and -inf lets the first score replace both, and an empty bucket
                // changes nothing in a merge.
                t.regions[r].bucket_min.assign(regions_[r]->buckets, inf);
                t.regions[r].bucket_max.assign(regions_[r]->buckets, -inf);
            }
        t.user_less.assign(rank_scores_.size(), 0);
        t.user_equal.assign(rank_scores_.size(), 0);
        return t;
    }

    // The common case of a block: few regions, few scores to rank. Every step but the last runs
    // on whole vectors; only the few values inside a region leave them.
    [[gnu::always_inline]] void add_block_body(Tally& t, const double* scores,
                                               std::size_t n) const {
        const std::uint64_t numbers = fold_block(scores, n, t.smin, t.smax);
        t.numbers += numbers;
        // A score that is not a number compares false, as the scalar path skips it.
        if (count_ranks_)
            for (std::size_t u = 0; u < rank_scores_.size(); ++u) {
                const double r = rank_scores_[u];
                // Local counters keep the inner loop free of writes through the tally, which helps
                // it run on whole vectors.
                std::uint64_t less = 0, equal = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    less += scores[i] < r;
                    equal += scores[i] == r;
                }
                t.user_less[u] += less;
                t.user_equal[u] += equal;
            }

        // The regions are disjoint and ascending (block_fits), so a score lies in at most one,
        // and the count of scores at or above each lower bound gives how many fall between
        // consecutive bounds.
        const std::size_t regions = regions_.size();
        // The 64-bit elements are as wide as the scores, so marks and comparisons line up in a
        // vector.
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
                // Adding the mark works only because regions are disjoint. A score in both the
                // first and the second would get 1 + 2 = 3 and be credited to the third.
                region_of[i] += (s >= lo && s <= hi) ? mark : 0;
            }
            at_least[r] = reached;
        }
        // The marks fit a byte, since block_fits allows at most 16 regions. The 8 extra bytes
        // cover the last word read: with n = 13 the second word spans marks 8 to 15, and 13 to 15
        // must be zero.
        alignas(64) std::uint8_t marks[block_rows + 8];
        for (std::size_t i = 0; i < n; ++i) marks[i] = static_cast<std::uint8_t>(region_of[i]);
        std::fill(marks + n, marks + n + 8, std::uint8_t{0});
        std::uint64_t* below = t.below.data();
        // Without regions there is no at_least entry to subtract, and regions - 1 below would
        // wrap.
        if (regions == 0) {
            below[0] += numbers;
            return;
        }
        // For lower bounds 0.2 and 0.5 and scores 0.1, 0.3, 0.6 and 0.7, at_least is 3 and 2, so
        // below gains 4 - 3 = 1, 3 - 2 = 1 and 2.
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
                // The lowest set bit lies in the first nonzero mark. A mark of 2 in byte 3 sets
                // bit 25, and 25 / 8 = 3. That byte is then cleared so the loop moves to the next
                // mark.
                const int byte = std::countr_zero(word) / 8;
                word &= ~(std::uint64_t{0xff} << (8 * byte));
                const std::size_t at = i + static_cast<std::size_t>(byte);
                add_inside(t, static_cast<std::size_t>(marks[at] - 1), scores[at]);
            }
        }
    }

    bool block_fits() const {
        // The bounds are kept in arrays of this fixed size, so more regions must take the scalar
        // route.
        if (regions_.size() > fast_regions) return false;
        if (count_ranks_ && rank_scores_.size() > fast_rank_scores) return false;
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            // A NaN bound fails these comparisons and also sends the pass to the scalar route. The
            // comparison with the next region is strict, because a shared bound would put one
            // score in two regions.
            const bool ordered = regions_[r]->lo <= regions_[r]->hi;
            const bool before_next =
                r + 1 == regions_.size() || regions_[r]->hi < regions_[r + 1]->lo;
            if (!ordered || !before_next) return false;
        }
        return true;
    }

    // Static functions that take the Pass fit a plain function pointer, and each can be compiled
    // for its own target.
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
        // With ascending lower bounds, k - 1 is the last region whose lower bound the score
        // reaches. For bounds 0.2 and 0.5 a score of 0.3 gives k = 1, so it is counted in below[1]
        // and then tested against the upper bound of region 0.
        std::size_t k = 0;
        for (const double lo : lows_) k += s >= lo;
        ++t.below[k];
        if (k == 0) return;
        if (!(s <= regions_[k - 1]->hi)) return;
        add_inside(t, k - 1, s);
    }

    void add_inside(Tally& t, std::size_t r, double s) const {
        // The score must lie within [lo, hi] of region r. A histogram region only counts per
        // bucket, while another region keeps the values strictly between its bounds. When lo
        // equals hi, the score counts as eq_lo.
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
            // Counted before storage is sought, so inside stays exact even when the region
            // overflows and the value is dropped.
            ++rc.inside;
            if (rc.next == rc.end) {
                if (region.overflow.load(std::memory_order_relaxed)) return;
                // A whole chunk is reserved at once, so threads write to separate slots without a
                // lock and touch the shared counter once per chunk.
                const std::size_t at = region.reserved.fetch_add(reservation_chunk);
                // A chunk that fits only in part is refused. With a capacity of 10 and chunks of
                // 4, starts 0 and 4 succeed and start 8 overflows, though 2 slots remain. The
                // counter is not turned back, so a thread that has not yet seen the flag fails
                // this check too.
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
            // After an overflow the tail is left as it is. A tally without a reservation has next
            // and end both 0, and the fill does nothing.
            if (!regions_[r]->histogram && !regions_[r]->overflow.load())
                std::fill(regions_[r]->kept.get() + rc.next, regions_[r]->kept.get() + rc.end, inf);
            // The tally now looks unreserved: a later score inside the region takes a fresh chunk,
            // and closing again leaves the old one alone.
            rc.next = rc.end = 0;
        }
    }

    // Both tallies must come from make_tally of the same Pass, as the loops take their lengths
    // from one side only. Kept values need no merging, since they already lie in the shared
    // region.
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
    // A count over whole vectors per score; beyond a few scores the scalar loop is as fast.
    static constexpr std::size_t fast_rank_scores = 8;
    std::vector<std::unique_ptr<Region>>& regions_;
    std::vector<double> lows_;
    std::array<double, fast_regions> fast_lows_{}, fast_highs_{};
    std::span<const double> rank_scores_;
    bool count_ranks_ = false;
};

using AddBlock = void (*)(const Pass&, Tally&, const double*, std::size_t);
AddBlock choose_add_block() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Pass::add_block_avx2 : Pass::add_block_default;
}

}  // namespace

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
            // The negated comparison is also true when lo is NaN, so the first user value that is
            // a number then sets the bound.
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
    // frexp gives a fraction of 0.5 only for powers of two: 4 is 0.5 * 2^3 and qualifies, 3 is
    // 0.75 * 2^2 and does not. A weight sum of 0 has an infinite inverse and gets no reciprocal.
    const double inverse = 1.0 / nm.wsum;
    if (std::isfinite(nm.wsum) && std::isfinite(inverse) &&
        std::abs(std::frexp(nm.wsum, &exponent)) == 0.5 &&
        std::abs(std::frexp(inverse, &exponent)) == 0.5)
        nm.wsum_reciprocal = inverse;
    return nm;
}

bool same_normalisation(const Normaliser& a, const Normaliser& b) {
    if (a.w != b.w || a.wsum != b.wsum) return false;
    for (std::size_t c = 0; c < 4; ++c) {
        if (a.zero[c] != b.zero[c]) return false;
        // An all-equal column scores 0 whatever its value, so its lo and den are not compared. The
        // reciprocal follows from wsum and needs no check of its own.
        if (!a.zero[c] && (a.lo[c] != b.lo[c] || a.den[c] != b.den[c])) return false;
    }
    return true;
}

// With all weights at 0 a score is 0 / 0, so no row yields a number to label.
void fail_labelling() {
    throw ValueError(
        "De scores konden niet worden gelabeld: te weinig verschillende scores "
        "(staan alle gewichten op 0?)");
}

unsigned pass_threads(std::size_t rows, const ScoringOptions& options) {
    const unsigned hw =
        options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // With 1,000,000 rows and a minimum of 300,000 per thread, 3 threads are used even if 8 are
    // available. The result is at least 1, which tally_pass needs for its first tally.
    const std::size_t by_size =
        std::max<std::size_t>(1, rows / std::max<std::size_t>(1, options.min_rows_per_thread));
    return static_cast<unsigned>(std::min<std::size_t>(hw, by_size));
}

void score_block(const BenchmarkTable& table, const Normaliser& nm, std::size_t begin,
                 std::size_t n, double* out) {
    // The processor is asked once, on the first call. The row count n may not exceed block_rows,
    // the size of the column buffers in score_block_body.
    static const ScoreBlock chosen = choose_score_block();
    chosen(table, nm, begin, n, out);
}

Tally tally_pass(WorkerPool& pool, unsigned threads, const BenchmarkTable& table,
                 const Normaliser& nm, std::vector<std::unique_ptr<Region>>& regions,
                 std::span<const double> user_scores, std::span<const double> rank_scores) {
    static const ScoreBlock score_block = choose_score_block();
    static const AddBlock add_block = choose_add_block();
    const bool count_ranks = !rank_scores.empty();
    Pass pass(regions, rank_scores, count_ranks);
    const bool fast_blocks = pass.block_fits();
    const std::size_t rows = table.rows();
    // One tally per thread lets them count without locks.
    std::vector<Tally> tallies(threads);
    for (auto& t : tallies) t = pass.make_tally();
    // Threads take spans of rows as they finish the last, so a thread the machine serves
    // late does not hold up the others.
    const std::size_t span = block_rows * 32;
    // Each fetch_add hands out the start of the next span, and a start at or past rows ends the
    // loop. For 70 blocks the spans start at blocks 0, 32 and 64, the last holding 6.
    std::atomic<std::size_t> next{0};
    // The range arguments go unused, as rows are handed out through next; the thread number only
    // picks the tally.
    parallel_ranges(pool, threads, threads, [&](unsigned th, std::size_t, std::size_t) {
        Tally& t = tallies[th];
        alignas(64) double scores[block_rows];
        for (std::size_t b = next.fetch_add(span); b < rows; b = next.fetch_add(span)) {
            const std::size_t e = std::min(rows, b + span);
            for (std::size_t i = b; i < e; i += block_rows) {
                const std::size_t n = std::min(block_rows, e - i);
                score_block(table, nm, i, n, scores);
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
    // Ranks are not counted here, so user_less and user_equal compare against benchmark rows
    // alone, while the totals and regions include the user rows.
    for (const double s : user_scores) pass.add(t0, s, false);
    // The user scores may have reserved a new chunk after the first close, and its tail must be
    // filled as well.
    pass.close(t0);
    for (std::size_t i = 1; i < tallies.size(); ++i) Pass::merge(t0, tallies[i]);
    // t0 is a reference, so without the move the return would copy the tally.
    return std::move(t0);
}

}  // namespace slik::assessment::detail

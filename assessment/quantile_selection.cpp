#include "assessment/quantile_selection.hpp"

#include "common/value.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace slik::assessment::detail {

namespace {

using scoring::BenchmarkTable;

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

}  // namespace

class QuantileSelector::State {
public:
    State(WorkerPool& pool, const BenchmarkTable& table, std::span<const AspectValues> user_rows,
          const Normaliser& nm, const ScoringOptions& options)
        : pool_(pool), table_(table), nm_(nm), options_(options) {
        for (const auto& row : user_rows) {
            AspectValues n;
            for (std::size_t c = 0; c < 4; ++c) n[c] = nm.normalise(c, row[c]);
            user_normalised_.push_back(n);
            user_scores_.push_back(nm.weigh(n));
        }
        const std::size_t rows = table.rows();
        threads_ = pass_threads(rows, options);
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
    void first_pass(std::span<const double> fractions, std::span<const double> counted) {
        take_sample();
        std::vector<Bracket> brackets = sample_brackets({fractions.begin(), fractions.end()});
        auto regions = merge_brackets(std::move(brackets), -inf, inf);
        allocate(regions);
        const Tally tally = run(regions, counted);
        counted_less_ = tally.user_less;
        counted_equal_ = tally.user_equal;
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
                pool_, kept_work.size(),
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
            const Tally tally = run(
                all, counting ? std::span<const double>(user_scores_) : std::span<const double>());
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
    const std::vector<std::uint64_t>& counted_less() const { return counted_less_; }
    const std::vector<std::uint64_t>& counted_equal() const { return counted_equal_; }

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
        // At ten million rows a sample of 2^16 rows left a bracket narrower than the spread of
        // its quantile for some weights, and the selection needed two more passes; with 2^17
        // one pass sufficed on every grid and weighting tried.
        if (size == 0) size = std::clamp<std::size_t>(rows / 32, 4096, std::size_t{1} << 17);
        size = std::min(size, rows);
        std::vector<double> sample(size);
        std::vector<std::pair<std::size_t, std::size_t>> parts(threads_, {0, 0});
        // A run of neighbouring rows at a random place in each of size / run equal strata,
        // the rows in storage order. A sampled row misses the cache in every column; its
        // neighbours mostly share its lines, so runs of four read the same number of rows
        // with a quarter of the misses (a fifth of the pass's time went to the sample at
        // ten million rows), and the brackets stayed as good: one pass on both grids and
        // every weighting tried (runs of eight needed up to three passes). Rows sixteen runs
        // ahead are asked for early so that the misses overlap. Each thread sorts its own part.
        std::array<const char*, 4> base{};
        std::array<std::size_t, 4> width{};
        for (std::size_t c = 0; c < 4; ++c)
            table_.columns[c].visit([&](auto values) {
                base[c] = reinterpret_cast<const char*>(values.data());
                width[c] = sizeof(values[0]);
            });
        constexpr std::size_t ahead = 64;
        // Small tables, whose strata hold few rows, sample single rows.
        const std::size_t run = rows / size >= 8 ? 4 : 1;
        const std::size_t strata = (size + run - 1) / run;
        parallel_ranges(pool_, size, threads_, [&](unsigned th, std::size_t b, std::size_t e) {
            // The place of a run is a hash of its stratum alone, so the sample is the same
            // whatever the thread count and wherever the split between threads falls.
            const auto row_of = [&](std::size_t i) {
                const std::size_t k = i / run;
                std::uint64_t z = options_.seed + (k + 1) * 0x9E3779B97F4A7C15ULL;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
                z ^= z >> 31;
                const std::size_t first = rows * k / strata, last = rows * (k + 1) / strata;
                // A run fits its stratum: strata of runs hold at least 32 rows.
                const std::size_t span = last - first > run ? last - first - (run - 1) : 1;
                return first + static_cast<std::size_t>(z % span) + i % run;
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

    Tally run(std::vector<std::unique_ptr<Region>>& regions, std::span<const double> rank_scores) {
        ++passes_;
        return tally_pass(pool_, threads_, table_, nm_, regions, user_scores_, rank_scores);
    }

    WorkerPool& pool_;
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
    std::vector<std::uint64_t> counted_less_, counted_equal_;
};

QuantileSelector::QuantileSelector(WorkerPool& pool, const BenchmarkTable& table,
                                   std::span<const AspectValues> user_rows, const Normaliser& nm,
                                   const ScoringOptions& options)
    : state_(std::make_unique<State>(pool, table, user_rows, nm, options)) {}

QuantileSelector::~QuantileSelector() = default;

const std::vector<double>& QuantileSelector::user_scores() const { return state_->user_scores(); }
const std::vector<AspectValues>& QuantileSelector::user_normalised() const {
    return state_->user_normalised();
}
std::size_t QuantileSelector::passes() const { return state_->passes(); }
std::uint64_t QuantileSelector::numbers() const { return state_->numbers(); }
const std::vector<std::uint64_t>& QuantileSelector::user_less() const {
    return state_->user_less();
}
const std::vector<std::uint64_t>& QuantileSelector::user_equal() const {
    return state_->user_equal();
}

void QuantileSelector::first_pass(std::span<const double> fractions,
                                  std::span<const double> counted) {
    state_->first_pass(fractions, counted);
}
const std::vector<std::uint64_t>& QuantileSelector::counted_less() const {
    return state_->counted_less();
}
const std::vector<std::uint64_t>& QuantileSelector::counted_equal() const {
    return state_->counted_equal();
}

std::map<std::size_t, double> QuantileSelector::resolve(const std::vector<std::size_t>& positions,
                                                        bool count_ranks, bool require_ranks) {
    return state_->resolve(positions, count_ranks, require_ranks);
}

}  // namespace slik::assessment::detail

/*
 * Tells where scores stand among all benchmark scores and sorts user scores into label bins,
 * avoiding a full sort of the table where it can. A population starts from an EdgeNeighbourhood,
 * which holds the ranks near the bin edges, and adds counts per score, five-bin edges and a fully
 * sorted copy when calls need them. These additions happen behind const methods, in a State
 * guarded by a mutex and once-flags, because threads may share a population. PopulationCache keeps
 * a few populations, told apart by table and normalisation. NaN scores are left out of the
 * population and get no rank.
 */
#include "assessment/score_population.hpp"

#include "assessment/benchmark_blocks.hpp"
#include "assessment/label_edge_cache.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace slik::assessment {

namespace {

using detail::fail_labelling;
using detail::Normaliser;

// Rows normalised in one step. Four such chunks, 16384 rows, are also the least for which
// sorted_scores gives work to the pool.
constexpr std::size_t chunk_rows = 4096;

// One sorted run per part, merged pairwise: the order of one sort, in a fraction of its time.
void sort_in_parts(std::vector<double>& v, WorkerPool& pool, unsigned parts) {
    // The values must hold no NaN, since sorting and merging need a strict weak ordering, and
    // parts must not be zero.
    const std::size_t n = v.size();
    parallel_ranges(pool, n, parts, [&](unsigned, std::size_t begin, std::size_t end) {
        std::sort(v.begin() + static_cast<std::ptrdiff_t>(begin),
                  v.begin() + static_cast<std::ptrdiff_t>(end));
    });
    // Must equal the range length parallel_ranges uses, because the merges take each run of this
    // length as sorted. With n = 10 and 4 parts, run is 3: the first round merges 0-3-6 and
    // 6-9-10, the second 0-6-10.
    const std::size_t run = (n + parts - 1) / parts;
    for (std::size_t width = run; width < n; width *= 2) {
        const auto pairs = static_cast<unsigned>((n + 2 * width - 1) / (2 * width));
        pool.run(pairs, [&](unsigned pair) {
            const std::size_t begin = pair * 2 * width, middle = std::min(n, begin + width),
                              end = std::min(n, begin + 2 * width);
            // The last pair may hold a single run, already in order: with n = 9 and runs of 3, the
            // pair starting at 6 has middle = end = 9.
            if (middle < end)
                std::inplace_merge(v.begin() + static_cast<std::ptrdiff_t>(begin),
                                   v.begin() + static_cast<std::ptrdiff_t>(middle),
                                   v.begin() + static_cast<std::ptrdiff_t>(end));
        });
    }
}

// Every benchmark score that is a number, ascending.
std::vector<double> sorted_scores(const scoring::BenchmarkTable& benchmark, const Normaliser& nm,
                                  WorkerPool* pool) {
    const std::size_t rows = benchmark.rows();
    std::vector<double> scores(rows);
    const auto score_range = [&](unsigned, std::size_t begin, std::size_t end) {
        // Each range has its own buffer and writes only its own slice of scores, so the tasks need
        // no lock.
        std::vector<AspectValues> n(chunk_rows);
        for (std::size_t b = begin; b < end; b += chunk_rows) {
            const std::size_t e = std::min(end, b + chunk_rows);
            for (std::size_t c = 0; c < 4; ++c)
                benchmark.columns[c].visit([&](auto values) {
                    for (std::size_t i = b; i < e; ++i)
                        n[i - b][c] = nm.normalise(c, static_cast<double>(values[i]));
                });
            for (std::size_t i = b; i < e; ++i) scores[i] = nm.weigh(n[i - b]);
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, and sort_in_parts divides by
    // this number.
    const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    if (pool && rows >= 4 * chunk_rows)
        parallel_ranges(*pool, rows, threads, score_range);
    else
        score_range(0, 0, rows);
    // NaN would break the ordering std::sort needs. What remains must be as many scores as the
    // neighbourhood's numbers, since label bounds its positions by that count.
    std::erase_if(scores, [](double s) { return std::isnan(s); });
    if (pool && scores.size() >= 4 * chunk_rows)
        sort_in_parts(scores, *pool, threads);
    else
        std::sort(scores.begin(), scores.end());
    return scores;
}

// The value at position k of the sorted scores joined by the sorted user scores, each user
// score taking the place before the scores equal to it.
double joined_at(std::span<const double> sorted, std::span<const double> users, std::size_t k) {
    // With users ascending, user i lands at i plus the benchmark scores below it. For sorted 1, 2,
    // 2, 3 and one user score 2, that place is 1; position 2 then has one user before it and reads
    // sorted[1]. k must be below both sizes together; with sorted empty, k hits a user.
    std::size_t before = 0;
    for (std::size_t i = 0; i < users.size(); ++i) {
        const std::size_t at =
            i + static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), users[i]) -
                                         sorted.begin());
        if (at == k) return users[i];
        before += at < k;
    }
    return sorted[k - before];
}

using Counts = EdgeNeighbourhood::Count;

}  // namespace

struct ScorePopulation::State {
    State(const scoring::BenchmarkTable& table, const Normaliser& normaliser, WorkerPool* workers)
        : benchmark(table), nm(normaliser), pool(workers) {}

    // The table is held by reference and the pool by pointer, so both must outlive the population;
    // the pool may be null.
    const scoring::BenchmarkTable& benchmark;
    const Normaliser nm;
    WorkerPool* const pool;
    std::shared_ptr<const EdgeNeighbourhood> hood;

    // The five-bin edges only when six bins fail, which ties on the edges alone call for.
    std::once_flag five_bins_once;
    std::shared_ptr<const EdgeNeighbourhood> five_bins_hood;

    const EdgeNeighbourhood& with_five_bins() {
        // The neighbourhood may already cover five bins. Otherwise one caller searches while
        // others wait; if the search throws, the flag stays unset and the next caller tries again.
        if (hood->five_bins) return *hood;
        std::call_once(five_bins_once, [&] {
            ScoringOptions options;
            options.pool = pool;
            five_bins_hood = std::make_shared<const EdgeNeighbourhood>(
                find_edge_neighbourhood(benchmark, nm, options, true));
        });
        return *five_bins_hood;
    }

    std::mutex counts_mutex;
    std::vector<Counts> counts;  // ascending score, numbers only

    std::once_flag sorted_once;
    std::vector<double> sorted;
    std::atomic<bool> sorted_made{false};

    const std::vector<double>& all_sorted() {
        std::call_once(sorted_once, [&] {
            sorted = sorted_scores(benchmark, nm, pool);
            // Set only once sorted is filled, because count reads sorted on the strength of this
            // flag without going through call_once.
            sorted_made = true;
        });
        return sorted;
    }

    std::optional<Counts> counted(double s) {
        // Returns a copy, as a later insert may move the elements. NaN is not found, since it
        // equals nothing.
        std::lock_guard lock(counts_mutex);
        const auto it = std::lower_bound(counts.begin(), counts.end(), s,
                                         [](const Counts& c, double v) { return c.score < v; });
        if (it == counts.end() || it->score != s) return std::nullopt;
        return *it;
    }

    // One pass over the table counting the scores below and equal to each of `scores`.
    void count(std::span<const double> scores) {
        // Known scores and NaN drop out first, so repeating a call costs no pass.
        std::vector<double> wanted;
        for (const double s : scores)
            if (!std::isnan(s) && !counted(s)) wanted.push_back(s);
        if (wanted.empty()) return;
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::vector<Counts> found;
        // With the sorted copy at hand, binary search replaces the pass: in 1, 2, 2, 3 the score 2
        // has 1 below and 2 equal.
        if (sorted_made) {
            for (const double s : wanted) {
                const auto [a, b] = std::equal_range(sorted.begin(), sorted.end(), s);
                found.push_back({s, static_cast<std::uint64_t>(a - sorted.begin()),
                                 static_cast<std::uint64_t>(b - a)});
            }
        } else {
            // A pool is started here only when none was given, and it lives until this branch
            // ends.
            std::optional<WorkerPool> own_pool;
            WorkerPool& threads_of = pool ? *pool : own_pool.emplace();
            const unsigned threads = detail::pass_threads(benchmark.rows(), ScoringOptions{});
            std::vector<std::unique_ptr<detail::Region>> no_regions;
            const detail::Tally tally =
                detail::tally_pass(threads_of, threads, benchmark, nm, no_regions, {}, wanted);
            for (std::size_t i = 0; i < wanted.size(); ++i)
                found.push_back({wanted[i], tally.user_less[i], tally.user_equal[i]});
        }
        // The lock is not held during the pass, so another thread may have added the same score
        // meanwhile. The check keeps one entry per score, and inserting in place keeps the order
        // that counted searches by.
        std::lock_guard lock(counts_mutex);
        for (const Counts& c : found) {
            const auto it = std::lower_bound(counts.begin(), counts.end(), c.score,
                                             [](const Counts& k, double v) { return k.score < v; });
            if (it == counts.end() || it->score != c.score) counts.insert(it, c);
        }
    }

    // s must be a number: count skips NaN, which would leave the last lookup empty when it is
    // dereferenced.
    Counts counts_of(double s) {
        if (const auto c = counted(s)) return *c;
        const double one[] = {s};
        count(one);
        return *counted(s);
    }
};

ScorePopulation::ScorePopulation(const scoring::BenchmarkTable& benchmark, const Normaliser& nm,
                                 WorkerPool* pool, std::span<const double> counted)
    : state_(std::make_unique<State>(benchmark, nm, pool)) {
    ScoringOptions options;
    options.pool = pool;
    // The counts come with the first pass of the selection.
    state_->hood = std::make_shared<const EdgeNeighbourhood>(
        find_edge_neighbourhood(benchmark, state_->nm, options, false, counted));
    state_->counts = state_->hood->counts;
}

ScorePopulation::ScorePopulation(const scoring::BenchmarkTable& benchmark, const Normaliser& nm,
                                 WorkerPool* pool, std::shared_ptr<const EdgeNeighbourhood> hood,
                                 std::span<const double> counted)
    : state_(std::make_unique<State>(benchmark, nm, pool)) {
    if (!hood) throw std::logic_error("a population needs a neighbourhood of its edges");
    state_->hood = std::move(hood);
    state_->counts = state_->hood->counts;
    // The given neighbourhood must belong to this table and nm, but may have been found for other
    // scores; a pass runs only if it lacks some of these.
    state_->count(counted);
}

ScorePopulation::~ScorePopulation() = default;
ScorePopulation::ScorePopulation(ScorePopulation&&) noexcept = default;

std::size_t ScorePopulation::size() const { return state_->hood->numbers; }

std::size_t ScorePopulation::count_below(double s) const {
    // A score not counted before costs a pass of its own until the sorted copy exists, so handing
    // several scores to count first saves passes.
    return std::isnan(s) ? 0 : state_->counts_of(s).below;
}

std::size_t ScorePopulation::count_equal(double s) const {
    return std::isnan(s) ? 0 : state_->counts_of(s).equal;
}

void ScorePopulation::count(std::span<const double> scores) const { state_->count(scores); }

bool ScorePopulation::sorted_all() const { return state_->sorted_made; }

ScorePopulation::Labelling ScorePopulation::label(std::span<const double> user_scores) const {
    std::vector<double> users;
    for (const double s : user_scores)
        if (!std::isnan(s)) users.push_back(s);
    std::sort(users.begin(), users.end());
    const std::uint64_t n = state_->hood->numbers;
    // User and benchmark numbers form one joined population of m scores, and the edges are read at
    // positions within it.
    const std::size_t m = n + users.size();
    if (m < 2) fail_labelling();
    // The kept ranks hold every value the edges read, but for more user scores than they
    // were kept for.
    const bool near_edges = n == 0 || users.size() <= EdgeNeighbourhood::max_user_rows;
    const std::span<const double> all =
        near_edges ? std::span<const double>() : std::span<const double>(state_->all_sorted());
    // hood is read only when near_edges holds and n > 0. With n = 0, all is empty and joined_at
    // picks from the users alone.
    const auto y_from = [&](const EdgeNeighbourhood* hood) {
        return [&, hood](std::size_t k) {
            return near_edges && n > 0 ? hood->joined_at(k, users) : joined_at(all, users, k);
        };
    };

    Labelling out;
    std::optional<std::vector<double>> edges = bin_edges(6, m, y_from(state_->hood.get()));
    out.attempt = LabelAttempt::six_bins;
    if (!edges) {
        // Outside the near-edge case y_from does not read this pointer, so no five-bin search is
        // started for it.
        const EdgeNeighbourhood* hood =
            near_edges && n > 0 ? &state_->with_five_bins() : state_->hood.get();
        edges = bin_edges(5, m, y_from(hood));
        out.attempt = LabelAttempt::five_bins;
    }
    out.bins.resize(user_scores.size());
    if (edges) {
        for (std::size_t u = 0; u < user_scores.size(); ++u)
            out.bins[u] = bin_of(user_scores[u], *edges);
        out.edges = std::move(*edges);
        return out;
    }
    // With neither six nor five bins possible, the ranks 1 to m stand in for the scores; unlike
    // scores, they have no ties.
    out.attempt = LabelAttempt::ranks;
    const auto rank_edges =
        bin_edges(6, m, [](std::size_t i) { return static_cast<double>(i + 1); });
    if (!rank_edges) fail_labelling();
    // Scores counted before (the explanation's own) need no sort; any other does.
    const bool all_counted = std::all_of(users.begin(), users.end(),
                                         [&](double s) { return state_->counted(s).has_value(); });
    // Entries of counts are added but not removed, so scores found by the check above are still
    // there at this lookup.
    const auto at_or_below = [&](double s) -> std::uint64_t {
        if (all_counted) {
            const Counts c = *state_->counted(s);
            return c.below + c.equal;
        }
        const std::vector<double>& sorted = state_->all_sorted();
        return static_cast<std::uint64_t>(std::upper_bound(sorted.begin(), sorted.end(), s) -
                                          sorted.begin());
    };
    for (std::size_t u = 0; u < user_scores.size(); ++u) {
        const double s = user_scores[u];
        // A NaN keeps the bin that resize gave it.
        if (std::isnan(s)) continue;
        // Ties go to benchmark rows first, then to users in input order, so each user gets a
        // distinct rank. Among benchmark scores 1, 2, 2, 3, two user scores of 2 get ranks 1 + 3 =
        // 4 and 1 + 3 + 1 = 5.
        std::uint64_t rank = 1 + at_or_below(s);
        for (std::size_t v = 0; v < user_scores.size(); ++v) {
            if (v == u || std::isnan(user_scores[v])) continue;
            rank += user_scores[v] < s || (v < u && user_scores[v] == s);
        }
        out.bins[u] = bin_of(static_cast<double>(rank), *rank_edges);
    }
    out.edges = *rank_edges;
    return out;
}

namespace {

// From the neighbourhood the score computation found for nm, else from a selection of its
// own, which the label stability then finds.
ScorePopulation make_population(const scoring::BenchmarkTable& benchmark, const Normaliser& nm,
                                WorkerPool* pool, std::span<const double> counted,
                                LabelEdgeCache* edges) {
    if (!edges) return ScorePopulation(benchmark, nm, pool, counted);
    ScoringOptions options;
    options.pool = pool;
    auto hood = edges->get(benchmark, nm, [&] {
        return find_edge_neighbourhood(benchmark, nm, options, false, counted);
    });
    // counted is passed again because a neighbourhood kept from an earlier call may lack these
    // scores.
    return ScorePopulation(benchmark, nm, pool, std::move(hood), counted);
}

}  // namespace

struct PopulationCache::Entry {
    // The table is recognised by its address, so it must stay in place and unchanged while an
    // entry refers to it.
    const scoring::BenchmarkTable* benchmark;
    Normaliser nm;
    ScorePopulation population;
};

std::shared_ptr<const ScorePopulation> PopulationCache::get(
    const scoring::BenchmarkTable& benchmark, const Normaliser& nm, WorkerPool* pool,
    std::span<const double> counted, LabelEdgeCache* edges) {
    constexpr std::size_t kept = 4;
    const auto population_of = [](const std::shared_ptr<const Entry>& e) {
        // The returned pointer shares ownership of the whole entry, so a population stays alive
        // for its holders after the cache drops it.
        return std::shared_ptr<const ScorePopulation>(e, &e->population);
    };
    std::shared_ptr<const ScorePopulation> found;
    {
        // Held while selecting, so that threads asking for one normalisation select it once.
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if ((*it)->benchmark == &benchmark && detail::same_normalisation((*it)->nm, nm)) {
                // Moves the hit to the front and keeps the order of the rest: A, B, C, D with a
                // hit on C becomes C, A, B, D. The back is therefore the least recently used
                // entry, the one dropped when a fifth is needed.
                std::rotate(entries_.begin(), it, it + 1);
                found = population_of(entries_.front());
                break;
            }
        if (!found) {
            if (entries_.size() == kept) entries_.pop_back();
            entries_.insert(
                entries_.begin(),
                std::make_shared<const Entry>(
                    Entry{&benchmark, nm, make_population(benchmark, nm, pool, counted, edges)}));
            return population_of(entries_.front());
        }
    }
    // Done after the cache's mutex is released, so a pass for new scores does not hold up other
    // lookups. A new population needs no such call, having counted them when it was made.
    found->count(counted);
    return found;
}

}  // namespace slik::assessment

// The benchmark population of the explanation against the full sort it replaces: on small
// tables that tie at an edge, tie across edges, hold scores that are not numbers or scores
// that are all equal, and with user scores that move the edges' ranks, every labelling, count
// and size must be the one the sorted scores give.

#include "assessment/score_population.hpp"

#include "assessment/benchmark_blocks.hpp"
#include "assessment/label_edge_cache.hpp"
#include "common/errors.hpp"
#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace slik::assessment {
namespace {

using scoring::BenchmarkTable;

const double nan_score = std::numeric_limits<double>::quiet_NaN();

// Column 0 as given; the others follow it (so that every weight matters), and a NaN in
// column 2 where `nan` says.
BenchmarkTable table_of(const std::vector<double>& x, const std::function<bool(std::size_t)>& nan) {
    std::array<std::vector<double>, 4> cols;
    for (std::size_t i = 0; i < x.size(); ++i) {
        cols[0].push_back(x[i]);
        cols[1].push_back(-0.5 * x[i]);
        cols[2].push_back(nan && nan(i) ? nan_score : 0.25 * x[i]);
        cols[3].push_back(x[i] * x[i] * 0.001);
    }
    BenchmarkTable t;
    for (std::size_t c = 0; c < 4; ++c) t.columns[c] = scoring::AspectColumn(cols[c]);
    scoring::compute_extremes(t);
    return t;
}

std::vector<double> sorted_reference(const BenchmarkTable& t, const detail::Normaliser& nm) {
    std::vector<double> s;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        AspectValues n;
        for (std::size_t c = 0; c < 4; ++c) n[c] = nm.normalise(c, t.columns[c][i]);
        const double score = nm.weigh(n);
        if (!std::isnan(score)) s.push_back(score);
    }
    std::sort(s.begin(), s.end());
    return s;
}

// The labelling from every score sorted: the union of benchmark and user scores sorted, six
// bins, else five, else six bins of the ranks.
ScorePopulation::Labelling reference_label(const std::vector<double>& sorted,
                                           const std::vector<double>& user) {
    std::vector<double> joined = sorted;
    for (const double s : user)
        if (!std::isnan(s)) joined.push_back(s);
    std::sort(joined.begin(), joined.end());
    if (joined.size() < 2) throw ValueError("te weinig scores");
    const auto y = [&](std::size_t k) { return joined.at(k); };
    ScorePopulation::Labelling out;
    out.bins.resize(user.size());
    for (const auto& [attempt, k] : {std::pair{LabelAttempt::six_bins, std::size_t{6}},
                                     std::pair{LabelAttempt::five_bins, std::size_t{5}}})
        if (auto edges = bin_edges(k, joined.size(), y)) {
            out.attempt = attempt;
            for (std::size_t u = 0; u < user.size(); ++u) out.bins[u] = bin_of(user[u], *edges);
            out.edges = *edges;
            return out;
        }
    out.attempt = LabelAttempt::ranks;
    out.edges = *bin_edges(6, joined.size(), [](std::size_t i) { return i + 1.0; });
    for (std::size_t u = 0; u < user.size(); ++u) {
        if (std::isnan(user[u])) continue;
        double rank =
            1.0 + static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), user[u]) -
                                      sorted.begin());
        for (std::size_t v = 0; v < user.size(); ++v)
            if (v != u && !std::isnan(user[v]))
                rank += user[v] < user[u] || (v < u && user[v] == user[u]);
        out.bins[u] = bin_of(rank, out.edges);
    }
    return out;
}

struct Table {
    std::string name;
    std::vector<double> x;
    std::function<bool(std::size_t)> nan;
    AspectValues weights;
    LabelAttempt attempt;  // of the benchmark scores with five user scores at its quantiles
};

std::vector<double> values(std::size_t n, const std::function<double(std::size_t)>& f) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(f(i));
    return v;
}

std::vector<Table> tables() {
    const AspectValues spread{0.4, 0.2, 0.2, 0.2};
    const AspectValues first_only{1.0, 0.0, 0.0, 0.0};
    return {
        {"distinct",
         values(600, [](std::size_t i) { return (i * 7919) % 1009 * 1.0; }),
         {},
         spread,
         LabelAttempt::six_bins},
        // Ranks 80..120 share one value, across the first six-bin edge (rank 99.8).
        {"tie_at_an_edge",
         values(600, [](std::size_t i) { return i >= 80 && i <= 120 ? 100.0 : i * 1.0; }),
         {},
         first_only,
         LabelAttempt::six_bins},
        // One value from 45 % to 70 %: two six-bin edges equal, one five-bin edge inside.
        {"tie_across_two_edges",
         values(600, [](std::size_t i) { return i >= 270 && i <= 420 ? 300.0 : i * 1.0; }),
         {},
         first_only,
         LabelAttempt::five_bins},
        {"three_quarters_equal",
         values(400, [](std::size_t i) { return i % 4 ? 3.0 : (i * 7919) % 997 * 1.0; }),
         {},
         spread,
         LabelAttempt::ranks},
        {"not_numbers", values(700, [](std::size_t i) { return (i * 37) % 701 * 0.5; }),
         [](std::size_t i) { return i % 7 == 3; }, spread, LabelAttempt::six_bins},
        {"all_equal",
         values(300, [](std::size_t) { return 2.0; }),
         {},
         spread,
         LabelAttempt::ranks},
        {"three_rows", {1.0, 2.0, 4.0}, {}, spread, LabelAttempt::ranks},
        // Large enough that the selection samples and examines only regions of the scores.
        {"many_rows_with_ties",
         values(120000,
                [](std::size_t i) {
                    const double v = static_cast<double>((i * 2654435761u) % 40000);
                    return v >= 6000 && v < 7400 ? 6500.0 : v;
                }),
         {},
         spread,
         LabelAttempt::six_bins},
    };
}

TEST(ScorePopulation, AnswersAsTheFullSortOnEveryTable) {
    WorkerPool pool;
    for (const Table& tc : tables()) {
        SCOPED_TRACE(tc.name);
        const BenchmarkTable t = table_of(tc.x, tc.nan);
        const detail::Normaliser nm = detail::make_normaliser(t, {}, tc.weights);
        const std::vector<double> sorted = sorted_reference(t, nm);
        ASSERT_FALSE(sorted.empty());
        const auto q = [&](double f) {
            return sorted[static_cast<std::size_t>(f * static_cast<double>(sorted.size() - 1))];
        };
        const double lo = sorted.front(), hi = sorted.back();
        const double mid = q(0.5), tie = q(0.18);
        const double next_up = std::nextafter(q(1.0 / 6), 2.0);

        // The explanation's own scores, counted when the population is made: by a selection
        // of its own, or from the scores near the six-bin edges a score computation kept.
        const std::vector<double> own = {q(1.0 / 6), q(0.4), mid, q(0.75), q(0.95)};
        ScoringOptions options;
        options.pool = &pool;
        const auto kept = std::make_shared<const EdgeNeighbourhood>(
            find_edge_neighbourhood(t, nm, options, false, std::vector<double>{q(0.4), q(0.95)}));
        for (const bool from_kept : {false, true}) {
            SCOPED_TRACE(from_kept ? "from kept neighbourhood" : "own selection");
            const ScorePopulation pop = from_kept ? ScorePopulation(t, nm, &pool, kept, own)
                                                  : ScorePopulation(t, nm, &pool, own);
            EXPECT_EQ(pop.size(), sorted.size());
            // Its own scores are labelled without a sort in every attempt.
            EXPECT_EQ(pop.label(own).attempt, tc.attempt);
            EXPECT_FALSE(pop.sorted_all());

            const std::vector<std::vector<double>> user_sets = {
                own,
                {},
                {mid},
                {nan_score, q(0.3), nan_score, next_up, hi},
                // Below and above every benchmark score: each edge's rank moves.
                {lo - 1.0, lo - 0.5, lo - 0.25, lo - 2.0, lo - 3.0},
                {hi + 1.0, hi + 2.0, hi + 0.5, hi + 3.0, hi + 4.0},
                {lo - 1.0, lo - 2.0, hi + 1.0, hi + 2.0, hi + 3.0},
                {tie, tie, tie, tie, tie},
                {q(1.0 / 6), q(2.0 / 6), q(3.0 / 6), q(4.0 / 6), q(5.0 / 6)},
                {q(0.2), q(0.4), q(0.6), q(0.8), nan_score},
                {nan_score, nan_score, nan_score, nan_score, nan_score},
            };
            for (std::size_t set = 0; set < user_sets.size(); ++set) {
                SCOPED_TRACE("user set " + std::to_string(set));
                const std::vector<double>& user = user_sets[set];
                const auto expected = reference_label(sorted, user);
                const auto got = pop.label(user);
                EXPECT_EQ(got.attempt, expected.attempt);
                EXPECT_EQ(got.edges, expected.edges);
                EXPECT_EQ(got.bins, expected.bins);
            }
            // The kept ranks answered; only the ranks attempt for scores not counted sorts.
            EXPECT_EQ(pop.sorted_all(), tc.attempt == LabelAttempt::ranks);

            // More user scores than the edges were kept for: every score sorted.
            const std::vector<double> six = {lo, mid, hi, tie, q(0.3), hi + 1.0};
            const auto expected = reference_label(sorted, six);
            const auto got = pop.label(six);
            EXPECT_EQ(got.attempt, expected.attempt);
            EXPECT_EQ(got.edges, expected.edges);
            EXPECT_EQ(got.bins, expected.bins);

            std::vector<double> probes = own;
            for (const double f : {0.0, 0.1, 0.18, 1.0 / 3, 0.6, 1.0}) probes.push_back(q(f));
            for (const double s : {lo - 1.0, hi + 1.0, next_up, std::nextafter(mid, -1.0)})
                probes.push_back(s);
            for (const double s : probes) {
                SCOPED_TRACE(s);
                const auto [a, b] = std::equal_range(sorted.begin(), sorted.end(), s);
                EXPECT_EQ(pop.count_below(s), static_cast<std::size_t>(a - sorted.begin()));
                EXPECT_EQ(pop.count_equal(s), static_cast<std::size_t>(b - a));
            }
            EXPECT_EQ(pop.count_below(nan_score), 0u);
            EXPECT_EQ(pop.count_equal(nan_score), 0u);
        }
    }
}

TEST(ScorePopulation, TooFewScoresFailAsTheScoring) {
    // One benchmark score and no user score, or none at all: nothing to bin.
    for (const std::vector<double>& x : {std::vector<double>{5.0}, std::vector<double>{}}) {
        const BenchmarkTable t = table_of(x, {});
        const detail::Normaliser nm = detail::make_normaliser(t, {}, {0.25, 0.25, 0.25, 0.25});
        const ScorePopulation pop(t, nm, nullptr);
        EXPECT_THROW(pop.label(std::vector<double>{}), ValueError);
        EXPECT_THROW(pop.label(std::vector<double>{nan_score}), ValueError);
        EXPECT_EQ(pop.size(), x.size());
    }
    // Without benchmark scores the user scores alone are binned.
    const BenchmarkTable empty = table_of({}, {});
    const detail::Normaliser nm = detail::make_normaliser(empty, {}, {0.25, 0.25, 0.25, 0.25});
    const ScorePopulation pop(empty, nm, nullptr);
    const std::vector<double> user = {0.1, 0.5, 0.2, 0.9, 0.7};
    const auto expected = reference_label({}, user);
    EXPECT_EQ(pop.label(user).bins, expected.bins);
    EXPECT_EQ(pop.label(user).edges, expected.edges);
}

// A population kept for one normalisation serves explanations whose scores differ: the
// counts of the later scores are made when they are asked for.
TEST(PopulationCache, CountsTheScoresOfEachCaller) {
    const BenchmarkTable t =
        table_of(values(900, [](std::size_t i) { return (i * 31) % 450 * 1.0; }), {});
    const detail::Normaliser nm = detail::make_normaliser(t, {}, {0.3, 0.3, 0.2, 0.2});
    const std::vector<double> sorted = sorted_reference(t, nm);
    PopulationCache cache;
    const auto first = cache.get(t, nm, nullptr, std::vector<double>{sorted[10]});
    const auto second = cache.get(t, nm, nullptr, std::vector<double>{sorted[500], sorted[899]});
    EXPECT_EQ(first.get(), second.get());
    for (const std::size_t r : {10u, 500u, 899u}) {
        const auto [a, b] = std::equal_range(sorted.begin(), sorted.end(), sorted[r]);
        EXPECT_EQ(second->count_below(sorted[r]), static_cast<std::size_t>(a - sorted.begin()));
        EXPECT_EQ(second->count_equal(sorted[r]), static_cast<std::size_t>(b - a));
    }
    EXPECT_FALSE(second->sorted_all());

    // Threads of a batch share the cache: each counts its own score, and labels more user
    // scores than the edges were kept for, which sorts once for all.
    const auto score_of = [&](std::size_t k) { return sorted[100 + 200 * k] + 0.5; };
    const auto users_of = [&](std::size_t k) {
        return std::vector<double>{score_of(k), sorted[0], sorted[450], 0.5, 0.25, 0.75};
    };
    std::vector<std::size_t> below(4);
    std::vector<ScorePopulation::Labelling> labelled(4);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            const auto pop = cache.get(t, nm, nullptr, std::vector<double>{score_of(k)});
            below[k] = pop->count_below(score_of(k));
            labelled[k] = pop->label(users_of(k));
        });
    for (std::thread& th : threads) th.join();
    for (std::size_t k = 0; k < 4; ++k) {
        const auto expected = reference_label(sorted, users_of(k));
        EXPECT_EQ(below[k], static_cast<std::size_t>(
                                std::lower_bound(sorted.begin(), sorted.end(), score_of(k)) -
                                sorted.begin()));
        EXPECT_EQ(labelled[k].bins, expected.bins);
        EXPECT_EQ(labelled[k].edges, expected.edges);
    }
}

}  // namespace
}  // namespace slik::assessment

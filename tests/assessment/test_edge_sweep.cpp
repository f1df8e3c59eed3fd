// Many normalisations swept at once must give each the neighbourhood its own selection finds:
// the same count of numbers, the same score at every kept rank and the same counts, on tables
// large enough to be sampled, with scores that are not numbers, with few distinct values and
// with half the rows on one value; and batches scored on many threads at once, each against a
// normalisation of its own, must get the labels of the straightforward path.

#include "assessment/edge_sweep.hpp"

#include "assessment/benchmark_scoring.hpp"
#include "assessment/label_edge_cache.hpp"
#include "common/worker_pool.hpp"
#include "tests/assessment/reference_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace slik::assessment {
namespace {

using scoring::BenchmarkTable;

struct TableCase {
    const char* name;
    int distinct;      // 0: continuous values
    double tie_share;  // rows on one value
    double nan_share;  // rows whose volumes are not a number
    bool single;
};

BenchmarkTable table_of(const TableCase& c, std::size_t rows, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> uni(0.0, 100.0);
    std::uniform_int_distribution<int> pick(0, std::max(c.distinct - 1, 0));
    std::bernoulli_distribution tied(c.tie_share), missing(c.nan_share);
    std::array<std::vector<double>, 4> cols;
    for (std::size_t i = 0; i < rows; ++i) {
        const double x = tied(rng) ? 25.0 : c.distinct ? 10.0 * pick(rng) : uni(rng);
        const double y = c.distinct ? 3.0 * pick(rng) : uni(rng);
        const auto stored = [&](double v) { return c.single ? static_cast<float>(v) : v; };
        cols[0].push_back(stored(x));
        cols[1].push_back(stored(0.5 * y + 0.1 * x));
        cols[2].push_back(missing(rng) ? std::nan("") : stored(y * y / 50.0));
        cols[3].push_back(stored(x - y));
    }
    BenchmarkTable t;
    for (std::size_t c2 = 0; c2 < 4; ++c2) {
        if (c.single) {
            std::vector<float> f(cols[c2].begin(), cols[c2].end());
            t.columns[c2] = scoring::AspectColumn(f);
        } else {
            t.columns[c2] = scoring::AspectColumn(cols[c2]);
        }
    }
    scoring::compute_extremes(t);
    return t;
}

// Normalisations of batches beyond the table's ranges, under several weightings.
std::vector<EdgeRequest> requests_for(const BenchmarkTable& t, std::mt19937_64& rng) {
    const AspectValues weightings[] = {
        {0.25, 0.25, 0.25, 0.25}, {1, 0, 0, 0}, {0.4, 0.3, 0.2, 0.1}, {0, 0, 1, 0}};
    std::uniform_real_distribution<double> beyond(100.0, 400.0), inside(0.0, 100.0);
    std::vector<EdgeRequest> out;
    for (int i = 0; i < 24; ++i) {
        std::vector<AspectValues> user(5);
        for (auto& row : user) row = {inside(rng), inside(rng), inside(rng), inside(rng)};
        user[static_cast<std::size_t>(i % 5)][static_cast<std::size_t>(i % 4)] =
            i % 2 ? beyond(rng) : -beyond(rng);
        const detail::Normaliser nm =
            detail::make_normaliser(t, user, weightings[static_cast<std::size_t>(i % 4)]);
        std::vector<double> counted;
        for (const auto& row : user) counted.push_back(nm.score(row));
        out.push_back({nm, counted});
    }
    return out;
}

void expect_same(const EdgeNeighbourhood& swept, const EdgeNeighbourhood& own,
                 const std::string& what) {
    EXPECT_EQ(swept.numbers, own.numbers) << what;
    ASSERT_EQ(swept.by_rank.size(), own.by_rank.size()) << what;
    for (std::size_t i = 0; i < own.by_rank.size(); ++i) {
        EXPECT_EQ(swept.by_rank[i].first, own.by_rank[i].first) << what;
        EXPECT_EQ(swept.by_rank[i].second, own.by_rank[i].second)
            << what << " rank " << own.by_rank[i].first;
    }
    ASSERT_EQ(swept.counts.size(), own.counts.size()) << what;
    for (std::size_t i = 0; i < own.counts.size(); ++i) {
        EXPECT_EQ(swept.counts[i].score, own.counts[i].score) << what;
        EXPECT_EQ(swept.counts[i].below, own.counts[i].below) << what;
        EXPECT_EQ(swept.counts[i].equal, own.counts[i].equal) << what;
    }
}

const TableCase table_cases[] = {
    {"continuous", 0, 0.0, 0.0, false},
    {"continuous, float", 0, 0.0, 0.0, true},
    {"volumes partly not a number", 0, 0.0, 0.3, false},
    {"few distinct values", 7, 0.0, 0.0, false},
    {"half on one value", 0, 0.5, 0.0, false},
};

TEST(EdgeSweep, EachNormalisationGetsTheNeighbourhoodItsOwnSelectionFinds) {
    WorkerPool pool;
    std::mt19937_64 rng(11);
    const ScoringOptions options{.threads = 4, .min_rows_per_thread = 512, .pool = &pool};
    // Larger than the sample, so that the brackets come from sampled rows: every case where
    // one pass keeps the scores between the brackets, and one so large that the brackets hold
    // too many to keep and a second pass narrows them first.
    std::vector<std::pair<TableCase, std::size_t>> tables;
    for (const TableCase& c : table_cases) tables.emplace_back(c, 150'000);
    tables.emplace_back(TableCase{"continuous, two passes", 0, 0.0, 0.0, false}, 2'500'000);
    for (const auto& [c, rows] : tables) {
        const BenchmarkTable t = table_of(c, rows, rng);
        const std::vector<EdgeRequest> requests = requests_for(t, rng);
        const auto swept = sweep_edge_neighbourhoods(t, requests, pool, options);
        ASSERT_EQ(swept.size(), requests.size());
        std::size_t found = 0;
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const std::string what = std::string(c.name) + ", request " + std::to_string(k);
            if (!swept[k]) continue;
            ++found;
            expect_same(
                *swept[k],
                find_edge_neighbourhood(t, requests[k].nm, options, false, requests[k].counted),
                what);
        }
        // Without ties on the edges the sample places every edge.
        if (c.tie_share == 0.0 && c.distinct == 0) {
            EXPECT_EQ(found, requests.size()) << c.name;
        }
    }
}

TEST(EdgeSweep, SmallTablesAndTablesWithoutNumbers) {
    WorkerPool pool;
    std::mt19937_64 rng(5);
    const ScoringOptions options{.threads = 3, .min_rows_per_thread = 16, .pool = &pool};
    for (const std::size_t rows : {std::size_t{0}, std::size_t{10}, std::size_t{100}}) {
        const BenchmarkTable t = table_of(table_cases[0], rows, rng);
        const std::vector<EdgeRequest> requests = requests_for(t, rng);
        const auto swept = sweep_edge_neighbourhoods(t, requests, pool, options);
        for (std::size_t k = 0; k < requests.size(); ++k)
            if (swept[k])
                expect_same(
                    *swept[k],
                    find_edge_neighbourhood(t, requests[k].nm, options, false, requests[k].counted),
                    std::to_string(rows) + " rows, request " + std::to_string(k));
    }
    // All weights 0: no score is a number, and nothing is swept.
    const BenchmarkTable t = table_of(table_cases[0], 1000, rng);
    const auto none = sweep_edge_neighbourhoods(
        t, std::vector<EdgeRequest>{{detail::make_normaliser(t, {}, {0, 0, 0, 0}), {}}}, pool,
        options);
    EXPECT_FALSE(none[0]);
}

// Batches scored on many threads at once, each beyond the ranges with a normalisation of its
// own, share sweeps through the cache; every label is the straightforward path's.
TEST(EdgeSweep, BatchesScoredAtOnceGetTheLabelsOfTheSimplePath) {
    WorkerPool pool;
    std::mt19937_64 rng(3);
    for (const TableCase& c : table_cases) {
        const BenchmarkTable t = table_of(c, 30'000, rng);
        LabelEdgeCache cache;
        const ScoringOptions options{
            .threads = 4, .min_rows_per_thread = 512, .pool = &pool, .edge_cache = &cache};
        constexpr int batches = 48;
        std::vector<std::vector<AspectValues>> users(batches);
        std::uniform_real_distribution<double> beyond(100.0, 400.0), inside(0.0, 100.0);
        for (int b = 0; b < batches; ++b) {
            users[b].resize(5);
            for (auto& row : users[b]) row = {inside(rng), inside(rng), inside(rng), inside(rng)};
            // Every third batch stays inside: those share the table's own normalisation.
            if (b % 3) users[b][static_cast<std::size_t>(b % 5)][0] = beyond(rng);
        }
        const AspectValues w{0.4, 0.3, 0.2, 0.1};
        std::vector<ScoringResult> results(batches);
        std::vector<std::thread> threads;
        for (int th = 0; th < 8; ++th)
            threads.emplace_back([&, th] {
                for (int b = th; b < batches; b += 8)
                    results[b] = score_against_benchmark(t, users[b], w, options);
            });
        for (auto& th : threads) th.join();
        for (int b = 0; b < batches; ++b) {
            const auto ref = test::reference_scores(t, users[b], w);
            for (std::size_t u = 0; u < 5; ++u) {
                EXPECT_EQ(results[b].rows[u].label, ref.label[u])
                    << c.name << ", batch " << b << ", row " << u;
                EXPECT_EQ(results[b].rows[u].score, ref.score[u]) << c.name << ", batch " << b;
            }
        }
    }
}

}  // namespace
}  // namespace slik::assessment

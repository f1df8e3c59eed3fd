/*
 * Tests the scoring of user rows against a large benchmark table by running a plain reference
 * computation next to it and demanding identical bits. Tables are generated with chosen ties, NaN
 * shares and column precisions, because these decide which of three labelling attempts succeeds:
 * six bins, five bins or ranks. Thread counts, sampling sizes, a shared worker pool and a cache of
 * scores near the label edges may change the route but not the outcome. Small tables with
 * hand-made values pin down the normalisation and the cases that have to throw.
 */
#include "assessment/benchmark_scoring.hpp"

#include "assessment/label_edge_cache.hpp"

#include "common/errors.hpp"
#include "common/worker_pool.hpp"
#include "reference_scoring.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

namespace slik::assessment {
namespace {

using scoring::AspectColumn;
using scoring::BenchmarkTable;

// With single set, the values are narrowed to float before they are stored, so they can differ
// slightly from cols. The extremes are computed last because they depend on the finished columns.
BenchmarkTable make_table(const std::array<std::vector<double>, 4>& cols, bool single) {
    BenchmarkTable t;
    for (std::size_t c = 0; c < 4; ++c) {
        if (single)
            t.columns[c] = AspectColumn(std::vector<float>(cols[c].begin(), cols[c].end()));
        else
            t.columns[c] = AspectColumn(cols[c]);
    }
    scoring::compute_extremes(t);
    return t;
}

// Stricter than ==, which treats 0.0 and -0.0 as equal although their bits differ. NaN is the one
// exception: any two NaNs match, whatever their payload.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Numbers the attempts in the order in which they are tried, which is also how the reference
// counts them.
int attempt_number(LabelAttempt a) {
    return a == LabelAttempt::six_bins ? 0 : a == LabelAttempt::five_bins ? 1 : 2;
}

// Runs both paths and compares every user-row output bit for bit. Returns the attempt.
int expect_same(const BenchmarkTable& t, const std::vector<AspectValues>& user,
                const AspectValues& w, const ScoringOptions& options, const std::string& what) {
    const auto ref = test::reference_scores(t, user, w);
    // A negative attempt means the reference found no way to label the rows. The tested path must
    // then throw, and -1 tells the caller that there is no attempt to count.
    if (ref.attempt < 0) {
        EXPECT_THROW(score_against_benchmark(t, user, w, options), ValueError) << what;
        return -1;
    }
    const ScoringResult got = score_against_benchmark(t, user, w, options);
    EXPECT_EQ(attempt_number(got.attempt), ref.attempt) << what;
    for (std::size_t u = 0; u < user.size(); ++u) {
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_TRUE(same_bits(got.rows[u].normalised[c], ref.normalised[u][c]))
                << what << " row " << u << " aspect " << c << ": " << got.rows[u].normalised[c]
                << " vs " << ref.normalised[u][c];
        EXPECT_TRUE(same_bits(got.rows[u].score, ref.score[u]))
            << what << " row " << u << ": " << got.rows[u].score << " vs " << ref.score[u];
        EXPECT_EQ(got.rows[u].label, ref.label[u]) << what << " row " << u;
    }
    return ref.attempt;
}

// Describes how one random table is filled. A small grid gives many equal scores, tie_share puts a
// block of rows on one common score, and nan_share spreads missing numbers over single cells.
struct RandomCase {
    std::size_t rows;
    bool single;
    int grid;  // distinct values per column; 0 for continuous values
    double nan_share;
    double tie_share;  // share of rows with one fixed value in every column
    bool cost_only;    // weights (1, 0, 0, 0)
};

// Runs 14 tables with 3 repeats and 6 option sets, which makes 252 comparisons. The repeats differ
// in more than their random numbers: the second and third also plant special user rows and, in the
// second, a zero weight.
TEST(BenchmarkScoring, MatchesTheStraightforwardPathOnRandomTables) {
    const RandomCase cases[] = {
        {0, false, 0, 0.0, 0.0, false},        {1, false, 3, 0.0, 0.0, false},
        {7, true, 2, 0.1, 0.0, false},         {300, false, 0, 0.0, 0.0, false},
        {300, true, 4, 0.05, 0.0, false},      {5000, false, 6, 0.02, 0.0, false},
        {5000, true, 0, 0.0, 0.3, false},      {20000, false, 3, 0.0, 0.0, true},
        {20000, true, 2, 0.0, 0.0, false},     {20000, false, 0, 0.01, 0.55, true},
        {60000, true, 10, 0.0, 0.0, false},    {60000, false, 0, 0.0, 0.18, true},
        {60000, false, 25, 0.001, 0.0, false}, {120000, true, 0, 0.0, 0.0, false},
    };
    // One pool serves every computation that is given it, one after the other.
    WorkerPool pool;
    // The reference knows none of these options, so all sets must lead to the same bits. The very
    // small sample, region and bucket sizes are there to strain the search for the edges; they are
    // not sensible settings for real use.
    const ScoringOptions option_sets[] = {
        {},
        {.threads = 4, .min_rows_per_thread = 64},
        {.threads = 6, .min_rows_per_thread = 64, .pool = &pool},
        {.threads = 3,
         .min_rows_per_thread = 16,
         .sample_size = 40,
         .region_capacity = 64,
         .histogram_buckets = 2},
        {.threads = 8,
         .min_rows_per_thread = 128,
         .sample_size = 300,
         .region_capacity = 2000,
         .histogram_buckets = 16,
         .seed = 7,
         .pool = &pool},
        {.threads = 2,
         .min_rows_per_thread = 1,
         .sample_size = 5000,
         .region_capacity = 20,
         .histogram_buckets = 3},
    };
    // One generator feeds all cases in turn, so inserting or reordering a case changes the random
    // data of the cases after it. The fixed seed makes a failure repeatable with the same standard
    // library.
    std::mt19937_64 rng(20210618);
    int seen[3] = {0, 0, 0};
    int case_no = 0;
    for (const RandomCase& rc : cases) {
        // case_no runs on over the repeats, which helps to find a failing table: case 29 is 29 / 3
        // = 9, so the entry at index 9, with 29 % 3 = 2 as its repeat.
        for (int repeat = 0; repeat < 3; ++repeat, ++case_no) {
            std::uniform_real_distribution<double> uni(-50.0, 150.0);
            // For continuous tables grid is 0; the lower bound of 0 keeps the range valid, because
            // a distribution from 0 to -1 is undefined.
            std::uniform_int_distribution<int> pick(0, std::max(rc.grid - 1, 0));
            std::bernoulli_distribution is_nan(rc.nan_share), is_tie(rc.tie_share);
            std::array<std::vector<double>, 4> cols;
            // These values are exact in float as well as in double, so narrowing a column does not
            // pull a user row off the tie.
            const double tie[4] = {12.5, 3.25, 40.0, 0.75};
            for (std::size_t i = 0; i < rc.rows; ++i) {
                const bool tied = is_tie(rng);
                for (std::size_t c = 0; c < 4; ++c) {
                    // With grid 3 and column 2 the possible values are 3.5, 5.75 and 8. The shift
                    // by c gives the columns different values.
                    double v = rc.grid ? 1.5 + 2.25 * pick(rng) + static_cast<double>(c) : uni(rng);
                    if (tied) v = tie[c];
                    // Applied after the tie, so a tied row can still lose single cells to NaN.
                    if (is_nan(rng)) v = std::nan("");
                    cols[c].push_back(v);
                }
            }
            const BenchmarkTable t = make_table(cols, rc.single);
            std::vector<AspectValues> user(5);
            for (std::size_t u = 0; u < 5; ++u)
                for (std::size_t c = 0; c < 4; ++c) {
                    double v = rc.grid ? 1.5 + 2.25 * pick(rng) + static_cast<double>(c) : uni(rng);
                    // In the second repeat the last user row lies exactly on the tie value, where
                    // a label edge may fall.
                    if (u == 4 && repeat == 1) v = tie[c];
                    // The random values stay between -50 and 150, so this row widens the range in
                    // all four aspects and changes the normalisation of the benchmark rows too.
                    // Aspect 1 goes down instead of up because emissions are normalised in
                    // reverse.
                    if (u == 3 && repeat == 2)
                        v = c == 1 ? -500.0 : 900.0;  // beyond every benchmark row
                    if (u == 2 && repeat == 2 && c == 3) v = std::nan("");
                    user[u][c] = v;
                }
            std::uniform_real_distribution<double> weight(0.0, 1.0);
            // With all weight on the costs, equal costs give equal scores, so the tie share of the
            // table carries over to the scores.
            AspectValues w = rc.cost_only
                                 ? AspectValues{1, 0, 0, 0}
                                 : AspectValues{weight(rng), weight(rng), 0.25, weight(rng)};
            if (!rc.cost_only && repeat == 1) w[2] = 0.0;
            for (const ScoringOptions& o : option_sets) {
                const std::string what = "case " + std::to_string(case_no) + " rows " +
                                         std::to_string(rc.rows) + " threads " +
                                         std::to_string(o.threads);
                const int a = expect_same(t, user, w, o, what);
                // A result of -1 must be skipped, as it would index before the start of seen.
                if (a >= 0) ++seen[a];
            }
        }
    }
    // The table of cases must reach every labelling attempt.
    EXPECT_GT(seen[0], 0);
    // If the tables or the seed are changed and one of these counts drops to zero, the comparisons
    // above still pass but no longer cover that attempt.
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

// Columns of mixed precision and weight sums that are powers of two other than 1 take their
// own ways through the benchmark pass.
TEST(BenchmarkScoring, MatchesOnMixedPrecisionAndPowerOfTwoWeightSums) {
    struct Case {
        const char* name;
        std::array<bool, 4> single;
        AspectValues weights;
    };
    // Dividing by a power of two changes only the exponent, barring underflow, whereas other
    // divisors round. The first case sums to 1.35 and is there for its mixed columns; the others
    // sum to 2, 2, 1/2 and 4.
    const Case cases[] = {
        {"float costs, double rest", {true, false, false, false}, {0.3, 0.1, 0.25, 0.7}},
        {"double emissions, float rest", {true, false, true, true}, {1, 0.5, 0.25, 0.25}},
        {"float, weights summing to 2", {true, true, true, true}, {0.9, 0.6, 0.3, 0.2}},
        {"double, weights summing to 1/2",
         {false, false, false, false},
         {0.3, 0.1, 0.0625, 0.0375}},
        {"double, weights summing to 4", {false, false, false, false}, {1.0, 1.0, 1.0, 1.0}},
    };
    std::mt19937_64 rng(424242);
    std::uniform_real_distribution<double> uni(-50.0, 150.0);
    for (const Case& c : cases) {
        const std::size_t n = 50000;
        BenchmarkTable t;
        for (std::size_t k = 0; k < 4; ++k) {
            std::vector<double> v(n);
            for (double& x : v) x = uni(rng);
            if (c.single[k])
                t.columns[k] = AspectColumn(std::vector<float>(v.begin(), v.end()));
            else
                t.columns[k] = AspectColumn(std::move(v));
        }
        scoring::compute_extremes(t);
        std::vector<AspectValues> user(5);
        for (auto& row : user)
            for (double& x : row) x = uni(rng);
        // Each table is scored with the default options and with four threads. The attempt that
        // succeeds does not matter here, so the returned number is ignored.
        for (const ScoringOptions& o :
             {ScoringOptions{}, ScoringOptions{.threads = 4, .min_rows_per_thread = 256}})
            expect_same(t, user, c.weights, o, c.name);
    }
}

// Weights (1, 0, 0, 0) make the score the normalised costs-benefits value, so the columns
// steer the ties directly.
BenchmarkTable cost_table(std::vector<double> cost, bool single) {
    // The size must be read before cost is moved into the array, since the vector may be empty
    // afterwards. The three constant columns normalise to 0 as long as the user rows repeat the
    // values 1, 2 and 3.
    const std::size_t n = cost.size();
    return make_table({std::move(cost), std::vector<double>(n, 1.0), std::vector<double>(n, 2.0),
                       std::vector<double>(n, 3.0)},
                      single);
}

TEST(BenchmarkScoring, LabelAttemptsFallBackInOrder) {
    struct Case {
        const char* name;
        double tie_share;  // share of rows on the tie value
        double tie_value;  // in [0, 100)
        LabelAttempt expected;
    };
    // The second tie covers the rank fractions 0.25 - 0.095 = 0.155 to 0.345, which include 1/6
    // and 2/6 but, with five equal bins, only the edge at 0.2. The third runs from 0.15 to 0.65
    // and spans several edges of either division, so only ranks remain.
    const Case cases[] = {
        {"distinct scores", 0.0, 0.0, LabelAttempt::six_bins},
        {"a tie across the 1/6 and 2/6 edges only", 0.19, 25.0, LabelAttempt::five_bins},
        {"half of all rows share one score", 0.5, 40.0, LabelAttempt::ranks},
    };
    for (const Case& c : cases)
        for (bool single : {false, true}) {
            const std::size_t n = 30000;
            std::vector<double> cost;
            const auto tied = static_cast<std::size_t>(c.tie_share * static_cast<double>(n));
            // Distinct values spread so that the tie sits at the wanted rank.
            // The tie is centred on the rank fraction tie_value / 100.
            const double below_share = c.tie_value / 100.0 - c.tie_share / 2.0;
            // For the second case this is 0.155 of 30000, about 4650 rows below the tie. The lower
            // bound of 0 guards the cast to an unsigned type against a negative share.
            const auto below =
                static_cast<std::size_t>(std::max(0.0, below_share) * static_cast<double>(n));
            for (std::size_t i = 0; i < n - tied; ++i) {
                const double frac = static_cast<double>(i) / static_cast<double>(n - tied);
                // Rows below the tie stay well under its value and rows above start at least 1
                // higher, so no other row joins the tie by accident.
                cost.push_back(i < below ? frac * c.tie_value : c.tie_value + 1.0 + frac * 50.0);
            }
            // Inserting the block a third of the way in leaves the column unsorted in the cases
            // with a tie, so a correct result cannot depend on sorted input.
            cost.insert(cost.begin() + static_cast<std::ptrdiff_t>(cost.size() / 3), tied,
                        c.tie_value);
            const BenchmarkTable t = cost_table(cost, single);
            // The rows with -1 and 500 lie outside all benchmark costs and therefore set the range
            // for the normalisation. Two rows share the tie value and must be labelled alike.
            const std::vector<AspectValues> user = {{c.tie_value, 1, 2, 3},
                                                    {-1, 1, 2, 3},
                                                    {500, 1, 2, 3},
                                                    {c.tie_value, 1, 2, 3},
                                                    {60, 1, 2, 3}};
            const int a =
                expect_same(t, user, {1, 0, 0, 0}, {.threads = 4, .min_rows_per_thread = 512},
                            std::string(c.name) + (single ? " float" : " double"));
            EXPECT_EQ(a, attempt_number(c.expected)) << c.name;
            const auto got = score_against_benchmark(t, user, {1, 0, 0, 0});
            if (c.expected == LabelAttempt::five_bins) {
                // With five bins one of the six labels is left out, and that is "B".
                for (const auto& row : got.rows)
                    EXPECT_NE(row.label, std::optional<std::string>("B"));
            }
            // The lowest and highest rows of all get the outer labels.
            EXPECT_EQ(got.rows[1].label, std::optional<std::string>("D")) << c.name;
            EXPECT_EQ(got.rows[2].label, std::optional<std::string>("A++")) << c.name;
        }
}

// Batches inside the benchmark's ranges share its normalisation; after the first, the kept
// scores near the edges label them without a pass, and must label them as a pass does:
// ties on an edge, user scores below every benchmark score, fewer user scores that are
// numbers, tables smaller than the window, and tables that only ranks can label.
TEST(BenchmarkScoring, KeptEdgeNeighbourhoodsLabelAsThePassesDo) {
    // Each entry is used for a float and a double table, and 12 batches are scored against each.
    struct Case {
        const char* name;
        std::size_t rows;
        int grid;  // distinct cost values; 0 for continuous
        double tie_share;
    };
    const Case cases[] = {
        {"one row", 1, 0, 0.0},
        {"three rows", 3, 0, 0.0},
        {"eleven rows", 11, 4, 0.0},
        {"continuous", 40000, 0, 0.0},
        {"few distinct values", 40000, 7, 0.0},
        {"a tie across two edges", 40000, 0, 0.19},
        {"half on one value", 40000, 0, 0.5},
    };
    WorkerPool pool;
    std::mt19937_64 rng(7);
    int passes_saved = 0;
    for (const Case& c : cases)
        for (const bool single : {false, true}) {
            std::uniform_real_distribution<double> uni(0.0, 100.0);
            std::uniform_int_distribution<int> pick(0, std::max(c.grid - 1, 0));
            std::bernoulli_distribution tied(c.tie_share);
            std::vector<double> cost(c.rows);
            for (double& x : cost) x = tied(rng) ? 25.0 : c.grid ? 10.0 * pick(rng) : uni(rng);
            const BenchmarkTable t = cost_table(cost, single);
            // A new cache for each table, shared by all its batches: what it keeps are scores of
            // one benchmark and would mislabel rows of another.
            LabelEdgeCache cache;
            const ScoringOptions o{
                .threads = 4, .min_rows_per_thread = 512, .pool = &pool, .edge_cache = &cache};
            for (int batch = 0; batch < 12; ++batch) {
                // Rows taken from the benchmark keep its normalisation.
                std::uniform_int_distribution<std::size_t> row(0, c.rows - 1);
                std::vector<AspectValues> user(5);
                for (std::size_t u = 0; u < 5; ++u) {
                    // For a float table the value is narrowed in the same way as the stored one.
                    // The unrounded double could fall just outside the column's range and shift
                    // the normalisation.
                    const double x = single ? static_cast<float>(cost[row(rng)]) : cost[row(rng)];
                    user[u] = {x, 1, 2, 3};
                }
                if (batch % 3 == 1) user[0][0] = *std::min_element(cost.begin(), cost.end());
                // The number of rows with a NaN runs from 0 to 5, so in batches 5 and 11 all five
                // user rows have one.
                for (int u = 0; u < batch % 6; ++u)
                    user[static_cast<std::size_t>(u)][3] = std::nan("");
                const std::string what = std::string(c.name) + (single ? " float" : " double") +
                                         " batch " + std::to_string(batch);
                const int attempt = expect_same(t, user, {1, 0, 0, 0}, o, what);
                if (attempt == 0) {
                    // The comparison above has already scored this batch with the same cache, so
                    // the repeat must manage without reading the benchmark again. This is required
                    // only where six bins were enough.
                    EXPECT_EQ(score_against_benchmark(t, user, {1, 0, 0, 0}, o).passes, 0u) << what;
                    ++passes_saved;
                }
            }
        }
    // Makes sure that the check on passes was reached at all; without it the test could succeed
    // with no batch labelled in six bins.
    EXPECT_GT(passes_saved, 0);
}

TEST(BenchmarkScoring, FailsWhenNoScoreIsANumber) {
    const BenchmarkTable t = cost_table({1, 2, 3, 4, 5, 6, 7, 8}, false);
    const std::vector<AspectValues> user(5, AspectValues{3, 1, 2, 3});
    // Weights that add up to zero leave no score that is a number, although the table and the user
    // rows are valid.
    EXPECT_THROW(score_against_benchmark(t, user, {0, 0, 0, 0}), ValueError);
    // One number alone cannot be binned either.
    const BenchmarkTable empty = cost_table({}, false);
    // With an empty benchmark this row is the only score there is, and a single value gives no
    // range to divide into bins.
    const std::vector<AspectValues> one = {{1, 1, 1, 1}};
    EXPECT_THROW(score_against_benchmark(empty, one, {1, 1, 1, 1}), ValueError);
}

TEST(BenchmarkScoring, EqualColumnsNormaliseToZeroAndEmissionsAreReversed) {
    // The ranges are 0 to 20, 5 to 25, 7 to 7 and 1 to 3, and the user rows stay inside them. Cost
    // 20 becomes 1, emission 5 becomes 1 and emission 25 becomes 0; the third column has no spread
    // and gives 0 instead of a division by zero.
    const BenchmarkTable t =
        make_table({std::vector<double>{0, 10, 20}, std::vector<double>{5, 15, 25},
                    std::vector<double>{7, 7, 7}, std::vector<double>{1, 2, 3}},
                   false);
    const std::vector<AspectValues> user = {{20, 5, 7, 2}, {0, 25, 7, std::nan("")}};
    const auto r = score_against_benchmark(t, user, {0.25, 0.25, 0.25, 0.25});
    EXPECT_EQ(r.rows[0].normalised[0], 1.0);
    EXPECT_EQ(r.rows[0].normalised[1], 1.0);  // lowest emission
    EXPECT_EQ(r.rows[1].normalised[1], 0.0);  // highest emission
    EXPECT_EQ(r.rows[0].normalised[2], 0.0);
    // One NaN aspect makes the whole score NaN and leaves the row without a label, while its other
    // aspects are still normalised and the other row is not affected.
    EXPECT_TRUE(std::isnan(r.rows[1].normalised[3]));
    EXPECT_TRUE(std::isnan(r.rows[1].score));
    EXPECT_FALSE(r.rows[1].label.has_value());
}

}  // namespace
}  // namespace slik::assessment

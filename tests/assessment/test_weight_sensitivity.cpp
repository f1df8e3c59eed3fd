// The weight intervals checked against a brute-force scan of the weight: on small rows of
// normalised values scored by the weighting formula, and on the small program directory
// scored and ordered by the real computation. Each scan walks the weight in small steps from
// the assessment's own until another application is first and narrows the change down by
// halving; the interval end must lie within the tolerance of it, and just beyond the end the
// named application must be first.

#include "assessment/weight_sensitivity.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/result_ordering.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace slik::assessment {
namespace {

constexpr double tolerance = 1e-7;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Rows = std::array<AspectValues, scored_application_count>;
// The application first at the given weights.
using FirstAt = std::function<std::string(const AspectValues&)>;

AspectValues moved(const AspectValues& w, std::size_t aspect, double x) {
    double others = 0;
    for (std::size_t c = 0; c < 4; ++c)
        if (c != aspect) others += w[c];
    const double sum = others + w[aspect];
    AspectValues out;
    for (std::size_t c = 0; c < 4; ++c) out[c] = c == aspect ? x : w[c] * (sum - x) / others;
    return out;
}

// Where the first place changes going from the assessment's weight towards `end`; none when
// it never does up to `end`.
std::optional<double> scanned_end(const FirstAt& first_at, const AspectValues& w,
                                  std::size_t aspect, double end, int steps) {
    const std::string top = first_at(w);
    const double from = w[aspect];
    double inside = from;
    for (int i = 1; i <= steps; ++i) {
        const double x = from + (end - from) * i / steps;
        if (first_at(moved(w, aspect, x)) == top) {
            inside = x;
            continue;
        }
        double outside = x;
        while (std::abs(outside - inside) > tolerance / 4) {
            const double mid = (inside + outside) / 2;
            (first_at(moved(w, aspect, mid)) == top ? inside : outside) = mid;
        }
        return (inside + outside) / 2;
    }
    return std::nullopt;
}

void expect_agrees_with_scan(const WeightSensitivity& ws, const FirstAt& first_at,
                             const AspectValues& w, int steps) {
    ASSERT_TRUE(ws.top);
    EXPECT_EQ(*ws.top, first_at(w));
    for (std::size_t a = 0; a < 4; ++a) {
        SCOPED_TRACE(scoring::aspect_names[a]);
        const WeightInterval& iv = ws.aspects[a];
        ASSERT_TRUE(iv.low && iv.high && iv.reachable_low && iv.reachable_high);
        EXPECT_LE(*iv.low, w[a]);
        EXPECT_GE(*iv.high, w[a]);
        const auto check = [&](double reach, const std::optional<double>& end,
                               const std::optional<std::string>& takeover, double side) {
            const auto scanned = scanned_end(first_at, w, a, reach, steps);
            if (!scanned) {
                EXPECT_DOUBLE_EQ(*end, reach);
                EXPECT_FALSE(takeover);
                return;
            }
            EXPECT_NEAR(*end, *scanned, tolerance);
            ASSERT_TRUE(takeover);
            EXPECT_EQ(first_at(moved(w, a, *end + side * tolerance)), *takeover);
            EXPECT_EQ(first_at(moved(w, a, *end - side * tolerance)), *ws.top);
        };
        check(*iv.reachable_low, iv.low, iv.takeover_below, -1);
        check(*iv.reachable_high, iv.high, iv.takeover_above, 1);
    }
}

// The results' order under "Beste resultaten" from scores made by the weighting formula.
FirstAt formula_first(const Rows& rows) {
    return [rows](const AspectValues& w) {
        AssessmentResult r;
        for (std::size_t at = 0; at < 8; ++at) r.marks_toep[at] = 1;
        for (std::size_t k = 0; k < 5; ++k) {
            const auto& n = rows[k];
            double s = (w[0] * n[0] + w[1] * n[1] + w[2] * n[2] + w[3] * n[3]) /
                       (w[0] + w[1] + w[2] + w[3]);
            if (s == 0.0) s = 0.01;
            if (s == 1.0) s = 0.99;
            r.marks_toep[template_index(pos_toepassingen[k])] = s / 3 * 9 + 1;
        }
        return order_results(r, "Beste resultaten").toep[0];
    };
}

struct FormulaCase {
    const char* name;
    Rows rows;
    AspectValues weights;
};

class WeightsOnFormula : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(WeightsOnFormula, EndsAgreeWithAScan) {
    const FormulaCase& c = GetParam();
    expect_agrees_with_scan(weight_sensitivity(c.rows, c.weights), formula_first(c.rows), c.weights,
                            400);
}

const Rows spread = {{{0.9, 0.1, 0.5, 0.3},
                      {0.2, 0.8, 0.6, 0.4},
                      {0.5, 0.5, 0.9, 0.1},
                      {0.4, 0.3, 0.2, 0.9},
                      {0.6, 0.6, 0.4, 0.5}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, WeightsOnFormula,
    ::testing::Values(
        FormulaCase{"equal_weights", spread, {0.25, 0.25, 0.25, 0.25}},
        FormulaCase{"uneven", spread, {0.7, 0.1, 0.15, 0.05}},
        FormulaCase{"a_weight_0", spread, {0.0, 0.4, 0.3, 0.3}},
        // Summing to 2.2: below some weight another one would pass 1, so the range is cut.
        FormulaCase{"sum_above_1", spread, {1.0, 0.6, 0.3, 0.3}},
        FormulaCase{"sum_below_1", spread, {0.1, 0.05, 0.1, 0.05}},
        // Two identical rows: the one later in the alphabet stays ahead at every weight.
        FormulaCase{"identical_rows",
                    {{{0.7, 0.7, 0.7, 0.7},
                      {0.7, 0.7, 0.7, 0.7},
                      {0.1, 0.9, 0.1, 0.1},
                      {0.2, 0.2, 0.2, 0.2},
                      {0.9, 0.1, 0.1, 0.95}}},
                    {0.25, 0.25, 0.25, 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WeightSensitivity, ExactEndsOfTwoCrossingLines) {
    // Storten (1, 0, 0, 0) against Op de kant (0, 1, 0, 0) at equal weights: they tie at
    // 0.25, Storten placed first by name; with the costs weight x the others are (1 − x) / 3,
    // so Storten's score is x and Op de kant's (1 − x) / 3, equal at x = 0.25.
    Rows rows{};
    for (auto& r : rows) r = {nan, nan, nan, nan};
    rows[0] = {1, 0, 0, 0};
    rows[1] = {0, 1, 0, 0};
    const WeightSensitivity ws = weight_sensitivity(rows, {0.25, 0.25, 0.25, 0.25});
    ASSERT_EQ(ws.top, "Storten");
    const WeightInterval& costs = ws.aspects[0];
    EXPECT_DOUBLE_EQ(*costs.low, 0.25);
    EXPECT_DOUBLE_EQ(*costs.high, 1.0);
    EXPECT_EQ(costs.takeover_below, "Op de kant");
    EXPECT_FALSE(costs.takeover_above);
    const WeightInterval& emissions = ws.aspects[1];
    EXPECT_DOUBLE_EQ(*emissions.low, 0.0);
    EXPECT_DOUBLE_EQ(*emissions.high, 0.25);
    EXPECT_EQ(emissions.takeover_above, "Op de kant");
    EXPECT_FALSE(emissions.takeover_below);
    // Volumes moves both others alike: the tie stays, and the name keeps Storten first.
    EXPECT_DOUBLE_EQ(*ws.aspects[2].low, 0.0);
    EXPECT_DOUBLE_EQ(*ws.aspects[2].high, 1.0);
    EXPECT_FALSE(ws.aspects[2].takeover_below || ws.aspects[2].takeover_above);
}

TEST(WeightSensitivity, SaysWhatCannotBeWorkedOut) {
    // The only weighted aspect: the others are all 0 and cannot be scaled.
    const WeightSensitivity only = weight_sensitivity(spread, {1.0, 0, 0, 0});
    EXPECT_FALSE(only.aspects[0].low || only.aspects[0].high || only.aspects[0].reachable_low);
    EXPECT_NE(only.aspects[0].note.find("andere gewichten zijn alle 0"), std::string::npos);
    ASSERT_TRUE(only.aspects[1].low && only.aspects[1].high);
    EXPECT_EQ(*only.aspects[1].low, 0.0);

    // One application with a score: it stays first over the whole range.
    Rows single{};
    for (auto& r : single) r = {0.5, nan, 0.5, 0.5};
    single[3] = {0.2, 0.3, 0.4, 0.5};
    const WeightSensitivity alone = weight_sensitivity(single, {0.25, 0.25, 0.25, 0.25});
    EXPECT_EQ(alone.top, "Dijkversterking");
    EXPECT_NE(alone.note.find("alleen Dijkversterking"), std::string::npos);
    for (const WeightInterval& iv : alone.aspects) {
        EXPECT_EQ(iv.low, 0.0);
        EXPECT_EQ(iv.high, 1.0);
        EXPECT_FALSE(iv.takeover_below || iv.takeover_above);
    }

    Rows none{};
    for (auto& r : none) r = {nan, 0.1, 0.1, 0.1};
    EXPECT_FALSE(weight_sensitivity(none, {0.25, 0.25, 0.25, 0.25}).top);
    EXPECT_FALSE(weight_sensitivity(spread, {0, 0, 0, 0}).top);

    // All four at 1: every other weight is at the panel's limit already.
    const WeightSensitivity full = weight_sensitivity(spread, {1, 1, 1, 1});
    EXPECT_EQ(full.aspects[2].reachable_low, 1.0);
    EXPECT_EQ(full.aspects[2].reachable_high, 1.0);
    EXPECT_NE(full.aspects[2].note.find("boven 1"), std::string::npos);
}

struct ProgramCase {
    const char* name;
    bool polluted;
    AspectValues weights;
};

class WeightsOnProgramData : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(WeightsOnProgramData, EndsAgreeWithTheRealOrdering) {
    const ProgramCase& c = GetParam();
    const scoring::Benchmark benchmark = test::program_benchmark(true);
    const ChainTemplateTable chains = test::program_chain_templates();
    const Ketens ketens = initial_ketens();
    const ProjectAnswers answers = c.polluted ? test::polluted_batch() : test::typical_batch();
    const auto inputs = [&](const AspectValues& w) {
        return ScoreInputs{answers,
                           *test::program_data().matrix,
                           test::program_data().laagdiktes,
                           benchmark.df_all_sum,
                           true,
                           w,
                           ketens,
                           chains};
    };
    const FirstAt first_at = [&](const AspectValues& w) {
        ScoreState state;
        return order_results(calculator(inputs(w), state), "Beste resultaten").toep[0];
    };
    ScoreState state;
    calculator(inputs(c.weights), state);
    const WeightSensitivity ws = weight_sensitivity(inputs(c.weights), state);
    expect_agrees_with_scan(ws, first_at, c.weights, 60);
    const bool any_takeover = std::any_of(ws.aspects.begin(), ws.aspects.end(), [](const auto& iv) {
        return iv.takeover_below || iv.takeover_above;
    });
    EXPECT_TRUE(any_takeover) << "the case shows no crossing at all";
}

bool in_pieces(const WeightInterval& iv, double x) {
    return std::any_of(iv.pieces.begin(), iv.pieces.end(), [&](const WeightRange& p) {
        return (p.low < x || (p.low == x && p.low_included)) &&
               (x < p.high || (x == p.high && p.high_included));
    });
}

// With only emissions weighted, the typical batch without organic matter has the lowest
// emissions of all rows on the bank: its score is exactly 1 and shows as 0.99, so at weight 0
// of another aspect Weilanddepot is first, and just above 0, where that score is no longer 1,
// Op de kant. A scan of every weight by the real computation and ordering finds the first
// application inside the stated pieces and no other one there.
TEST(WeightSensitivity, PiecesAgreeWithAScanWhereAScoreOfOneCountsAs099) {
    const scoring::Benchmark benchmark = test::program_benchmark(true);
    const ChainTemplateTable chains = test::program_chain_templates();
    const Ketens ketens = initial_ketens();
    ProjectAnswers answers = test::typical_batch();
    answers.put(keys::organic, std::string("0"));
    const AspectValues weights{0, 1, 0, 0};
    const auto inputs = [&](const AspectValues& w) {
        return ScoreInputs{answers,
                           *test::program_data().matrix,
                           test::program_data().laagdiktes,
                           benchmark.df_all_sum,
                           true,
                           w,
                           ketens,
                           chains};
    };
    const auto first_at = [&](const AspectValues& w) {
        ScoreState state;
        return order_results(calculator(inputs(w), state), "Beste resultaten").toep[0];
    };
    ScoreState state;
    const AssessmentResult result = calculator(inputs(weights), state);
    const auto row = [&](const char* name) {
        return *std::find_if(result.labels.begin(), result.labels.end(),
                             [&](const LabelRow& r) { return r.toepassing == name; });
    };
    ASSERT_EQ(row("Op de kant").ce_score_numeriek, 0.99) << "the case needs a score of exactly 1";
    const WeightSensitivity ws = weight_sensitivity(inputs(weights), state);
    ASSERT_TRUE(ws.top);
    EXPECT_EQ(*ws.top, first_at(weights));
    EXPECT_EQ(first_at(moved(weights, 0, 0.01)), "Op de kant");

    const WeightInterval& costs = ws.aspects[0];
    EXPECT_EQ(costs.low, 0.0);
    EXPECT_EQ(costs.high, 0.0);
    EXPECT_EQ(costs.takeover_above, "Op de kant");
    ASSERT_FALSE(costs.pieces.empty());
    EXPECT_EQ(costs.pieces.front(), (WeightRange{0.0, 0.0, true, true}));
    EXPECT_NE(costs.note.find("telt de score 1 van Op de kant als 0,99"), std::string::npos)
        << costs.note;

    std::size_t points = 0;
    for (std::size_t a = 0; a < 4; ++a) {
        const WeightInterval& iv = ws.aspects[a];
        if (!iv.reachable_low) continue;
        SCOPED_TRACE(scoring::aspect_names[a]);
        std::vector<double> xs;
        const double lo = *iv.reachable_low, hi = *iv.reachable_high;
        for (int i = 0; i <= 500; ++i) xs.push_back(lo + (hi - lo) * i / 500);
        for (const double d : {1e-9, 1e-6, 1e-3}) {
            xs.push_back(lo + d);
            xs.push_back(hi - d);
        }
        for (const double x : xs) {
            // At a piece's end the scores are equal: either side may be first within rounding.
            const bool at_an_end =
                std::any_of(iv.pieces.begin(), iv.pieces.end(), [&](const WeightRange& p) {
                    return std::abs(x - p.low) < 1e-9 || std::abs(x - p.high) < 1e-9;
                });
            if (at_an_end && x != lo && x != hi) continue;
            ++points;
            EXPECT_EQ(first_at(moved(weights, a, x)) == *ws.top, in_pieces(iv, x)) << "at " << x;
        }
    }
    EXPECT_GT(points, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeightsOnProgramData,
                         ::testing::Values(ProgramCase{"typical", false, {0.25, 0.25, 0.25, 0.25}},
                                           ProgramCase{
                                               "typical_uneven", false, {0.6, 0.1, 0.5, 0.2}},
                                           ProgramCase{"polluted", true, {0.25, 0.25, 0.25, 0.25}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace slik::assessment

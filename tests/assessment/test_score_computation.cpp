/*
 * Checks the path from project answers to scores and labels, and the sorting of those results for
 * display. Distances move from the answers into a ScoreState that outlives the call, a table of
 * five applications is built from both, each application's chain is summed, and the sums are
 * scored against a benchmark table. The tests that run calculator or evaluate_chains take
 * generated inputs from one Fixture and compare the outcome with the separate steps or with fixed
 * bounds. The ordering test fills its result by hand, so it does not depend on the calculation.
 */
#include "assessment/result_ordering.hpp"
#include "assessment/score_computation.hpp"

#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"
#include "common/errors.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/scoring_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace slik::assessment {
namespace {

using scoring::AspectColumn;
using scoring::BenchmarkTable;
using scoring::ParameterMatrix;

// Values are pushed row by row and lie between 1 and 24, so no cell is zero or negative. Row 1,
// column 2 gives (37 + 22) % 23 = 13, plus 1 and 0.5 * 2, so 15.
ParameterMatrix test_matrix() {
    // The fixture catalogue's labels, with dense values and no gaps.
    const std::vector<std::string> rows = test::fixture_row_labels();
    const std::vector<std::string> cols = test::fixture_column_labels();
    std::vector<double> values;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < cols.size(); ++c)
            values.push_back(static_cast<double>((r * 37 + c * 11) % 23) + 1.0 +
                             0.5 * static_cast<double>(c % 3));
    return ParameterMatrix(rows, cols, values);
}

// Builds the four aspect columns without random numbers, so each run sees the same table.
// Multiplying by a number coprime to the modulus visits every remainder before repeating: 3000
// rows hold each cost from -2000 to 1996 three times. Row 1 has x = 919 and so costs 1676. Zero
// rows give empty columns.
BenchmarkTable benchmark(std::size_t rows, bool single) {
    std::array<std::vector<double>, 4> cols;
    for (std::size_t i = 0; i < rows; ++i) {
        const double x = static_cast<double>((i * 7919) % 1000);
        cols[0].push_back(-2000.0 + 4.0 * x);
        cols[1].push_back(50.0 + 0.3 * static_cast<double>((i * 104729) % 1000));
        cols[2].push_back(-0.5 + 0.001 * static_cast<double>((i * 31) % 1000));
        cols[3].push_back(1.0 + 0.01 * static_cast<double>((i * 13) % 700));
    }
    BenchmarkTable t;
    for (std::size_t c = 0; c < 4; ++c)
        t.columns[c] = single ? AspectColumn(std::vector<float>(cols[c].begin(), cols[c].end()))
                              : AspectColumn(cols[c]);
    // Has to come after the columns are filled, since the extremes are taken from them.
    scoring::compute_extremes(t);
    return t;
}

// Tests change a member first and call inputs() afterwards, so that the change is part of what is
// scored.
struct Fixture {
    ParameterMatrix matrix = test_matrix();
    Laagdiktes laagdiktes{0.5, 0.2, 1.0, 0.4};
    Ketens ketens = initial_ketens();
    ChainTemplateTable chains = load_chain_template_table(test::fixtures_dir() / "assessment" /
                                                          chain_template_file_name("20210618"));
    BenchmarkTable table = benchmark(3000, false);

    ScoreInputs inputs(const ProjectAnswers& a,
                       std::array<double, 4> w = {0.25, 0.25, 0.25, 0.25}) const {
        return ScoreInputs{a, matrix, laagdiktes, table, true, w, ketens, chains};
    }
};

TEST(ScoreComputation, UserInputTableDistances) {
    const ParameterMatrix m = test_matrix();
    const Laagdiktes l{0.5, 0.2, 1.0, 0.4};
    ScoreState state;
    ProjectAnswers a;
    a.put("Organische fractie", 4.0);
    // Supplies the distances that a batch with only an organic fraction lacks; the end of this
    // test shows that the table throws once Km_Oeverblokken is gone.
    a.add_distance_defaults();
    update_distances(a, state);
    auto t = user_input_table(a, m, l, state);
    EXPECT_EQ(t[0].dis1, 10.0);  // storten
    EXPECT_EQ(t[2].dis1, 18.0);  // oever
    EXPECT_EQ(t[3].dis1, 18.0);  // dijk
    EXPECT_EQ(t[1].dis1, 30.0);  // kant
    EXPECT_EQ(t[2].dis2, 30.0);
    EXPECT_EQ(t[3].dis2, 30.0);
    EXPECT_EQ(t[4].dis1, 1.0);  // weiland
    EXPECT_EQ(t[0].volume_her, m.cell("volume_hergebruikt", "storten_h"));
    EXPECT_EQ(t[3].volume_her, m.cell("volume_hergebruikt", "dijkversterking_h"));
    // Four thicknesses serve five applications: rows 3 and 4 take entries 2 and 3 of l, so the row
    // number is not the index into the thicknesses.
    EXPECT_EQ(t[3].d_layer, Value(1.0));
    EXPECT_EQ(t[4].d_layer, Value(0.4));
    EXPECT_EQ(t[1].OC_p, 4.0);

    a.put("Transportafstand naar de dichtstbijzijnde stort", std::string("25"));
    // The text "25" is read as a number and stored in the state. The second update runs without
    // the answer and must leave the stored 25 alone rather than reset it.
    update_distances(a, state);
    a.remove("Transportafstand naar de dichtstbijzijnde stort");
    update_distances(a, state);
    EXPECT_EQ(user_input_table(a, m, l, state)[0].dis1, 25.0);

    a.put("Transportafstand naar het dichtstbijzijnde doorgangsdepot", std::string("ver"));
    EXPECT_THROW(update_distances(a, state), ValueError);
    a.remove("Km_Oeverblokken");
    EXPECT_THROW(user_input_table(a, m, l, state), ValueError);
}

TEST(ScoreComputation, ResultShapeAndPlaceholders) {
    // Both storage types of the benchmark must pass the same checks.
    for (bool single : {false, true}) {
        Fixture f;
        f.table = benchmark(3000, single);
        const ProjectAnswers a = slik::test::typical_batch();
        ScoreState state;
        const AssessmentResult r = calculator(f.inputs(a), state);
        EXPECT_EQ(state.dis_stort, 25.0);
        EXPECT_EQ(state.dis_doorgangsdepot, 12.0);
        // Slots 5 to 7 have no calculated score and hold 1 in each result array, while labels has
        // rows for the first five alone.
        for (std::size_t i = 5; i < 8; ++i) {
            EXPECT_EQ(r.marks_toep[i], 1.0);
            EXPECT_EQ(r.subscores[i], (std::array<double, 4>{1, 1, 1, 1}));
            EXPECT_EQ(r.kosten_abs[i], 1.0);
            EXPECT_EQ(r.emissies_abs[i], 1.0);
        }
        for (std::size_t k = 0; k < 5; ++k) {
            const LabelRow& row = r.labels[k];
            EXPECT_EQ(row.toepassing, pos_toepassingen[k]);
            ASSERT_TRUE(row.ce_label.has_value());
            EXPECT_TRUE(std::find(label_names.begin(), label_names.end(), *row.ce_label) !=
                        label_names.end());
            // The overall score is divided by 3 before it is stretched, the subscores are not: a
            // score of 0.5 gives a mark of 2.5, an aspect value of 0.5 a subscore of 5.5.
            EXPECT_DOUBLE_EQ(r.marks_toep[k], row.ce_score_numeriek / 3 * 9 + 1);
            EXPECT_DOUBLE_EQ(r.subscores[k][1], row.emissies * 9 + 1);
            // Despite the suffix, these arrays carry the normalised aspect values rounded by
            // round3, not the raw sums.
            EXPECT_EQ(r.kosten_abs[k], round3(row.kosten_baten));
            EXPECT_EQ(r.emissies_abs[k], round3(row.emissies));
        }
    }
}

TEST(ScoreComputation, WeightsSteerTheScore) {
    Fixture f;
    const ProjectAnswers a = slik::test::typical_batch();
    ScoreState state;
    const AssessmentResult costs_only = calculator(f.inputs(a, {1, 0, 0, 0}), state);
    for (const LabelRow& row : costs_only.labels)
        EXPECT_EQ(row.ce_score_numeriek, row.kosten_baten);

    // These weights add up to 1.25, and the score is divided by that sum. Normalised values 0.8,
    // 0.4, 0.4 and 0.4 would give 0.7 / 1.25 = 0.56.
    const AssessmentResult r = calculator(f.inputs(a, {0.5, 0.25, 0.25, 0.25}), state);
    const auto sums = evaluate_chains(f.inputs(a), state);
    const auto direct = score_against_benchmark(f.table, sums, {0.5, 0.25, 0.25, 0.25});
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& n = direct.rows[k].normalised;
        const double expected = (0.5 * n[0] + 0.25 * n[1] + 0.25 * n[2] + 0.25 * n[3]) / 1.25;
        // Scores of exactly 0 or 1 are skipped because the calculator replaces them with 0.01 and
        // 0.99.
        if (expected != 0.0 && expected != 1.0) {
            EXPECT_EQ(r.labels[k].ce_score_numeriek, expected);
        }
    }

    // A fresh state is needed here: the one used above already holds 25 and would prove nothing.
    ScoreState before;
    EXPECT_THROW(calculator(f.inputs(a, {0, 0, 0, 0}), before), ValueError);
    EXPECT_EQ(before.dis_stort, 25.0);  // step 1 ran before the failure
}

// With no benchmark rows the five applications set the scale themselves, so the best and worst of
// an aspect normalise to exactly 1 and 0. The subscores follow the replaced values: 0.99 * 9 + 1 =
// 9.91 and 0.01 * 9 + 1 = 1.09.
TEST(ScoreComputation, ExtremesAreShownAsPointZeroOneAndPointNineNine) {
    Fixture f;
    f.table = benchmark(0, false);  // the five user rows alone
    const ProjectAnswers a = slik::test::typical_batch();
    ScoreState state;
    const AssessmentResult r = calculator(f.inputs(a), state);
    const auto sums = evaluate_chains(f.inputs(a), state);
    // Finds the application with the highest or lowest raw sum in column c; the strict comparisons
    // keep the earliest one on a tie. For emissions the scale is reversed, so the lowest sum gets
    // 0.99.
    const auto idx = [&](std::size_t c, bool highest) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < 5; ++k)
            if (highest ? sums[k][c] > sums[best][c] : sums[k][c] < sums[best][c]) best = k;
        return best;
    };
    EXPECT_EQ(r.labels[idx(0, true)].kosten_baten, 0.99);
    EXPECT_DOUBLE_EQ(r.subscores[idx(0, true)][0], 9.91);
    EXPECT_EQ(r.labels[idx(0, false)].kosten_baten, 0.01);
    EXPECT_DOUBLE_EQ(r.subscores[idx(0, false)][0], 1.09);
    EXPECT_EQ(r.labels[idx(1, false)].emissies, 0.99);  // lowest emission
    EXPECT_EQ(r.labels[idx(1, true)].emissies, 0.01);
}

TEST(ScoreComputation, PhysicalContaminationReachesEveryChain) {
    Fixture f;
    ProjectAnswers a = slik::test::typical_batch();
    a.put("Fysische verontreiniging", std::string("Ja"));
    ScoreState state;
    const auto with = evaluate_chains(f.inputs(a), state);
    auto chains = assemble_chains(f.ketens, f.chains);
    // Built with the state that evaluate_chains was given, so both sides work with the same
    // distances and the sums can be compared exactly.
    const auto table = user_input_table(a, f.matrix, f.laagdiktes, state);
    for (std::size_t k = 0; k < 5; ++k) {
        const auto sum = scoring::calc_keten_vals(table[k].dis1, table[k].dis2, table[k].volume_her,
                                                  f.matrix, 7.5, table[k].OC_p, 1200,
                                                  table[k].d_layer, chains[k], true, true);
        EXPECT_EQ(with[k][0], sum.kosten_baten) << k;
        EXPECT_EQ(with[k][1], sum.emissies) << k;
    }
    a.put("Fysische verontreiniging", std::string("Nee"));
    // Shows that the answer matters at all: changing it must alter the costs of the first
    // application.
    EXPECT_NE(evaluate_chains(f.inputs(a), state)[0][0], with[0][0]);
}

TEST(ScoreComputation, FailuresOfTheInputs) {
    Fixture f;
    ScoreState state;
    ProjectAnswers no_organic = slik::test::typical_batch();
    no_organic.remove("Organische fractie");
    EXPECT_THROW(calculator(f.inputs(no_organic), state), ValueError);
    f.laagdiktes[0] = std::string("dik");
    EXPECT_THROW(calculator(f.inputs(slik::test::typical_batch()), state), TypeError);
    // Restored so that the next failure can come from the matrix alone, whose single cell leaves
    // the other lookups without an entry.
    f.laagdiktes[0] = 0.5;
    f.matrix = ParameterMatrix({"volume_vermindering"}, {"storten_h"}, {1.0});
    EXPECT_THROW(calculator(f.inputs(slik::test::typical_batch()), state), MissingEntryError);
}

TEST(ResultOrdering, OrderingsAndTies) {
    AssessmentResult r;
    r.marks_toep = {5.0, 7.0, 5.0, 2.0, 3.0, 1, 1, 1};
    r.kosten_abs = {0.3, 0.2, 0.3, 1.0, 0.9, 1, 1, 1};
    r.emissies_abs = {0.5, 0.6, 0.1, 0.7, 0.2, 1, 1, 1};
    // Marks each slot with its own index, so that the loop below can tell whether subscores moved
    // along with their application.
    for (std::size_t i = 0; i < 8; ++i) r.subscores[i] = {static_cast<double>(i), 0, 0, 0};
    struct Case {
        const char* ordering;
        std::array<const char*, 8> expected;
    };
    // Ties fall differently per ordering. "Beste resultaten" puts the highest mark first and
    // breaks ties in reverse alphabet, so Storten precedes Oeverblokken at 5.0. The other two list
    // rising values with ties in alphabetical order: Dijkversterking, at costs 1.0, lands among
    // the three placeholders.
    const Case cases[] = {
        {"Beste resultaten",
         {"Op de kant", "Storten", "Oeverblokken", "Weilanddepot", "Dijkversterking", "Wegophoging",
          "Terreinophoging", "Afdekken Stortplaats"}},
        {"Kosten aflopend",
         {"Op de kant", "Oeverblokken", "Storten", "Weilanddepot", "Afdekken Stortplaats",
          "Dijkversterking", "Terreinophoging", "Wegophoging"}},
        {"Emissies aflopend",
         {"Oeverblokken", "Weilanddepot", "Storten", "Op de kant", "Dijkversterking",
          "Afdekken Stortplaats", "Terreinophoging", "Wegophoging"}},
    };
    for (const Case& c : cases) {
        const DisplayOrder d = order_results(r, c.ordering);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(d.toep[i], c.expected[i]) << c.ordering << " position " << i;
            // Every application keeps its own subscores.
            EXPECT_EQ(d.subscores[i][0], static_cast<double>(template_index(d.toep[i])));
        }
    }
    // An unknown ordering name is refused instead of falling back to a default order.
    EXPECT_THROW(order_results(r, "Willekeurig"), ValueError);
}

}  // namespace
}  // namespace slik::assessment

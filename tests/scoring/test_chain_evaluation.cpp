/*
 * Runs whole dredging chains through calc_keten_vals over the shared fixture matrix and checks
 * both the returned sums and the stage rows it writes into the caller's table. A chain is five
 * keys in stage order, and its table is built anew for each evaluation because the call fills it.
 * Two parameterised suites cover complete chains and the limits on layer thickness; the other
 * tests isolate single rules and the kinds of error. Where sediment decay matters on its own,
 * calc_emissions_from_sed supplies the expected term.
 */
#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"
#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/scoring_fixture.hpp"

#include <gtest/gtest.h>
#include <cmath>

namespace {

using namespace slik::scoring;
using slik::NaN;
using slik::Value;
using slik::test::fixture_matrix;

// The expected sums below were worked out by hand and with an independent script from the
// chain rules, not with this code, over the fixture catalogue.
ChainTable chain(std::array<const char*, 5> keys) {
    // A null key leaves its StepKey in the default state, which stands for a stage the chain does
    // not have.
    std::array<StepKey, 5> k;
    for (std::size_t i = 0; i < 5; ++i)
        if (keys[i]) k[i] = keys[i];
    return ChainTable::from_keys(k);
}

// The keys run baggeren, transport1, tussenstation, transport2, toepassing. reuse is a percentage,
// so 80 enters the volume as a growth factor of 1.8, and expected follows the order of got in the
// test body.
struct ChainCase {
    const char* name;
    std::array<const char*, 5> keys;
    double dis1, dis2, reuse, OC_p, d_layer;
    bool emissions, contamination;
    std::array<double, 4> expected;
};

class ChainSums : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainSums, MatchTheWorkedOutValues) {
    const auto& c = GetParam();
    auto table = chain(c.keys);
    const auto sum = calc_keten_vals(c.dis1, c.dis2, c.reuse, fixture_matrix(), 7.5, c.OC_p, 1200,
                                     c.d_layer, table, c.emissions, c.contamination);
    const std::array<double, 4> got = {sum.kosten_baten, sum.emissies, sum.volumes, sum.natuur_sys};
    // The tolerance is relative for large sums and 1e-6 absolute below 1: 617.3 may be off by
    // about 0.0006, while an expected volume of 0 still leaves room for rounding.
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_NEAR(got[a], c.expected[a], 1e-6 * std::max(1.0, std::abs(c.expected[a])))
            << aspect_names[a];
    EXPECT_FALSE(sum.stappen.has_value());
}

// The expected volumes can be checked as the geometric mean of two growth factors, less one:
// "oever" has sqrt(1.8 × 0.8) - 1 = 0.2 and "weiland" has sqrt(1.4 × 1.0) - 1 = 0.1832. The "kant"
// thickness of 0.05 is below that application's minimum, so its decay is computed for 0.1.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainSums,
    testing::Values(
        // depot decay of two years, none at the bank blocks, volume factor from "oever_h"
        ChainCase{"oever",
                  {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "oever"},
                  18,
                  30,
                  80,
                  5,
                  0.8,
                  true,
                  false,
                  {-24.6, 138.896488994, 0.2, 5.16666666667}},
        // thickness 5 clamped to 2 at the depot; the dike continues from the depot's table
        ChainCase{"dijk",
                  {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "dijk"},
                  18,
                  30,
                  90,
                  5,
                  5,
                  true,
                  false,
                  {-34.7, 562.400376779, 0.307669683062, 4.83333333333}},
        // no depot: the dike model runs without a prior and row 18 is read all the same
        ChainCase{"dijk without depot",
                  {"snijkopzuiger", "leiding", nullptr, nullptr, "dijk"},
                  18,
                  0,
                  90,
                  5,
                  1,
                  true,
                  false,
                  {-5.6, 528.110852973, 0.307669683062, 5}},
        // push boat added to the crane, contamination 1.03 with a reduction, "storten_h" factor
        ChainCase{"storten",
                  {"draadkraan", "schip", nullptr, nullptr, "storten"},
                  10,
                  0,
                  0,
                  5,
                  0.5,
                  true,
                  true,
                  {-64.474, 528.655227509, 0, 1.5}},
        // only dredging and application: the middle rows drop out of every sum
        ChainCase{"kant",
                  {"graafmachine", nullptr, nullptr, nullptr, "kant"},
                  30,
                  0,
                  60,
                  9,
                  0.05,
                  true,
                  false,
                  {-6.92, 617.313340523, 0.264911064067, 3.75}},
        // switch off: no decay anywhere, depot emission 0
        ChainCase{"weiland, switch off",
                  {"tractor_pomp", "leiding", "doorgangsdepot", nullptr, "weiland"},
                  1,
                  0,
                  40,
                  5,
                  0.5,
                  false,
                  true,
                  {-10.93666, 6.40376, 0.18321595662, 5.16666666667}}),
    [](const auto& info) {
        // GoogleTest wants unique names made of letters, digits and underscores, so two cases must
        // not differ in punctuation alone. "weiland, switch off" becomes "weiland__switch_off".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// An absent stage must read as NaN and not as 0, because 0 is a real score, as the dredging volume
// at the end shows.
TEST(ChainEvaluation, MissingStagesAreNanInEveryColumnAndTheTableIsFilledInPlace) {
    auto table = chain({"graafmachine", nullptr, nullptr, nullptr, "kant"});
    calc_keten_vals(30, 0, 60, fixture_matrix(), 7.5, 9, 1200, Value(0.2), table, true, false);
    for (Stage s : {Stage::transport1, Stage::tussenstation, Stage::transport2}) {
        EXPECT_TRUE(std::isnan(table[s].kosten_baten));
        EXPECT_TRUE(std::isnan(table[s].emissies));
        EXPECT_TRUE(std::isnan(table[s].volumes));
        EXPECT_TRUE(std::isnan(table[s].natuur_sys));
    }
    ASSERT_TRUE(table.sum.has_value());
    // dredging stage: machine plus push boat, application: f_b × (b - c) with f_a still 1
    EXPECT_DOUBLE_EQ(table[Stage::baggeren].kosten_baten, -6.0);
    // This is -0.92, which together with the -6.0 of dredging gives the -6.92 expected for the
    // "kant" chain above.
    EXPECT_DOUBLE_EQ(table[Stage::toepassing].kosten_baten, (1.0 - 2.0) * (1 - 0.08));
    EXPECT_DOUBLE_EQ(table[Stage::baggeren].emissies, 4.5);
    EXPECT_EQ(table[Stage::baggeren].volumes, 0.0);
}

// The base cost is -0.2 × 10 = -2.0. "tractor_pomp" brings a volume reduction of 0.02, giving
// -1.96, and contamination multiplies that by 1.03 to -2.0188. "snijkopzuiger" has no reduction,
// so the flag leaves -2.0 as it is.
TEST(ChainEvaluation, ContaminationAppliesOnlyWithAVolumeReduction) {
    const auto m = fixture_matrix();
    auto transport_cost = [&](const char* dredge, bool contamination) {
        auto table = chain({dredge, "leiding", nullptr, nullptr, "weiland"});
        calc_keten_vals(10, 0, 40, m, 7.5, 5, 1200, Value(0.5), table, false, contamination);
        return table[Stage::transport1].kosten_baten;
    };
    EXPECT_DOUBLE_EQ(transport_cost("tractor_pomp", true), -0.2 * 10 * 0.98 * 1.03);
    EXPECT_DOUBLE_EQ(transport_cost("tractor_pomp", false), -0.2 * 10 * 0.98);
    EXPECT_DOUBLE_EQ(transport_cost("snijkopzuiger", true), -0.2 * 10);
}

TEST(ChainEvaluation, VolumeIsTheGeometricMeanOfGrowthFactors) {
    const auto m = fixture_matrix();
    auto volume = [&](const char* app, double reuse) {
        auto table = chain({"snijkopzuiger", "leiding", "doorgangsdepot", "as", app});
        return calc_keten_vals(18, 30, reuse, m, 7.5, 5, 1200, Value(1.0), table, false, false)
            .volumes;
    };
    EXPECT_NEAR(volume("oever", 60), std::sqrt(1.6 * 0.8) - 1, 1e-12);
    EXPECT_NEAR(volume("oever", 60), 0.13137, 1e-5);
    // Without reuse the result must be exactly 0; the square root formula alone would give
    // sqrt(0.8) - 1, about -0.106.
    EXPECT_EQ(volume("oever", 0), 0.0);
    EXPECT_NEAR(volume("dijk", 90), std::sqrt(1.9 * 0.9) - 1, 1e-12);
    // landfill ignores the reuse share: her = 0 next to its added volume of 0
    EXPECT_EQ(volume("storten", 75), 0.0);
}

// given goes into the chain and used into the separate decay calculation, so the two emissions
// agree only if the chain clamps given to used.
struct ClampCase {
    const char* application;
    double given, used;
    const char* warning;  // nullptr: none
};

class LayerClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(LayerClamp, ClampsToTheRangeAndWarnsOnTheDiagnosticLog) {
    const auto& c = GetParam();
    slik::test::CapturedDiagnostics log;

    // With only dredging and application present, the summed emission has three parts: 5.0 for
    // dredging, the application's own emission and its decay.
    auto table = chain({"snijkopzuiger", nullptr, nullptr, nullptr, c.application});
    const double emission = calc_keten_vals(0, 0, 50, fixture_matrix(), 7.5, 5, 1200,
                                            Value(c.given), table, true, false)
                                .emissies;
    // The arguments 7.5, 5 and 1200 must equal those of the chain call. Index 20 is the last row
    // of a table computed without a prior; the dike, read at row 18, is not among these cases.
    const auto decay = calc_emissions_from_sed(7.5, c.used, c.application, 5, 1200);
    // the landfill's own emission shrinks with its volume factor from "storten_h"
    const double volume_factor = std::string(c.application) == "storten" ? 0.9 : 1.0;
    const double e_app = fixture_matrix().mean_of_matches("CO2_uitvoering", c.application);
    EXPECT_NEAR(emission, 5.0 + e_app * volume_factor + decay.CO2_eq_total_m3[20], 1e-9);

    const std::string text = log.str();
    if (c.warning) {
        EXPECT_NE(text.find(std::string(" - WARNING - ") + c.warning), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    }
}

// Both ends of a range belong to it: "kant" takes 0.1 and 0.3 silently, while 0.05 is raised to
// 0.1 and 0.31 lowered to 0.3, each with a warning.
INSTANTIATE_TEST_SUITE_P(
    Bounds, LayerClamp,
    testing::Values(
        ClampCase{"kant", 0.05, 0.1, "Provided d_layer is lower than minimum of database"},
        ClampCase{"kant", 0.1, 0.1, nullptr}, ClampCase{"kant", 0.3, 0.3, nullptr},
        ClampCase{"kant", 0.31, 0.3, "Provided d_layer is larger than maximum of database"},
        ClampCase{"storten", 1.5, 1.0, "Provided d_layer is larger than maximum of database"},
        ClampCase{"weiland", 0.1, 0.2, "Provided d_layer is lower than minimum of database"},
        ClampCase{"weiland", 1.0, 1.0, nullptr}));

// A default Value acts as a NaN thickness. calc_emissions_from_sed returns NaN totals for that,
// yet the chain must report 0 for the depot, and neither limit may set off a warning.
TEST(ChainEvaluation, NanThicknessPassesWithoutWarningAndCountsNoDecay) {
    slik::test::CapturedDiagnostics log;
    auto table = chain({"snijkopzuiger", "leiding", "doorgangsdepot", "as", "oever"});
    calc_keten_vals(18, 30, 80, fixture_matrix(), 7.5, 5, 1200, Value(), table, true, false);
    EXPECT_EQ(log.str().find("WARNING"), std::string::npos);
    EXPECT_EQ(table[Stage::tussenstation].emissies, 0.0);

    // the dike body is always 2 thick, so its decay still counts
    auto dike = chain({"snijkopzuiger", nullptr, nullptr, nullptr, "dijk"});
    // Without a depot the dike table starts fresh and its row 18 is read; 4.0 is the application's
    // emission before decay.
    calc_keten_vals(18, 30, 80, fixture_matrix(), 7.5, 5, 1200, Value(), dike, true, false);
    EXPECT_NEAR(dike[Stage::toepassing].emissies,
                4.0 + calc_emissions_from_sed(7.5, 2, "dijk", 5, 1200).CO2_eq_total_m3[18], 1e-9);
}

// The exception type tells the causes apart: TypeError for an absent key or a thickness that is
// text, MissingEntryError for a name without an entry, ValueError for an ambiguous one.
TEST(ChainEvaluation, FailuresKeepTheirKind) {
    const auto m = fixture_matrix();
    auto evaluate = [&](std::array<const char*, 5> keys, Value d_layer = Value(0.5)) {
        auto table = chain(keys);
        calc_keten_vals(1, 1, 50, m, 7.5, 5, 1200, d_layer, table, true, false);
    };
    EXPECT_THROW(evaluate({nullptr, "leiding", nullptr, nullptr, "kant"}), slik::TypeError);
    EXPECT_THROW(
        evaluate({"snijkopzuiger", nullptr, nullptr, nullptr, "kant"}, Value(std::string("dik"))),
        slik::TypeError);
    EXPECT_THROW(evaluate({"snijkopzuiger", nullptr, nullptr, nullptr, "akker"}),
                 slik::MissingEntryError);
    EXPECT_THROW(evaluate({"snijkopzuiger", "doorgangsdepot", nullptr, nullptr, "kant"}),
                 slik::MissingEntryError);  // no track factor
    // sole_match throws ValueError for no match as well, so MissingEntryError here depends on
    // first_match being consulted before it.
    EXPECT_THROW(evaluate({"bagger", nullptr, nullptr, nullptr, "kant"}),
                 slik::MissingEntryError);  // first_match of the volume reduction
    EXPECT_THROW(evaluate({"d", nullptr, nullptr, nullptr, "kant"}),
                 slik::ValueError);  // "d" is in several labels: sole_match of the cost
}

}  // namespace

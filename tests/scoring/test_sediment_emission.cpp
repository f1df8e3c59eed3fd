/*
 * Pins the yearly table that calc_emissions_from_sed returns: its decay columns, its continuation
 * from an earlier table, and how layer thickness divides the carbon between aerobic and anaerobic
 * emission.
 */
#include "scoring/chain_evaluation.hpp"
#include "common/value.hpp"

#include <gtest/gtest.h>

#include <cmath>

using slik::scoring::calc_emissions_from_sed;

namespace {

// The tolerance scales with expected and is zero when expected is 0, so a zero would have to match
// exactly.
void expect_rel(double actual, double expected, double rel = 1e-6) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * rel) << "expected " << expected;
}

TEST(SedimentEmission, ReferenceSedimentWithoutPrior) {
    const auto t = calc_emissions_from_sed(7.5, 0.5, "kant", 9.0, 1200.0);
    ASSERT_EQ(t.size(), 21u);
    EXPECT_EQ(t.toepassing, "kant");
    expect_rel(t.k[0], 0.21 * std::pow(7.5, -0.96));
    EXPECT_NEAR(t.k[0], 0.030350, 5e-7);
    EXPECT_NEAR(t.OC_t[2], 8.491975, 5e-6);
    EXPECT_NEAR(t.CO2_eq_total_m3[2], 191.5748, 5e-4);
    EXPECT_NEAR(t.CO2_eq_total_m3[20], 923.4027, 5e-4);
    EXPECT_EQ(t.p_OM[0], 0.0);
    EXPECT_EQ(t.CO2_eq_total_m3[0], 0.0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t.t_placement[i], static_cast<double>(i));
        // The decayed and remaining parts add up to the initial 9.0 in each row; in row 2 that is
        // about 0.508 + 8.492.
        expect_rel(t.p_OM[i] + t.OC_t[i], 9.0, 1e-12);
    }
}

TEST(SedimentEmission, DikeContinuesFromTheDepotTable) {
    const auto depot = calc_emissions_from_sed(7.5, 0.5, "dijk", 9.0, 1200.0);
    // The dike takes over at the depot's row 2, which leaves 21 - 2 = 19 rows and a first age of
    // 7.5 + 2 = 9.5.
    const auto dike = calc_emissions_from_sed(7.5, 2.0, "dijk", 9.0, 1200.0, &depot);
    ASSERT_EQ(dike.size(), 19u);
    EXPECT_EQ(dike.age[0], 9.5);
    expect_rel(dike.OC_t[0], depot.OC_t[2], 1e-15);
    EXPECT_NEAR(dike.CO2_eq_total_m3[18], 778.1182, 5e-4);

    const auto fresh = calc_emissions_from_sed(7.5, 2.0, "dijk", 9.0, 1200.0);
    ASSERT_EQ(fresh.size(), 21u);
    EXPECT_NEAR(fresh.CO2_eq_total_m3[18], 932.7795, 5e-4);
}

TEST(SedimentEmission, LayerThicknessSplitsAerobicAndAnaerobic) {
    const auto thin = calc_emissions_from_sed(7.5, 0.1, "kant", 9.0, 1200.0);
    EXPECT_EQ(thin.CO2_anaeroob[20], 0.0);
    EXPECT_EQ(thin.CO2_eq_CH4_anaeroob[20], 0.0);
    expect_rel(thin.CO2_aeroob[20], thin.C_em[20] * 44.0 / 12.0);

    const auto thick = calc_emissions_from_sed(7.5, 2.0, "kant", 9.0, 1200.0);
    // (2.0 - 0.1) / 2.0 = 0.95 of the layer lies below the aerobic 0.1, and half of that carbon
    // counts as CO2.
    expect_rel(thick.CO2_anaeroob[20], thick.C_em[20] * 44.0 / 12.0 * 0.95 * 0.5);

    // Thickness enters only after the decay itself, so a NaN spoils the totals but not OC_t.
    const auto unknown = calc_emissions_from_sed(7.5, slik::NaN, "kant", 9.0, 1200.0);
    EXPECT_TRUE(std::isnan(unknown.CO2_eq_total_m3[20]));
    EXPECT_FALSE(std::isnan(unknown.OC_t[20]));

    const auto clean = calc_emissions_from_sed(7.5, 0.5, "kant", 0.0, 1200.0);
    for (double v : clean.CO2_eq_total_m3) EXPECT_EQ(v, 0.0);
}

}  // namespace

/*
 * Checks the results page's small rules as plain function calls, without a window: how soil shares
 * rebalance, how weights and transport steps are worded, and when a distance is filled in
 * beforehand.
 */
#include "screens/results/page_rules.hpp"

#include "assessment/project_answers.hpp"

#include <gtest/gtest.h>

namespace slik::screens {
namespace {

using assessment::ProjectAnswers;

TEST(PageRules, RebalancingAbsorbsInTheOrderOfTheShares) {
    struct Case {
        const char* changed;
        long long typed;
        // Shares stand in the order sand, silt, clay, and add up to 100 before and after.
        SoilShares before, after;
    };
    // Sand or silt takes its increase from clay first, clay takes it from sand first. Sand typed
    // as 80 needs 20 more: clay gives its 10 and silt the other 10, leaving {80, 20, 0}. An entry
    // of 150 is capped at 100.
    const Case cases[] = {
        {"Zand fractie", 70, {60, 30, 10}, {70, 30, 0}},
        {"Zand fractie", 80, {60, 30, 10}, {80, 20, 0}},
        {"Silt fractie", 50, {30, 40, 30}, {30, 50, 20}},
        {"Klei fractie", 90, {60, 30, 10}, {0, 10, 90}},
        {"Zand fractie", 150, {60, 30, 10}, {100, 0, 0}},
        {"Klei fractie", 20, {60, 30, 10}, {50, 30, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rebalance(c.changed, c.typed, c.before), c.after) << c.changed << " " << c.typed;
}

TEST(PageRules, WeightsAreShownTheDutchWay) {
    EXPECT_EQ(weight_text(0.25), QStringLiteral("0,25"));
    EXPECT_EQ(weight_text(1.0), QStringLiteral("1"));
    EXPECT_EQ(weight_text(0.0), QStringLiteral("0"));
}

TEST(PageRules, TransportNamesAndDestinations) {
    EXPECT_EQ(short_step_name(QStringLiteral("Transport per as")), QStringLiteral("Per as"));
    EXPECT_EQ(short_step_name(QStringLiteral("Snijkopzuiger")), QStringLiteral("Snijkopzuiger"));
    EXPECT_TRUE(is_transport_step(QStringLiteral("Per leiding")));
    EXPECT_TRUE(is_transport_step(QStringLiteral("Transport per schip")));
    EXPECT_FALSE(is_transport_step(QStringLiteral("Doorgangsdepot")));
    // The "Toepassen als" line is dropped, while any other line break becomes a space.
    EXPECT_EQ(transport_destination("Toepassen als\nOeverblokken"), "Oeverblokken");
    EXPECT_EQ(transport_destination("Afdekken\nStortplaats"), "Afdekken Stortplaats");
    EXPECT_EQ(transport_destination("Doorgangsdepot"), "Doorgangsdepot");
}

TEST(PageRules, DistancePrefillNeedsOneOfTheQuestionnaireDistances) {
    ProjectAnswers none;
    // The defaults alone must not trigger a prefill.
    none.add_distance_defaults();
    EXPECT_FALSE(prefill_distance(none, "Oeverblokken", "Toepassen als\nOeverblokken"));
    EXPECT_FALSE(prefill_distance(none, "Doorgangsdepot", "Doorgangsdepot"));

    ProjectAnswers depot_only = none;
    depot_only.put(assessment::keys::distance_depot, std::string("12"));
    EXPECT_EQ(prefill_distance(depot_only, "Doorgangsdepot", "Doorgangsdepot"),
              QStringLiteral("12"));
    // A depot distance does not stand in for the missing landfill distance, yet it is enough to
    // release the Oeverblokken default below.
    EXPECT_FALSE(prefill_distance(depot_only, "Storten", "Storten"));
    EXPECT_EQ(prefill_distance(depot_only, "Oeverblokken", "Toepassen als\nOeverblokken"),
              answer_text(depot_only, "Km_Oeverblokken"));

    ProjectAnswers both = depot_only;
    both.put(assessment::keys::distance_landfill, std::string("25"));
    EXPECT_EQ(prefill_distance(both, "Storten", "Storten"), QStringLiteral("25"));
}

}  // namespace
}  // namespace slik::screens

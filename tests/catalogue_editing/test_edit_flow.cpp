// A value edited in the catalogue window reaches the scores: through the save, the refresh
// thread and the read of the variables workbook into a new parameter matrix.

#include "scoring/benchmark_table.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"
#include "assessment/score_computation.hpp"
#include "catalogue/answers_access.hpp"
#include "datagen/chain_source.hpp"
#include "tests/catalogue_editing/editing_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using slik::test::EditingWorld;
namespace assessment = slik::assessment;

// One set of answers for scoring the chains before and after the edit. The sand, silt and clay
// shares add up to 100 (60 + 30 + 10).
assessment::ProjectAnswers typical_batch() {
    assessment::ProjectAnswers a;
    a.put(assessment::keys::volume, 10000.0);
    a.put(assessment::keys::distance_landfill, 20.0);
    a.put(assessment::keys::distance_depot, 15.0);
    a.store_classes("Klasse industrie", "Klasse B", "Verspreidbaar over aangrenzend perceel");
    a.add_distance_defaults();
    a.put(assessment::keys::sand, 60.0);
    a.put(assessment::keys::silt, 30.0);
    a.put(assessment::keys::clay, 10.0);
    a.put(assessment::keys::organic, 5.0);
    return a;
}

// Takes the chains from the repository's own data file and passes them on as JSON text, the form
// that the parser of the table reads.
assessment::ChainTemplateTable chain_templates() {
    const auto chains =
        slik::datagen::load_chains(std::filesystem::path(SLIK_SOURCE_DIR) / "data" / "chains.json");
    return assessment::parse_chain_template_table(slik::datagen::chain_table_json(chains).dump());
}

// Scores the five chains with whatever matrix the world holds at the time of the call. The
// catalogue must have been read before, since both pointers taken from the state are dereferenced.
std::array<assessment::AspectValues, 5> chain_sums(EditingWorld& world,
                                                   const assessment::ProjectAnswers& answers) {
    const auto idx_cat = world.state().idx_cat();
    const auto laagdiktes = world.state().laagdiktes();
    EXPECT_NE(idx_cat, nullptr);
    EXPECT_NE(laagdiktes, nullptr);
    const auto ketens = assessment::initial_ketens();
    const auto templates = chain_templates();
    const slik::scoring::BenchmarkTable no_benchmark;
    const assessment::ScoreInputs in{answers,      *idx_cat, *laagdiktes,
                                     no_benchmark, true,     {0.25, 0.25, 0.25, 0.25},
                                     ketens,       templates};
    // A new state for each call, so nothing computed before the edit can carry over into the
    // scores after it.
    assessment::ScoreState state;
    // The distances go into the state first, because evaluate_chains is given that state.
    assessment::update_distances(answers, state);
    return assessment::evaluate_chains(in, state);
}

TEST(CatalogueEditFlow, ACostChangedInGraafmachineScoresTheChainsThatUseItDifferently) {
    EditingWorld world;
    // With consent refused in advance the refresh neither asks nor mails, which keeps this test to
    // the scores.
    world.accepted().set(slik::catalogue_editing::Consent::rejected);
    assessment::ProjectAnswers answers = typical_batch();
    auto reader = world.reader();
    reader.answers = slik::catalogue::answers_access(answers);
    world.set_reader(reader);

    // The start-up read.
    ASSERT_EQ(slik::catalogue::catalogus_update(reader), slik::catalogue::StartupOutcome::done);
    // Kept to show later that the refresh put a new matrix in place.
    const auto before_matrix = world.state().idx_cat();
    const auto before = chain_sums(world, answers);

    world.open_step("Schuifboot +\nGraafmachine");
    auto* window = world.editor().editing_window();
    ASSERT_NE(window, nullptr);
    auto* grid = window->current_grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->sheet_name(), QStringLiteral("Graafmachine"));
    const auto row = slik::test::row_named(*grid, QStringLiteral("kosten_uitvoering"));
    ASSERT_TRUE(row.has_value());
    // The grid shows numbers the Dutch way, so the text is read and written with the Dutch locale.
    // With a cost of 6 the new value is 46.
    const double old_cost = QLocale(QLocale::Dutch).toDouble(grid->shown(*row, 2));
    const double new_cost = old_cost + 40.0;
    slik::test::type_into_cell(*grid, *row, 2, QLocale(QLocale::Dutch).toString(new_cost));
    slik::test::press_enter(*grid);

    world.maximise_tool();
    ASSERT_FALSE(world.editor().editing());
    // The scores are marked stale when the tool is maximised, before the test waits for the
    // refresh.
    EXPECT_EQ(world.stale_shown(), 1);
    // "Ververs score": the refresh waits for cat_ref before it computes.
    world.editor().join_cat_ref();
    // ASSERT, because comparing scores makes no sense while the old matrix is still in use.
    ASSERT_NE(world.state().idx_cat(), before_matrix);
    const auto after = chain_sums(world, answers);

    // Op de kant is dredged by Schuifboot + Graafmachine; Storten by Schuifboot + Draadkraan
    // and the other three by Snijkopzuiger.
    const std::size_t kant = 1;
    // The changed cost must move the first value of this chain and leave the second alone.
    EXPECT_NE(after[kant][0], before[kant][0]);
    EXPECT_EQ(after[kant][1], before[kant][1]);
    // The four other chains do not use the edited machine. Exact equality of doubles is right
    // here: the same inputs go through the same computation twice.
    for (std::size_t k : {0u, 2u, 3u, 4u}) {
        EXPECT_EQ(after[k][0], before[k][0]) << assessment::short_toepassingen[k];
        EXPECT_EQ(after[k][1], before[k][1]) << assessment::short_toepassingen[k];
    }
}

}  // namespace

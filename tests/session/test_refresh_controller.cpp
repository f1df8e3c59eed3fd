// The refresh steps without a widget: the matrix read and its retry, the benchmark switch,
// feasibility, the wait for cat_ref, the score, and the popup each failure leads to.

#include "session/refresh_controller.hpp"

#include "assessment/project_answers.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/excel_application.hpp"
#include "common/errors.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slik::session {
namespace {

using test::program_data;

// A refresh controller on the small program directory, with a workbook read that follows a
// script and a log of the calls the steps make, in their order.
struct World {
    // Loaded anew for each World, because a refresh writes into it: the sediment tests read the
    // replaced benchmark and the switch state back from here. The controller is declared last, so
    // it is destroyed before the data, state and answers it works on.
    StartupData data = load_startup_data(program_data().dir, default_settings());
    catalogue::CatalogueState state;
    std::shared_ptr<assessment::ProjectAnswers> answers =
        std::make_shared<assessment::ProjectAnswers>(test::typical_batch());
    /// Failures of successive reads: "" reads normally.
    std::vector<std::string> read_failures;
    /// The excel_error of each read, as the read found it.
    std::vector<int> read_modes;
    // Emptied at the start of run(), so it describes one refresh, while read_modes and
    // read_failures run on through the life of the World.
    std::vector<std::string> calls;
    std::unique_ptr<RefreshController> refresh;

    // The service lambdas capture this, so a World must stay where it was built; the tests keep it
    // as a local variable and pass it by reference.
    World() {
        RefreshServices services;
        services.read_parameter_matrix = [this] {
            calls.push_back("read");
            read_modes.push_back(state.excel_error());
            // read_modes has just grown, so its last index is the number of this read counted from
            // zero: the second read of a World looks at read_failures[1]. Reads past the end of
            // the script succeed.
            const std::size_t i = read_modes.size() - 1;
            if (i < read_failures.size() && !read_failures[i].empty())
                throw catalogue::AutomationError(read_failures[i]);
            // Only a read that succeeds gets here. It publishes the matrix and sets the trigger to
            // the current volume, which is how the next refresh knows that no read is due; after a
            // throw the trigger keeps its old value.
            test::publish_catalogue(state);
            answers->set_bb_trigger(answers->get(assessment::keys::volume));
        };
        services.join_cat_ref = [this] { calls.push_back("join"); };
        // The text depends on whether data still holds a benchmark at the moment of the call, so
        // the log shows not just that the hook ran but that the old set had already been let go.
        services.before_benchmark_load = [this] {
            calls.push_back(data.benchmark ? "clear with the old set" : "clear");
        };
        refresh = std::make_unique<RefreshController>(data, state, answers, std::move(services));
    }
    RefreshOutcome run(bool sediment_emissions = true) {
        calls.clear();
        return refresh->refresh({{0.25, 0.25, 0.25, 0.25}, sediment_emissions});
    }
};

// A read is due when the trigger differs from the volume. The first read makes them equal, so the
// second refresh only joins; a volume of 750 makes them differ, and the read that follows sets the
// trigger to 750 too.
TEST(RefreshController, ReadsTheMatrixOnlyWhenTheVolumeChanged) {
    World w;
    EXPECT_EQ(w.run().failure, RefreshFailure::none);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"read", "join"}));
    ASSERT_TRUE(w.refresh->result());
    EXPECT_EQ(w.refresh->alternatieven().size(), 5u)
        << "the typical batch allows every scored application";

    EXPECT_EQ(w.run().failure, RefreshFailure::none);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"join"}));

    w.answers->put(assessment::keys::volume, 750.0);
    w.run();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"read", "join"}));
    // The volume is still 750, but a trigger of zero no longer matches it, so a read is forced
    // without any changed answer.
    w.answers->set_bb_trigger(0.0);  // as after "Berekenen"
    w.run();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"read", "join"}));
}

// The length of modes is the number of reads expected. A rejected call and a lost connection
// script one failure only, so a wrongly added second read would succeed and publish a matrix; both
// expectations would then fail.
TEST(RefreshController, OnlyABridgeFailureGetsASecondReadInTheOtherMode) {
    const std::string bridge = std::string(catalogue::kBridgeModule) + ": Workbooks.Open failed";
    const struct {
        const char* name;
        std::vector<std::string> failures;
        std::vector<int> modes;
        bool published;
    } cases[] = {
        {"success", {}, {0}, true},
        {"bridge failure, then success", {bridge}, {0, 1}, true},
        {"no attribute, then success",
         {"'_Application' object has no attribute 'Workbooks'"},
         {0, 1},
         true},
        {"bridge failure twice", {bridge, bridge}, {0, 1}, false},
        {"call rejected", {catalogue::kCallRejected}, {0}, false},
        {"disconnected", {catalogue::kDisconnected}, {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // The first mode expected is 0 in every case, so this leftover 1 shows that the refresh
        // resets the mode itself.
        w.state.set_excel_error(1);  // a refresh starts in the normal mode whatever came before
        w.read_failures = c.failures;
        const RefreshOutcome outcome = w.run();
        EXPECT_EQ(w.read_modes, c.modes);
        EXPECT_EQ(w.state.idx_cat() != nullptr, c.published);
        // A read that failed for good leaves no matrix: the user is sent back with a message
        // that says why.
        EXPECT_EQ(outcome.failure,
                  c.published ? RefreshFailure::none : RefreshFailure::missing_answer);
        if (!c.published) {
            // The message has to carry the text of the last failure, the one after which no
            // further read was tried.
            EXPECT_NE(outcome.message.find(c.failures.back()), std::string::npos)
                << outcome.message;
        }
    }
}

TEST(RefreshController, AFailedReadKeepsThePreviousMatrix) {
    World w;
    w.run();
    // Kept to compare the published object itself: a matrix published again with equal values
    // would not pass.
    const auto before = w.state.idx_cat();
    w.answers->set_bb_trigger(0.0);
    // The first read has already used index 0, so the empty text only holds its place and the
    // second read finds the failure. That text is no bridge failure, hence no retry and a total of
    // two reads.
    w.read_failures = {"", "Excel reageert niet"};
    const RefreshOutcome outcome = w.run();
    EXPECT_EQ(outcome.failure, RefreshFailure::none);
    EXPECT_EQ(w.state.idx_cat(), before);
    EXPECT_EQ(w.read_modes.size(), 2u);
    // The previous values are used, and the user is told so with the reason.
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_NE(outcome.notes[0].find("de vorige waarden zijn gebruikt"), std::string::npos);
    EXPECT_NE(outcome.notes[0].find("Excel reageert niet"), std::string::npos);
    // A read that succeeds again says nothing more.
    w.answers->set_bb_trigger(0.0);
    // The third read lies past the two scripted entries and succeeds, so the note from the failed
    // read must not linger.
    EXPECT_TRUE(w.run().notes.empty());
}

TEST(RefreshController, CachedValuesThatStandInForFormulasAreToldAtEveryRefresh) {
    World w;
    EXPECT_TRUE(w.run().notes.empty());
    const std::string warning =
        "In Storten!B5 staat een formule met ONBEKEND(); de bewaarde waarde is gebruikt";
    w.state.publish_formula_warnings({warning});
    // The run above brought the trigger level with the volume, so neither of these refreshes reads
    // the workbook. The warning must therefore come from the state, and showing it once must not
    // use it up.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(w.run().notes, std::vector<std::string>{warning});
}

TEST(RefreshController, TheSedimentSwitchReleasesTheOldSetBeforeLoadingTheOther) {
    World w;
    w.run();
    // A bare pointer, so the test itself does not keep the old set alive. It is compared only
    // while the switch is unchanged.
    const scoring::Benchmark* original = w.data.benchmark.get();
    EXPECT_FALSE(w.data.benchmark->df_all_sum.single_precision());

    w.run(true);
    EXPECT_EQ(w.data.benchmark.get(), original);  // unchanged switch: nothing loaded

    // Off, then on again: each change reloads, always in single precision.
    for (const bool on : {false, true}) {
        // The switch stands at on after the runs above, so off must come first; starting with on
        // would load nothing and log no clear.
        SCOPED_TRACE(on ? "on" : "off");
        w.run(on);
        // "clear" rather than "clear with the old set" proves that the benchmark pointer was
        // already empty when the hook ran, so the two sets are not held by data at once.
        EXPECT_EQ(w.calls, (std::vector<std::string>{"clear", "join"}));
        EXPECT_EQ(w.data.emission_sed, on);
        EXPECT_EQ(w.data.prev_check_state, on ? 1 : 0);
        EXPECT_EQ(w.data.benchmark->data_benchmark.emissions_from_sed, on);
        EXPECT_TRUE(w.data.benchmark->df_all_sum.single_precision());
    }
}

TEST(RefreshController, AMissingBenchmarkAtTheSwitchIsNotCaught) {
    World w;
    w.run();
    w.data.benchmark_folder = "no such folder";
    // The switch must change here, or the folder would not be looked at. The exception leaves
    // refresh() as it is instead of becoming a RefreshFailure with a popup.
    EXPECT_THROW(w.run(false), MissingEntryError);
}

TEST(RefreshController, TheScoreWaitsForCatRef) {
    World w;
    // No read is due; the matrix comes only from the catalogue refresh thread.
    w.answers->set_bb_trigger(w.answers->get(assessment::keys::volume));
    // Replaced after construction through services(). With no read due, this join is the only
    // source of a matrix, so a refresh that looked for the matrix before joining would end in
    // missing_answer.
    w.refresh->services().join_cat_ref = [&w] { test::publish_catalogue(w.state); };
    EXPECT_EQ(w.run().failure, RefreshFailure::none);
    EXPECT_TRUE(w.refresh->result());
}

TEST(RefreshController, EachFailureLeadsToItsPopup) {
    {
        SCOPED_TRACE("a missing answer: back to the questionnaire, no wait, no score");
        World w;
        w.run();
        // A copy of the marks, taken before the second refresh, so that the comparison below would
        // notice a result that was overwritten.
        const auto scores = w.refresh->result()->scores.marks_toep;
        w.answers->remove("Organische fractie");
        const RefreshOutcome outcome = w.run();
        EXPECT_EQ(outcome.failure, RefreshFailure::missing_answer);
        EXPECT_NE(outcome.message.find("Organische fractie"), std::string::npos) << outcome.message;
        EXPECT_EQ(popup_title(outcome.failure),
                  "U bent iets vergeten in te vullen in de vorige paginas, gelieve dit te "
                  "herstellen");
        EXPECT_EQ(w.refresh->result()->scores.marks_toep, scores);
    }
    {
        SCOPED_TRACE("no matrix read yet");
        World w;
        // Setting the trigger to the volume suppresses the read, and the default join publishes
        // nothing, so the refresh reaches the score without a matrix.
        w.answers->set_bb_trigger(w.answers->get(assessment::keys::volume));
        const RefreshOutcome outcome = w.run();
        EXPECT_EQ(outcome.failure, RefreshFailure::missing_answer);
        EXPECT_EQ(outcome.message, "De variabelen uit de catalogus zijn (nog) niet ingelezen");
        EXPECT_FALSE(w.refresh->result());
    }
    {
        SCOPED_TRACE("a text in the catalogue: the restart popup, the previous scores stay");
        World w;
        w.run();
        const auto scores = w.refresh->result()->scores.marks_toep;
        catalogue::Laagdiktes text_layer = test::program_data().laagdiktes;
        text_layer[0] = std::string("dik");
        // Published after the first refresh, with the trigger already level with the volume, so no
        // new read comes between this text and the score.
        w.state.publish_laagdiktes(text_layer);
        const RefreshOutcome outcome = w.run();
        EXPECT_EQ(outcome.failure, RefreshFailure::wrong_catalogue);
        EXPECT_EQ(popup_title(outcome.failure),
                  "U heeft de catalogus foutief ingevuld, u dient de applicatie te herstarten");
        EXPECT_EQ(w.refresh->result()->scores.marks_toep, scores);
    }
    EXPECT_TRUE(popup_title(RefreshFailure::none).empty());
}

// The catalogue refresh after an edit refused a value: the previous matrix is still there, but
// nothing is scored with it until a read succeeds, and the popup names the cell.
TEST(RefreshController, ARefusedCatalogueIsNotScoredWithThePreviousMatrix) {
    World w;
    w.run();
    const auto scores = w.refresh->result()->scores.marks_toep;
    const std::string refusal =
        "In Storten!B14 van de catalogus staat 0, maar Laagdikte bij storten moet groter dan 0 "
        "zijn (m).";
    w.refresh->services().join_cat_ref = [&w, &refusal] { w.state.set_refused_catalogue(refusal); };
    const RefreshOutcome outcome = w.run();
    EXPECT_EQ(outcome.failure, RefreshFailure::wrong_catalogue);
    EXPECT_EQ(outcome.message, refusal);
    EXPECT_EQ(w.refresh->result()->scores.marks_toep, scores);

    w.refresh->services().join_cat_ref = [&w] { w.state.set_refused_catalogue({}); };
    EXPECT_EQ(w.run().failure, RefreshFailure::none);
}

TEST(RefreshController, KeepsTheChainTemplatesAndTheDistancesBetweenRefreshes) {
    World w;
    w.run();
    const double landfill = w.refresh->result()->scores.kosten_abs[0];
    // Changes step 2 of the first chain in the controller's own templates. If refresh() rebuilt
    // them from the initial chains, the cost would stay equal to landfill and the step name would
    // be back to its old text.
    assessment::replace_keten(w.refresh->ketens(), "Storten", 1, "Transport per as");
    w.run();
    EXPECT_NE(w.refresh->result()->scores.kosten_abs[0], landfill);
    EXPECT_EQ(w.refresh->ketens()[0][1], "Transport per as");
}

}  // namespace
}  // namespace slik::session

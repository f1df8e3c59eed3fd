// The results screen and `slikwijzer-cli assess --uncertainty 1000` give the same label
// stability for the same batch: both sample 1,000 times with the default seed on the inputs
// of the same computation.

#include "assessment/label_stability.hpp"
#include "assessment/project_answers.hpp"
#include "cli/assess_command.hpp"
#include "screens/results/result_page.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/live_refresh.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace slik::test {
namespace {

using json = nlohmann::json;

// Strings are stored as text and everything else is read as a double, so an integer 3 arrives as
// 3.0. A boolean, null or nested value makes get<double>() throw nlohmann's type_error, so a batch
// may hold only strings and numbers.
assessment::ProjectAnswers answers_of(const json& batch) {
    assessment::ProjectAnswers a;
    for (const auto& [key, value] : batch.items())
        if (value.is_string())
            a.put(key, value.get<std::string>());
        else
            a.put(key, value.get<double>());
    return a;
}

TEST(StabilityMatchesCli, TheScreenShowsWhatAssessUncertaintyGives) {
    ASSERT_FALSE(cli::test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    TempDir dir;
    const auto program_dir = cli::test_fixture::linked_program_dir(
        dir, {"Catalogus_outline.xlsx", "Invul_tabel_bdvariabelen_V9.xlsx", "settings.ini"});
    make_catalogue_working_copy(program_dir);
    const json batch = cli::test_fixture::typical_batch();

    // The host gets a plain pointer into this object, so it is declared before the window: the
    // window goes first and deletes its child page while the refresh still exists.
    LiveRefresh live(program_dir, answers_of(batch));
    QWidget window;
    window.resize(1280, 720);
    screens::ResultPageHost host;
    host.refresh = live.refresh.get();
    auto* page = new screens::ResultPage2(std::move(host), &window);
    page->step_to_refresh();
    ASSERT_TRUE(page->has_result());
    QDeadlineTimer deadline(60000);
    // The stability arrives while events are processed, after step_to_refresh has returned. The
    // loop ends on a result, on a failure text or after 60 seconds, and the assertion below tells
    // these apart.
    while (!page->stability() && page->stability_failure().isEmpty() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(page->stability(), nullptr) << page->stability_failure().toStdString();

    std::vector<std::string> args = {
        "assess", "--answers", "-", "--program-dir", program_dir.string(), "--uncertainty", "1000"};
    std::istringstream in(batch.dump());
    std::ostringstream out, err;
    // The "-" after --answers makes the command read the batch from the stream in, so no answers
    // file is needed.
    ASSERT_EQ(cli::main_with(args, "/nonexistent/slikwijzer-cli", in, out, err), 0) << err.str();
    const json cli = json::parse(out.str())["stabiliteit"];

    const assessment::StabilityResult& shown = *page->stability();
    // Sample count and seed are compared first, because equal probabilities below only follow when
    // both sides made the same draws.
    EXPECT_EQ(cli["steekproeven"].get<std::size_t>(), shown.samples);
    EXPECT_EQ(cli["startwaarde"].get<std::uint64_t>(), shown.seed);
    EXPECT_EQ(cli["volledig_berekend"].get<std::size_t>(), shown.full_computations);
    for (const assessment::ApplicationStability& a : shown.applications) {
        SCOPED_TRACE(a.toepassing);
        const json& c = cli["toepassingen"][a.toepassing];
        // The probabilities are compared exactly, without a tolerance, so the doubles must also
        // survive being written to and parsed from JSON.
        for (std::size_t l = 0; l < assessment::label_names.size(); ++l)
            EXPECT_EQ(c["labelkansen"][std::string(assessment::label_names[l])].get<double>(),
                      a.label_probabilities[l]);
        EXPECT_EQ(c["zekerheid"].get<double>(), a.label_probability);
        EXPECT_EQ(c["score_interval_5_95"][0].get<double>(), a.score_low);
        EXPECT_EQ(c["score_interval_5_95"][1].get<double>(), a.score_high);
        EXPECT_EQ(c["kans_zelfde_rang"].get<double>(), a.rank_probability);
    }
}

}  // namespace
}  // namespace slik::test

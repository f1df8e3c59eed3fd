// What PDF, Exporteren and Opslaan write belongs together: with an input changed on the
// results screen and not yet scored, each refreshes first and says so, and its file holds the
// inputs and the results of that one refresh (read back by their peers: pdftotext for the
// report, openpyxl for the workbook). The stale mark is lit exactly while the screen differs
// from what was scored, and closing the catalogue without an edit marks nothing and asks
// nothing. On a copy of the generated program directory, through the real application.

#include "assessment/explanation_text.hpp"
#include "assessment/project_answers.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/settings.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/results/result_page.hpp"
#include "screens/shell/comparison_window.hpp"
#include "screens/shell/slikwijzer.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/text_input.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>

namespace slik::screens {
namespace {

namespace fs = std::filesystem;
namespace keys = assessment::keys;
using json = nlohmann::json;

// The status is the raw wait status of pclose, so 0 means that the command ended normally with
// exit code 0; -1 means that no pipe could be opened.
struct Command {
    int status = 0;
    std::string output;
};

// Runs the command through the system shell and collects its standard output. popen leaves
// standard error alone, so callers add 2>&1 to have a tool's complaint in the failure message.
Command shell(const std::string& command) {
    Command r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}};
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    // pclose waits for the command to end. The loop has read to the end of the output by then, so
    // a command with much to print is not cut off by a closed pipe.
    r.status = pclose(pipe);
    return r;
}

// The single quotes keep spaces and dollar signs in a path from the shell. A path passed here must
// not hold a single quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The generated program directory with the files the run writes copied, the rest linked.
fs::path program_copy(const test::TempDir& dir) {
    const char* env = std::getenv("SLIK_APP_DIR");
    // An empty path tells SetUp that there is no program directory to test, and it skips the test.
    if (!env) return {};
    const fs::path app(env);
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), app);
        // Folders come into being with their first file, so an empty folder of the original has no
        // counterpart in the copy.
        fs::create_directories(dir.path() / rel.parent_path());
        const std::string ext = rel.extension().string();
        // Writing through a link would change the original program directory, which later tests
        // copy again; these kinds of file therefore become real copies.
        if (ext == ".xlsx" || ext == ".ini" || ext == ".txt")
            fs::copy_file(entry.path(), dir.path() / rel);
        else
            fs::create_symlink(entry.path(), dir.path() / rel);
    }
    return dir.path();
}

// Several popups may exist under the window, closed ones included, so the title alone is not
// enough. Gives the first open match, or null.
ui::Popup* open_popup(QWidget& window, const QString& title) {
    for (ui::Popup* popup : window.findChildren<ui::Popup*>())
        if (popup->title() == title && popup->is_open()) return popup;
    return nullptr;
}

// Content that is not a label gives an empty string, so a check on the text fails with a message
// instead of crashing.
QString text_of_popup(ui::Popup& popup) {
    auto* label = qobject_cast<ui::Label*>(popup.content());
    return label ? label->raw_text() : QString();
}

// One pass is not enough, as handling an event can post the next. Objects given to deleteLater
// need the explicit send: processEvents leaves their DeferredDelete events waiting.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets an application of its own on its own copy, with the typical batch answered and
// scored once and the mark off. From there a test changes an input and triggers the action it is
// about.
class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        program = program_copy(program_dir);
        // A skip here leaves app null and the test body does not run, but TearDown does, which is
        // why that checks app first.
        if (program.empty()) GTEST_SKIP() << "SLIK_APP_DIR is not set";
        SlikwijzerContext c;
        c.paths = ProgramPaths::in_place(program);
        // The lookup finds nothing for any name it is asked, so the settings do not vary with what
        // it would otherwise supply.
        c.settings = load_settings(program, [](std::string_view) { return std::nullopt; });
        // The application keeps to a clock that moves when a test advances it. The fixture owns
        // the clock, which has to outlive the application.
        c.clock = &clock;
        // The update check is answered with an empty result and opening a URL does nothing, so a
        // run needs no network and starts no browser.
        c.start_services.update_checker = [](const Settings&, const fs::path&) {
            return notify::UpdateCheck{};
        };
        c.start_services.open_url = [](const QUrl&) {};
        // The first refresh reads the workbooks itself, as its volume is new.
        c.start_services.catalogus_update = [](const catalogue::ReaderContext&) {
            return catalogue::StartupOutcome::done;
        };
        // Stands in for the file dialog. The lambda reads the member at the moment of the call, so
        // a test sets chosen before it triggers the action that asks for a file.
        c.choose_file = [this](QWidget*, bool, const QString&, const QString&, const QString&) {
            return chosen;
        };
        app = std::make_unique<Slikwijzer>(std::move(c));
        app->resize(1280, 720);
        app->show();
        app->build();
        app->finish_build();
        // The answers go straight into the store that the questionnaire page works on, without
        // passing through its input fields.
        for (const auto& [key, value] : test::typical_batch().entries())
            app->country_page()->answers().put(key, value);
        app->result_page2()->step_to_refresh();
        settle();
        ASSERT_TRUE(app->result_page2()->has_result());
        // The mark has to start unlit, or finding it lit after an edit would prove nothing.
        ASSERT_EQ(app->warning()->opacity(), 0.0);
    }
    // The editor's join_cat_ref is called while the application still exists. Resetting app here
    // also ends it before the clock and the chosen file that its callbacks reach through the
    // fixture.
    void TearDown() override {
        if (app && app->catalogue_editor()) app->catalogue_editor()->join_cat_ref();
        app.reset();
    }

    session::RefreshController& refresh() { return app->result_page2()->refresh_controller(); }

    // The volume typed into the results screen's panel, without "Ververs score".
    void type_volume(const QString& volume) {
        ui::TextInput* input = nullptr;
        // More than one field can carry the volume's key as its object name; the visible one is
        // the field a user could type into.
        for (auto* i : app->result_page2()->findChildren<ui::TextInput*>(
                 QString::fromUtf8(keys::volume.data(), keys::volume.size())))
            if (i->isVisible()) input = i;
        ASSERT_NE(input, nullptr);
        // Selecting first makes the typed text replace the old value. Typed behind 500, the keys
        // 20000 would give 50020000.
        input->selectAll();
        QTest::keyClicks(input, volume);
        // Shows that the field took each key as typed, so a later mismatch cannot come from a
        // character it refused.
        ASSERT_EQ(input->text(), volume);
        // The volume given must differ from the scored one: typing the scored value leaves the
        // mark unlit and fails here.
        ASSERT_EQ(app->warning()->opacity(), 1.0) << "the changed volume is not scored yet";
    }

    // The label and score of every scored application as the refresh now holds them.
    std::map<std::string, std::pair<std::string, double>> scores() {
        std::map<std::string, std::pair<std::string, double>> out;
        for (const auto& row : refresh().result()->scores.labels)
            out[row.toepassing] = {row.ce_label.value_or(""), row.ce_score_numeriek};
        return out;
    }

    // After a write that had to refresh first: the message says so and the mark is off.
    void expect_refreshed_and_told(const QString& title) {
        settle();
        // The title tells which action reported success; the text inside then has to say that a
        // refresh came first.
        ui::Popup* message = open_popup(*app, title);
        ASSERT_NE(message, nullptr) << title.toStdString();
        EXPECT_TRUE(text_of_popup(*message).contains(QStringLiteral("eerst ververst")))
            << text_of_popup(*message).toStdString();
        // The message is closed before the mark is looked at, and the settle lets the closing run
        // its course.
        message->dismiss();
        settle();
        // Checks both what the user sees and what the results page itself holds to be stale.
        EXPECT_EQ(app->warning()->opacity(), 0.0);
        EXPECT_FALSE(app->result_page2()->results_stale());
    }

    test::TempDir program_dir;
    test::TempDir out;
    fs::path program;
    // The answer to the next request for a file, whether to write or to read.
    QString chosen;
    ui::ManualClock clock;
    std::unique_ptr<Slikwijzer> app;
};

TEST_F(WrittenFiles, ExporterenRefreshesFirstAndTheWorkbookHoldsOneRefresh) {
    const auto before = scores();
    type_volume(QStringLiteral("20000"));
    const fs::path file = out / "resultaten.xlsx";
    chosen = QString::fromStdString(file.string());
    app->navigate(QStringLiteral("Exporteren"));
    expect_refreshed_and_told(QStringLiteral("De resultaten zijn geëxporteerd"));
    // Taken after the export, so these are the scores of the refresh that the export started; the
    // workbook is compared with them and not with the earlier ones.
    const auto after = scores();
    EXPECT_NE(after, before) << "the case needs a volume that changes the scores";

    // The script prints both sheets as one JSON object, each sheet a list of rows and each row a
    // list of cell values. It stands in single quotes for the shell, so the Python in it uses
    // double quotes throughout.
    const Command read = shell(
        "/usr/bin/python3 -c '"
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "def rows(name): return [[c.value for c in r] for r in wb[name].iter_rows()]\n"
        "print(json.dumps({\"invoer\": rows(\"Invoer\"), \"resultaten\": "
        "rows(\"Resultaten\")}))' " +
        quoted(file) + " 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    const json book = json::parse(read.output);
    std::string volume;
    for (const json& row : book["invoer"])
        if (row[2] == std::string(keys::volume))
            volume = row[3].is_string() ? row[3].get<std::string>() : row[3].dump();
    EXPECT_EQ(volume, "20000");
    const json& header = book["resultaten"][0];
    // Columns are found by their heading, so their order may change. A missing heading is recorded
    // as a failure, and column 0 is returned to let the lambda finish.
    const auto column = [&](const char* name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        ADD_FAILURE() << name;
        return std::size_t{0};
    };
    std::size_t compared = 0;
    // Row 0 is the heading.
    for (std::size_t r = 1; r < book["resultaten"].size(); ++r) {
        const json& row = book["resultaten"][r];
        const std::string application = row[column("toepassing")].get<std::string>();
        const auto it = after.find(application);
        // The sheet may list applications for which the refresh holds no score; there is nothing
        // to compare those with.
        if (it == after.end()) continue;
        ++compared;
        EXPECT_EQ(row[column("label")], it->second.first) << application;
        EXPECT_DOUBLE_EQ(row[column("score")].get<double>(), it->second.second) << application;
    }
    // Rows are skipped above, so without this count a sheet in which no name matched would pass
    // unnoticed.
    EXPECT_EQ(compared, 5u);
}

TEST_F(WrittenFiles, PdfRefreshesFirstAndTheReportHoldsOneRefresh) {
    type_volume(QStringLiteral("30000"));
    const fs::path file = out / "rapport.pdf";
    chosen = QString::fromStdString(file.string());
    // Here the action starts from a real click on the button, where the export and save tests go
    // through navigate.
    QTest::mouseClick(app->pdf(), Qt::LeftButton);
    expect_refreshed_and_told(QStringLiteral("Het rapport is opgeslagen"));

    const Command text = shell("pdftotext -raw -enc UTF-8 " + quoted(file) + " - 2>&1");
    ASSERT_EQ(text.status, 0) << text.output;
    // A line break or a run of spaces between a key and its value becomes one space, so the
    // searches below do not depend on the layout.
    const std::string report = std::regex_replace(text.output, std::regex("\\s+"), " ");
    EXPECT_NE(report.find(std::string(keys::volume) + " 30000"), std::string::npos);
    // The volume scored before the edit, 500, must not stand behind the key: that would mean
    // inputs from before the refresh.
    EXPECT_EQ(report.find(std::string(keys::volume) + " " +
                          text_of(test::typical_batch().get(keys::volume))),
              std::string::npos);
    // Every scored application's score as the refresh of 30000 m3 made it.
    for (const auto& [application, scored] : scores())
        EXPECT_NE(report.find(assessment::dutch_number(scored.second, 3)), std::string::npos)
            << application << " " << scored.second;
}

TEST_F(WrittenFiles, OpslaanRefreshesFirstAndTheFileHoldsWhatWasScored) {
    type_volume(QStringLiteral("40000"));
    const fs::path file = out / "beoordeling.slikwijzer";
    chosen = QString::fromStdString(file.string());
    app->navigate(QStringLiteral("Opslaan"));
    expect_refreshed_and_told(QStringLiteral("De beoordeling is opgeslagen"));
    const json saved = json::parse(test::read_file(file));
    // The answer is saved as text: a JSON number 40000 would not equal this string.
    EXPECT_EQ(saved["answers"][std::string(keys::volume)], "40000");
    // The file is one half; the inputs that the refresh scored must hold the same volume, or file
    // and results would not belong together.
    const auto scored = refresh().scored_inputs();
    ASSERT_TRUE(scored);
    EXPECT_EQ(text_of(scored->answers->get(keys::volume)), "40000");
}

TEST_F(WrittenFiles, VergelijkenPutsTheAssessmentOnScreenBesideASavedOne) {
    const fs::path file = out / "eerder.slikwijzer";
    chosen = QString::fromStdString(file.string());
    // Saved before any edit, so the file holds the volume of 500; the screen then moves on to
    // 40000.
    app->navigate(QStringLiteral("Opslaan"));
    settle();
    type_volume(QStringLiteral("40000"));
    app->result_page2()->step_to_refresh();
    settle();
    const auto on_screen = scores();

    // Should opening the window ask for a file, it gets an empty name and not the one saved above.
    chosen.clear();
    app->navigate(QStringLiteral("Vergelijken"));
    settle();
    auto* window = app->findChild<ComparisonWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // The order of adding fixes the order of the variants: the assessment on screen comes first,
    // the saved file second. The checks on names.front, on the values 40000 and 500 and on
    // variants[0] rest on it.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("huidige_toevoegen")),
                      Qt::LeftButton);
    chosen = QString::fromStdString(file.string());
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("bestand_toevoegen")),
                      Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("vergelijk")), Qt::LeftButton);
    // When there is no comparison, the window's own message becomes the failure text.
    ASSERT_TRUE(window->comparison()) << window->message()->text().toStdString();
    const session::Comparison& c = *window->comparison();
    EXPECT_EQ(c.names.front(), "Huidige beoordeling");
    ASSERT_FALSE(c.differences.empty());
    EXPECT_EQ(c.differences.front().item, std::string(keys::volume));
    EXPECT_EQ(c.differences.front().values, (std::vector<std::string>{"40000", "500"}));
    // Scored afresh, the assessment on screen gets the labels the screen shows.
    for (const session::ApplicationComparison& a : c.applications) {
        const auto shown = on_screen.find(a.application);
        if (shown == on_screen.end()) continue;
        EXPECT_EQ(a.variants[0].label.value_or(""), shown->second.first) << a.application;
        EXPECT_DOUBLE_EQ(a.variants[0].score, shown->second.second) << a.application;
    }
    // The catalogue on screen is the one the comparison scores with: nothing to tell.
    EXPECT_TRUE(c.notes.empty()) << c.notes.front();
}

TEST_F(WrittenFiles, TheMarkIsLitExactlyWhileTheScreenDiffersFromWhatWasScored) {
    // Typed back to the scored value: nothing differs.
    const QString scored =
        QString::fromStdString(text_of(refresh().scored_inputs()->answers->get(keys::volume)));
    type_volume(QStringLiteral("20000"));
    // Typed here by hand, since type_volume insists that the mark is lit afterwards and this value
    // must put it out.
    ui::TextInput* input = nullptr;
    for (auto* i : app->result_page2()->findChildren<ui::TextInput*>(
             QString::fromUtf8(keys::volume.data(), keys::volume.size())))
        if (i->isVisible()) input = i;
    ASSERT_NE(input, nullptr);
    input->selectAll();
    QTest::keyClicks(input, scored);
    EXPECT_EQ(app->warning()->opacity(), 0.0);

    // A recomputation of everything, as "Berekenen" starts one, puts it out.
    type_volume(QStringLiteral("25000"));
    app->result_page2()->step_to_refresh();
    settle();
    EXPECT_EQ(app->warning()->opacity(), 0.0);
}

TEST_F(WrittenFiles, KlaarWithoutAnEditMarksNothingAndAsksForNoConsent) {
    catalogue_editing::CatalogueEditor& editor = *app->catalogue_editor();
    app->show_screen(QStringLiteral("Result"));
    app->result_page2()->keten_popup(QStringLiteral("Op de kant"));
    // The button is looked up after its popup has been asked for, and by its full object name,
    // line break included.
    auto* info = app->result_page2()->findChild<ui::ImageButton*>(
        QStringLiteral("KmSchuifboot +\nGraafmachine"));
    ASSERT_NE(info, nullptr);
    // The signal is sent directly, so the step does not depend on where the button stands or
    // whether it can be reached with the mouse.
    emit info->clicked();
    settle();
    // The editor must really have been open, or the checks after closing it would hold without
    // testing anything.
    ASSERT_TRUE(editor.editing());
    editor.catalogus_done();
    settle();
    // Time stands still until the test moves it, so work timed by this clock gets its turn in the
    // settle that follows.
    clock.advance(0.2);
    settle();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.refreshing());
    EXPECT_EQ(editor.consent_popup(), nullptr);
    EXPECT_EQ(app->warning()->opacity(), 0.0);
    EXPECT_FALSE(app->result_page2()->results_stale());
}

}  // namespace
}  // namespace slik::screens

// "Openen in mijn rekenprogramma": the catalogue goes to the desktop's handler for .xlsx and
// comes back when the tool is maximised. The handler is a script registered for the test as
// the default application of the .xlsx type (XDG mime defaults in a temporary data and
// configuration folder, opened through xdg-open as on a user's desktop); it edits the copy
// with openpyxl, or with LibreOffice headless, as the user's program would. Runs under Xvfb
// on the xcb platform: the offscreen platform opens no documents.

#include "catalogue/xlsx/workbook.hpp"
#include "screens/ui/popup.hpp"
#include "tests/catalogue_editing/editing_world.hpp"
#include "tests/support/temp_dir.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace slik::test {
namespace {

namespace fs = std::filesystem;
using catalogue_editing::Consent;

// The desktop's default handler for .xlsx, for this process and the programs it starts: a
// shell script whose body the test writes.
class RegisteredHandler {
public:
    RegisteredHandler() {
        const fs::path data = dir_.path() / "data", config = dir_.path() / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        write_file(data / "applications" / "slik-test-rekenprogramma.desktop",
                   "[Desktop Entry]\nType=Application\nName=Rekenprogramma van de test\n"
                   "Exec=" +
                       script().string() +
                       " %f\nMimeType=application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n");
        write_file(config / "mimeapps.list",
                   "[Default Applications]\napplication/"
                   "vnd.openxmlformats-officedocument.spreadsheetml.sheet="
                   "slik-test-rekenprogramma.desktop\n");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");  // the generic way, as on a bare desktop
    }
    // The handler runs `body` with the file as $1, then marks that it is done.
    void will_run(const std::string& body) {
        fs::remove(done());
        write_file(script(), "#!/bin/sh\nset -e\n" + body + "\ntouch '" + done().string() + "'\n");
        fs::permissions(script(), fs::perms::owner_all);
    }
    bool finished() const { return fs::exists(done()); }
    fs::path folder() const { return dir_.path(); }

private:
    fs::path script() const { return dir_.path() / "rekenprogramma.sh"; }
    fs::path done() const { return dir_.path() / "klaar"; }
    TempDir dir_;
};

// An openpyxl edit of the kosten_uitvoering of a step sheet, as a user types it.
std::string openpyxl_sets_cost(const std::string& sheet, double value) {
    return "/usr/bin/python3 - \"$1\" <<'PY'\nimport openpyxl, sys\n"
           "wb = openpyxl.load_workbook(sys.argv[1])\nws = wb['" +
           sheet +
           "']\nfor row in ws.iter_rows(min_col=1, max_col=2):\n"
           "    if row[0].value == 'kosten_uitvoering': row[1].value = " +
           std::to_string(value) + "\nwb.save(sys.argv[1])\nPY";
}

std::string soffice(const fs::path& profile) {
    return "soffice -env:UserInstallation=file://" + profile.string() + " --headless --norestore";
}

class SpreadsheetProgram : public ::testing::Test {
protected:
    void SetUp() override {
        world.accepted().set(Consent::rejected);  // no consent question, no mail
        world.open_step("Schuifboot +\nGraafmachine");
        ASSERT_NE(world.editor().editing_window(), nullptr);
    }

    // The user presses the button and, once the program is done, comes back to the tool.
    void edit_in_program(const std::string& body, int milliseconds = 20000) {
        handler.will_run(body);
        auto* button = world.editor().editing_window()->findChild<QPushButton*>(
            QStringLiteral("external_button"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Openen in mijn rekenprogramma"));
        button->click();
        EditingWorld::process_events();
        ASSERT_TRUE(world.editor().editing_externally())
            << "no handler took the file: " << popup_text().toStdString();
        EXPECT_EQ(world.editor().editing_window(), nullptr);
        EXPECT_TRUE(world.tool_minimised());
        ASSERT_TRUE(wait_until([&] { return handler.finished(); }, milliseconds));
        world.maximise_tool();
    }

    ui::Popup* popup(const char* name) const {
        for (ui::Popup* p : world.editor().open_popups())
            if (p->objectName() == QString::fromUtf8(name)) return p;
        return nullptr;
    }
    QString popup_text() const {
        QString text;
        for (ui::Popup* p : world.editor().open_popups())
            for (const QLabel* l : p->findChildren<QLabel*>())
                text += l->text() + QStringLiteral("\n");
        return text;
    }
    // The graafmachine's cost as the refresh after the edit read it into the matrix.
    double scored_cost() {
        world.editor().join_cat_ref();
        const auto matrix = world.state().idx_cat();
        EXPECT_NE(matrix, nullptr);
        return matrix ? matrix->sole_match("kosten_uitvoering", "graafmachine") : 0.0;
    }

    mutable EditingWorld world;
    RegisteredHandler handler;
};

TEST_F(SpreadsheetProgram, AChangedValueIsListedThenScored) {
    edit_in_program(openpyxl_sets_cost("Graafmachine", 46));
    ui::Popup* changes = popup("catalogus_changes");
    ASSERT_NE(changes, nullptr) << popup_text().toStdString();
    const QString text = popup_text();
    EXPECT_TRUE(text.contains(QStringLiteral("Graafmachine!B5: 6 → 46"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral(" → ")), 1) << text.toStdString();
    EXPECT_FALSE(world.editor().refreshing());  // nothing is read before the list is seen
    changes->dismiss();
    EditingWorld::process_events();
    EXPECT_DOUBLE_EQ(scored_cost(), 46.0);
    EXPECT_EQ(world.stale_shown(), 1);
    EXPECT_FALSE(world.editor().editing_externally());
}

// The consent question, while unanswered, comes only after the list of what changed: the user
// knows what would be shared.
TEST_F(SpreadsheetProgram, TheConsentQuestionComesAfterTheList) {
    world.accepted().set(Consent::not_answered);
    world.editor().set_mail_sender(
        [](const Settings&, std::string_view, const std::string&) { return true; });
    edit_in_program(openpyxl_sets_cost("Graafmachine", 46));
    ui::Popup* changes = popup("catalogus_changes");
    ASSERT_NE(changes, nullptr) << popup_text().toStdString();
    world.clock().advance(1.0);
    EditingWorld::process_events();
    EXPECT_EQ(world.editor().consent_popup(), nullptr);
    changes->dismiss();
    world.editor().join_cat_ref();
    EditingWorld::process_events();
    world.clock().advance(0.2);
    EditingWorld::process_events();
    EXPECT_NE(world.editor().consent_popup(), nullptr);
}

// The program still holds the file (its lock file is there): refused until it is closed, then
// taken back on the next maximisation.
TEST_F(SpreadsheetProgram, AFileLeftOpenIsRefusedUntilItIsClosed) {
    const fs::path lock = world.program_dir() / ".~lock.Catalogus_outline_edit.xlsx#";
    edit_in_program(openpyxl_sets_cost("Graafmachine", 46) + "\necho slot > '" + lock.string() +
                    "'");
    ASSERT_NE(popup("catalogus_external_refused"), nullptr) << popup_text().toStdString();
    EXPECT_TRUE(
        popup_text().contains(QStringLiteral("De catalogus is nog geopend in uw "
                                             "rekenprogramma")))
        << popup_text().toStdString();
    EXPECT_TRUE(world.editor().editing_externally());
    world.clock().advance(10.0);  // the tool goes out of the way again
    EXPECT_TRUE(world.tool_minimised());

    fs::remove(lock);
    world.maximise_tool();
    ASSERT_NE(popup("catalogus_changes"), nullptr) << popup_text().toStdString();
    EXPECT_EQ(popup("catalogus_external_refused"), nullptr);
    popup("catalogus_changes")->dismiss();
    EditingWorld::process_events();
    EXPECT_DOUBLE_EQ(scored_cost(), 46.0);
}

// LibreOffice saved the catalogue as .ods beside it, or wrote another format under its name:
// refused, and nothing is read.
TEST_F(SpreadsheetProgram, AFileSavedInAnotherFormatIsRefused) {
    const fs::path profile = handler.folder() / "lo-profiel";
    edit_in_program(soffice(profile) + " --convert-to ods --outdir \"$(dirname \"$1\")\" \"$1\"",
                    120000);
    ASSERT_NE(popup("catalogus_external_refused"), nullptr) << popup_text().toStdString();
    EXPECT_TRUE(
        popup_text().contains(QStringLiteral("Uw rekenprogramma heeft de catalogus opgeslagen als "
                                             "Catalogus_outline_edit.ods.")))
        << popup_text().toStdString();
    EXPECT_FALSE(world.editor().refreshing());

    fs::remove(world.program_dir() / "Catalogus_outline_edit.ods");
    write_file(world.catalogue_file(), "Naam;Waarde\nkosten_uitvoering;46\n");
    world.minimise_tool();
    world.maximise_tool();
    EXPECT_TRUE(popup_text().contains(
        QStringLiteral("Catalogus_outline_edit.xlsx is geen Excel-werkmap (.xlsx) meer")))
        << popup_text().toStdString();
    EXPECT_TRUE(world.editor().editing_externally());
    EXPECT_EQ(world.state().idx_cat(), nullptr);
}

// The same round trip with a file LibreOffice wrote: its own package, styles and number
// forms, read back with recalculation.
TEST_F(SpreadsheetProgram, ACatalogueLibreOfficeSavedIsReadBack) {
    const fs::path profile = handler.folder() / "lo-profiel";
    const fs::path out = handler.folder() / "lo-uit";
    edit_in_program(openpyxl_sets_cost("Graafmachine", 12.5) + "\n" + soffice(profile) +
                        " --convert-to xlsx:\"Calc MS Excel 2007 XML\" --outdir '" + out.string() +
                        "' \"$1\"\nmv '" + (out / "Catalogus_outline_edit.xlsx").string() +
                        "' \"$1\"",
                    120000);
    ASSERT_NE(popup("catalogus_changes"), nullptr) << popup_text().toStdString();
    EXPECT_TRUE(popup_text().contains(QStringLiteral("Graafmachine!B5: 6 → 12,5")))
        << popup_text().toStdString();
    popup("catalogus_changes")->dismiss();
    EditingWorld::process_events();
    EXPECT_DOUBLE_EQ(scored_cost(), 12.5);
}

}  // namespace
}  // namespace slik::test

/*
 * Tests the life of a catalogue edit from the info button to the refreshed state, through the
 * editor's public calls and real widgets. A step opens the spreadsheet window and minimises the
 * tool; maximising the tool again tries to save and close it, and the outcome decides between a
 * refresh, a countdown warning, a notice or a silent failure. Delays run on the manual clock, so
 * tests step to just before and just after a moment. The refresh runs on its own thread, so it is
 * joined before its results are read.
 */
#include "catalogue/xlsx/workbook.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "tests/catalogue_editing/editing_world.hpp"

#include <QFontMetrics>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using slik::catalogue_editing::Consent;
using slik::catalogue_editing::SheetGrid;
using slik::catalogue_editing::VisibleInstance;
using slik::test::EditingWorld;

// Compared with startsWith(), so the title may go on after this text; the title below is compared
// whole.
const char* const kWarningTitleStart =
    "LET OP! Er is iets fout gegaan bij het invullen van de catalogus.";
const char* const kClosedTitle =
    "LET OP! Je hebt de catalogus zelf afgesloten, het kan zo zijn dat de wijzigingen nu niet "
    "opgeslagen zijn";

// Filters the popups open at the moment of the call, so it has to be called again after each step
// that may open or dismiss one.
std::vector<slik::ui::Popup*> popups_named(EditingWorld& world, const char* name) {
    std::vector<slik::ui::Popup*> out;
    for (auto* p : world.editor().open_popups())
        if (p->objectName() == QLatin1String(name)) out.push_back(p);
    return out;
}

// A popup without content, or with content other than a Label, gives an empty string, because
// qobject_cast yields null for both.
QString content_text(slik::ui::Popup* popup) {
    auto* label = qobject_cast<slik::ui::Label*>(popup->content());
    return label ? label->raw_text() : QString();
}

// Reads the file afresh on each call, so it shows what was saved and not what the grid displays. A
// cell that holds no number gives -1, which makes the comparison fail without an exception.
double value_in_file(const std::filesystem::path& file, const std::string& sheet, int row,
                     int column) {
    const auto book = slik::xlsx::Workbook::open(file);
    const auto value = book.sheet(std::string_view(sheet)).value(row, column);
    return std::holds_alternative<double>(value) ? std::get<double>(value) : -1.0;
}

class CatalogueEditing : public ::testing::Test {
protected:
    void SetUp() override {
        // The state table's refreshes run without asking for consent; the consent tests do.
        world.accepted().set(Consent::rejected);
    }
    // The refresh thread works with the world's state and progress stream, so it must have ended
    // before the world is destroyed. This also covers tests that stop early at a failed ASSERT.
    void TearDown() override { world.editor().join_cat_ref(); }

    // Usable only while the editing window is open. The checks are EXPECT because ASSERT returns
    // without a value and cannot stand in a function that returns one.
    SheetGrid& graafmachine() {
        auto* window = world.editor().editing_window();
        EXPECT_NE(window, nullptr);
        auto* grid = window->grid(QStringLiteral("Graafmachine"));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    // The row is looked up in the grid, so a test that needs it after the closing must store it
    // first. The fallback 1 keeps the number a valid row when the name is missing.
    int kosten_row() {
        const auto row = slik::test::row_named(graafmachine(), QStringLiteral("kosten_uitvoering"));
        EXPECT_TRUE(row.has_value());
        return row.value_or(1);
    }

    EditingWorld world;
};

TEST_F(CatalogueEditing, OpeningShowsTheStepsSheetMaximisedAndMinimisesTheTool) {
    world.open_step("Schuifboot +\nGraafmachine");

    auto& editor = world.editor();
    ASSERT_TRUE(editor.editing());
    EXPECT_TRUE(editor.watching());
    EXPECT_TRUE(world.tool_minimised());
    auto* window = editor.editing_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMaximized));
    ASSERT_NE(window->current_grid(), nullptr);
    EXPECT_EQ(window->current_grid()->sheet_name(), QStringLiteral("Graafmachine"));
    // One tab per sheet of the catalogue, numbers shown with a decimal comma as they are held.
    const auto book = slik::xlsx::Workbook::open(world.catalogue_file());
    EXPECT_EQ(static_cast<std::size_t>(window->current_tabs()->count()), book.sheet_count());
    // Grid and file use the same 1-based row and column numbers, so one row serves for both.
    const auto held = book.sheet(std::string_view("Graafmachine")).value(kosten_row(), 2);
    ASSERT_TRUE(std::holds_alternative<double>(held));
    // The shown text is parsed back and compared exactly, so a display that rounded the held value
    // would fail.
    EXPECT_EQ(QLocale(QLocale::Dutch).toDouble(graafmachine().shown(kosten_row(), 2)),
              std::get<double>(held));
    EXPECT_EQ(graafmachine().shown(kosten_row(), 1), QStringLiteral("kosten_uitvoering"));
    EXPECT_EQ(world.stale_shown(), 0);
    EXPECT_FALSE(editor.refreshing());
}

TEST_F(CatalogueEditing, MaximisingTheToolSavesClosesAndRefreshes) {
    world.open_step("Schuifboot +\nGraafmachine");
    // Kept to compare with the index after the refresh: a different pointer shows that a new index
    // was put in place.
    const auto before = world.state().idx_cat();
    slik::test::type_into_cell(graafmachine(), kosten_row(), 2, QStringLiteral("123,5"));
    slik::test::press_enter(graafmachine());
    // Taken before the tool is maximised, since the grid it is looked up in is gone afterwards.
    const int row = kosten_row();

    world.maximise_tool();

    auto& editor = world.editor();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.watching());
    EXPECT_EQ(editor.editing_window(), nullptr);
    EXPECT_TRUE(world.tool_maximised());
    EXPECT_EQ(world.stale_shown(), 1);
    // The window, the watch and the stale notice are settled as soon as the tool is maximised; the
    // new index and the progress lines are certain only after this join.
    editor.join_cat_ref();
    EXPECT_FALSE(editor.refreshing());
    // "123,5" was typed with a decimal comma and must be stored as the number 123.5, not as text,
    // for which the helper would return -1.
    EXPECT_DOUBLE_EQ(value_in_file(world.catalogue_file(), "Graafmachine", row, 2), 123.5);
    ASSERT_NE(world.state().idx_cat(), nullptr);
    EXPECT_NE(world.state().idx_cat(), before);
    EXPECT_NE(world.progress().find("StagePage.accepted=rejected"), std::string::npos);
    // The saved catalogue keeps every other sheet.
    const auto saved = slik::xlsx::Workbook::open(world.catalogue_file());
    const auto original = slik::test::source_catalogue();
    EXPECT_GE(saved.sheet_count(), original.columns.size());

    // A later maximisation does nothing further.
    world.minimise_tool();
    world.maximise_tool();
    EXPECT_EQ(world.stale_shown(), 1);
}

TEST_F(CatalogueEditing, TwoRejectionsLeaveOneWarningCountingDownAndTheEditOpen) {
    world.open_step("Schuifboot +\nGraafmachine");
    const int row = kosten_row();
    const double before = value_in_file(world.catalogue_file(), "Graafmachine", row, 2);
    // Enter is not pressed, so the cell stays in edit mode; that is what makes the closing below
    // fail.
    slik::test::type_into_cell(graafmachine(), row, 2, QStringLiteral("77"));

    world.maximise_tool();
    auto& editor = world.editor();
    ASSERT_NE(editor.warning(), nullptr);
    EXPECT_TRUE(editor.warning()->title().startsWith(QString::fromUtf8(kWarningTitleStart)));
    EXPECT_FALSE(editor.warning()->auto_dismiss());
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("10"));
    EXPECT_TRUE(editor.editing());
    EXPECT_TRUE(editor.watching());
    EXPECT_FALSE(editor.refreshing());
    EXPECT_EQ(world.stale_shown(), 0);

    // The countdown follows the clock in whole seconds: 10 at the rejection, 7 after three
    // seconds.
    world.clock().advance(3.0);
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("7"));
    EXPECT_TRUE(world.tool_maximised());

    // The user maximises again with the cell still being edited.
    world.minimise_tool();
    world.maximise_tool();
    const auto warnings = popups_named(world, "catalogus_warning");
    ASSERT_EQ(warnings.size(), 1u);
    // One warning remains and it is the one the editor points at, so a second rejection neither
    // stacks popups nor leaves an old one behind. Its count starts again at 10.
    EXPECT_EQ(warnings.front(), editor.warning());
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("10"));

    // Taking the first rejection as second 0, the second came at 3. This step brings the clock to
    // 8, where the new count stands at 5, and the next one to 13, ten seconds after the second
    // rejection, when the tool is minimised again.
    world.clock().advance(5.0);
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("5"));
    // Ten seconds after the first rejection nothing happens: only the second one counts.
    EXPECT_TRUE(world.tool_maximised());
    world.clock().advance(5.0);
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("0"));
    EXPECT_TRUE(world.tool_minimised());
    // Past its end the count stays at 0 instead of going negative, and the warning stays open
    // until a closing succeeds.
    world.clock().advance(3.0);
    EXPECT_EQ(content_text(editor.warning()), QStringLiteral("0"));
    EXPECT_EQ(popups_named(world, "catalogus_warning").size(), 1u);
    // The refused closings have written nothing: the file still holds the old value while 77
    // stands in the open cell.
    EXPECT_DOUBLE_EQ(value_in_file(world.catalogue_file(), "Graafmachine", row, 2), before);

    // The user finishes the edit; the next maximisation closes and dismisses the warning.
    slik::test::press_enter(graafmachine());
    world.maximise_tool();
    EXPECT_EQ(editor.warning(), nullptr);
    EXPECT_TRUE(popups_named(world, "catalogus_warning").empty());
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(world.stale_shown(), 1);
    editor.join_cat_ref();
    EXPECT_DOUBLE_EQ(value_in_file(world.catalogue_file(), "Graafmachine", row, 2), 77.0);
}

TEST_F(CatalogueEditing, ASuccessfulClosingCancelsThePendingReminimising) {
    world.open_step("Snijkopzuiger");
    auto* grid = world.editor().editing_window()->current_grid();
    ASSERT_NE(grid, nullptr);
    slik::test::type_into_cell(*grid, 3, 2, QStringLiteral("5"));
    world.maximise_tool();
    ASSERT_NE(world.editor().warning(), nullptr);
    // Four of the ten seconds pass, so the re-minimising is still pending when the edit is
    // finished and the closing succeeds.
    world.clock().advance(4.0);
    slik::test::press_enter(*grid);
    world.minimise_tool();
    world.maximise_tool();
    EXPECT_FALSE(world.editor().editing());
    // The clock is now 24 seconds past the rejection. A timer left over from it would have fired
    // at 10 and minimised the tool.
    world.clock().advance(20.0);
    EXPECT_TRUE(world.tool_maximised());
}

TEST_F(CatalogueEditing, TheUserClosingTheSpreadsheetShowsZelfAfgeslotenAndStillRefreshes) {
    world.open_step("Per as");
    auto* window = world.editor().editing_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->current_grid()->sheet_name(), QStringLiteral("Transport per as"));
    const auto before = world.state().idx_cat();
    // No events are run between this close and the maximising, so the editor has to cope with a
    // spreadsheet that is already gone.
    window->close();

    world.maximise_tool();
    auto& editor = world.editor();
    const auto closed = popups_named(world, "catalogus_closed_popup");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed.front()->title(), QString::fromUtf8(kClosedTitle));
    EXPECT_TRUE(closed.front()->auto_dismiss());
    EXPECT_EQ(closed.front()->content(), nullptr);
    EXPECT_FALSE(editor.watching());
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(world.stale_shown(), 1);
    editor.join_cat_ref();
    EXPECT_NE(world.state().idx_cat(), before);

    // The watch has ended, so another round adds no second notice and no second refresh.
    world.minimise_tool();
    world.maximise_tool();
    EXPECT_EQ(popups_named(world, "catalogus_closed_popup").size(), 1u);
    EXPECT_EQ(world.stale_shown(), 1);
    EXPECT_FALSE(editor.refreshing());
}

// Closed by its title-bar button, the spreadsheet brings the tool back by itself (nothing
// else would: a window manager without a task bar shows only a black screen), with one
// notice; the consent question waits until that notice is read.
TEST_F(CatalogueEditing, ClosingTheSpreadsheetByItsTitleBarBringsTheToolBackWithOneNotice) {
    // Undoes the rejection set in SetUp(), since with an answer already given there would be no
    // question to wait for.
    world.accepted().set(Consent::not_answered);
    world.open_step("Per as");
    auto* window = world.editor().editing_window();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(world.tool_maximised());
    window->close();
    EditingWorld::process_events();
    EXPECT_TRUE(world.tool_maximised());
    const auto closed = popups_named(world, "catalogus_closed_popup");
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_TRUE(closed.front()->is_open());

    // The order matters: the refresh must end, its queued calls must run on the UI thread, and the
    // clock must then pass the short delay before the question is made.
    world.editor().join_cat_ref();
    EditingWorld::process_events();
    world.clock().advance(0.2);
    EditingWorld::process_events();
    auto* consent = world.editor().consent_popup();
    ASSERT_NE(consent, nullptr);
    // The question exists but is held back. Dismissing the notice opens it at once, with no event
    // round or clock step in between.
    EXPECT_FALSE(consent->is_open());
    closed.front()->dismiss();
    EXPECT_TRUE(consent->is_open());
}

TEST_F(CatalogueEditing, AnotherClosingFailureRefreshesAndKeepsWatching) {
    world.open_step("Toepassen als\nOeverblokken");
    ASSERT_EQ(world.editor().editing_window()->current_grid()->sheet_name(),
              QStringLiteral("Oeverblokken"));
    world.change_a_value();
    // The catalogue's place on disk is taken by a folder: saving over it fails.
    std::filesystem::rename(world.catalogue_file(), world.program_dir() / "kept.xlsx");
    // The entry inside makes the folder non-empty, so a plain remove cannot clear it away to make
    // room for the file.
    std::filesystem::create_directories(world.catalogue_file() / "inhoud");

    world.maximise_tool();
    auto& editor = world.editor();
    // Unlike a refusal because of an open cell, this failure shows no popup and does count as a
    // refresh, yet the spreadsheet stays open so that the change can still be saved.
    EXPECT_TRUE(editor.editing());
    EXPECT_TRUE(editor.watching());
    EXPECT_TRUE(editor.open_popups().empty());
    EXPECT_EQ(world.stale_shown(), 1);
    // Waits for the refresh to end before the files are moved back under it.
    editor.join_cat_ref();

    // With the file back the next maximisation closes normally.
    std::filesystem::remove_all(world.catalogue_file());
    std::filesystem::rename(world.program_dir() / "kept.xlsx", world.catalogue_file());
    world.minimise_tool();
    world.maximise_tool();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.watching());
    // One refresh came from the failed closing and one from the successful one.
    EXPECT_EQ(world.stale_shown(), 2);
}

TEST_F(CatalogueEditing, ABridgeFailureIsTriedOnceMoreThenReported) {
    int attempts = 0;
    // The lambda throws on each call, so the count shows how often the editor tries: once, and
    // once more.
    world.editor().set_instance_factory([&attempts]() -> VisibleInstance {
        ++attempts;
        throw slik::catalogue::AutomationError(
            "slik_automation: Excel.Application has no attribute 'Workbooks'");
    });
    world.open_step("Doorgangsdepot");
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(world.editor().editing());
    EXPECT_TRUE(world.editor().open_popups().empty());
    // The report comes two seconds after the failure: at 1.9 there is nothing yet, at 2.1 there is
    // one popup.
    world.clock().advance(1.9);
    EXPECT_TRUE(world.editor().open_popups().empty());
    world.clock().advance(0.2);
    const auto failed = popups_named(world, "catalogus_open_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front()->title(), QStringLiteral("Kan Excel-Catalogus niet openen"));
    EXPECT_FALSE(failed.front()->auto_dismiss());
    EXPECT_TRUE(content_text(failed.front())
                    .startsWith(QStringLiteral("De tool kan niet werken met de versie")));
    EXPECT_TRUE(world.tool_maximised());
}

TEST_F(CatalogueEditing, OneBridgeFailureThenTheSecondInstanceOpens) {
    int attempts = 0;
    world.editor().set_instance_factory([&attempts]() -> VisibleInstance {
        // Only the first call throws; the second returns a real instance, so the rest of the
        // opening runs as usual.
        if (++attempts == 1)
            throw slik::catalogue::AutomationError("slik_automation: CoCreateInstance failed");
        return slik::catalogue_editing::create_visible_instance();
    });
    world.open_step("Doorgangsdepot");
    EXPECT_EQ(attempts, 2);
    ASSERT_TRUE(world.editor().editing());
    EXPECT_EQ(world.editor().editing_window()->current_grid()->sheet_name(),
              QStringLiteral("Doorgangsdepot"));
    // Well past the two seconds after which a failure is reported, so the first failure has left
    // no message waiting.
    world.clock().advance(5.0);
    EXPECT_TRUE(world.editor().open_popups().empty());
}

TEST_F(CatalogueEditing, AnyOtherOpeningFailureIsDroppedSilently) {
    // With the file gone the application still starts and it is the opening of the workbook that
    // fails, which is not reported as a bridge failure is.
    std::filesystem::remove(world.catalogue_file());
    world.open_step("Doorgangsdepot");
    EXPECT_FALSE(world.editor().editing());
    EXPECT_FALSE(world.editor().watching());
    EXPECT_TRUE(world.tool_maximised());
    // Steps past the two-second delay, so a late popup would be seen as well.
    world.clock().advance(5.0);
    EXPECT_TRUE(world.editor().open_popups().empty());
}

TEST_F(CatalogueEditing, AStepWithoutASheetStillLeavesTheShownCatalogueToBeSaved) {
    world.open_step("Fysische verbetering");
    auto& editor = world.editor();
    ASSERT_TRUE(editor.editing());
    EXPECT_TRUE(editor.watching());
    EXPECT_TRUE(world.tool_minimised());
    // The value goes into whichever sheet the window happens to show, as the step has none of its
    // own.
    world.change_a_value();
    world.maximise_tool();
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(world.stale_shown(), 1);
}

// The consent question's two answers stay legible and apart at both reference sizes.
class ConsentLayout : public ::testing::TestWithParam<QSize> {};

TEST_P(ConsentLayout, TheButtonsHoldTheirWordsApartAndTheTextIsWhole) {
    EditingWorld world;
    // The world starts with a maximised tool; the state is cleared first so that the size set next
    // is the one the popup is laid out in.
    world.tool().setWindowState(Qt::WindowNoState);
    world.tool().resize(GetParam());
    EditingWorld::process_events();
    world.editor().accept_popup();
    // The question is put on the clock and not opened directly, so time has to pass before it can
    // be found.
    world.clock().advance(0.2);
    EditingWorld::process_events();
    auto* popup = world.editor().consent_popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->is_open());
    auto* accept = popup->findChild<slik::ui::ImageButton*>(QStringLiteral("ACCEPTEREN"));
    auto* reject = popup->findChild<slik::ui::ImageButton*>(QStringLiteral("WEIGEREN"));
    auto* text = popup->findChild<slik::ui::Label*>(QStringLiteral("popup_text"));
    ASSERT_TRUE(accept && reject && text);

    for (auto* button : {accept, reject})
        EXPECT_GT(button->width(), QFontMetrics(button->font()).horizontalAdvance(button->text()))
            << button->text().toStdString();
    const QRect a = accept->geometry(), r = reject->geometry(), t = text->geometry();
    // QRect::right() is the last pixel inside, so a difference of 8 leaves seven free pixels: with
    // a right edge at 99 and a left edge at 107, pixels 100 to 106 are free. The two checks also
    // fix the order from left to right: text, accept, reject.
    EXPECT_GE(r.left() - a.right(), 8);
    EXPECT_GE(a.left() - t.right(), 8);
    // The height the wrapped text needs at its present width must fit in the label, or its last
    // lines would be cut off.
    EXPECT_LE(text->heightForWidth(t.width()), t.height());
    const QRect panel = popup->panel_rect();
    // geometry() is relative to the direct parent, so each corner is mapped to the popup before it
    // is compared with the panel.
    for (QWidget* w : {static_cast<QWidget*>(accept), static_cast<QWidget*>(reject),
                       static_cast<QWidget*>(text)})
        EXPECT_TRUE(panel.contains(QRect(w->mapTo(popup, QPoint(0, 0)), w->size())));
}

INSTANTIATE_TEST_SUITE_P(ReferenceSizes, ConsentLayout,
                         ::testing::Values(QSize(1920, 1080), QSize(1366, 768)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             // Names the cases 1920x1080 and 1366x768; a test name may hold only
                             // letters, digits and underscores, hence the letter x.
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace

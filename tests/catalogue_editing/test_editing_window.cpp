// The catalogue editing window as the user works in it: Dutch numbers, formulas, undo and
// redo, "Herstel" and "Klaar".

#include "catalogue/xlsx/workbook.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/ui/popup.hpp"
#include "tests/catalogue_editing/editing_world.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using slik::catalogue_editing::CatalogueWindow;
using slik::catalogue_editing::Consent;
using slik::catalogue_editing::SheetGrid;
using slik::test::EditingWorld;

// Graafmachine as written from data/: B5 (kosten_uitvoering) 6, B6 1,2, E5 4, F5 9.
constexpr int kCosts = 5;
// Rows and columns count from 1, as in the sheet: B5 is row 5, column 2. Qt's own table calls
// count from 0, hence kCosts - 1 and kValue - 1 where a cell is selected.
constexpr int kValue = 2;

// Reads the workbook behind the grid, whereas grid.shown() gives the text on the screen. The tests
// check both, since either could be right without the other.
slik::xlsx::CellValue value_in(const SheetGrid& grid, int row, int column) {
    return grid.book().sheet(grid.sheet_index()).value(row, column);
}

// Anything but a number gives -999, a value none of the tests expects, so a text or an empty cell
// fails the comparison instead of throwing.
double number_in(const SheetGrid& grid, int row, int column) {
    const auto v = value_in(grid, row, column);
    return std::holds_alternative<double>(v) ? std::get<double>(v) : -999.0;
}

// Starts each test with Graafmachine open and consent refused, so that no question appears unless
// a test resets the consent. The asserts in SetUp pin the layout and the starting value of 6 on
// which the expected results are built.
class EditingWindow : public ::testing::Test {
protected:
    void SetUp() override {
        world.accepted().set(Consent::rejected);
        world.open_step("Schuifboot +\nGraafmachine");
        ASSERT_NE(world.editor().editing_window(), nullptr);
        ASSERT_EQ(grid().sheet_name(), QStringLiteral("Graafmachine"));
        ASSERT_EQ(grid().shown(kCosts, 1), QStringLiteral("kosten_uitvoering"));
        ASSERT_EQ(number_in(grid(), kCosts, kValue), 6.0);
    }
    // A test may have started a refresh, so its thread is joined before the world is destroyed.
    void TearDown() override { world.editor().join_cat_ref(); }

    // Valid while the window is open. Once Klaar has closed it, editing_window() is null, and the
    // tests ask the editor instead.
    CatalogueWindow& window() { return *world.editor().editing_window(); }
    SheetGrid& grid() { return *window().grid(QStringLiteral("Graafmachine")); }
    // Types into the cell and finishes with Enter, as a user does. An accepted entry leaves no
    // message; a refused one leaves a message that has to be dismissed before the next entry.
    void enter(int row, int column, const QString& text) {
        slik::test::type_into_cell(grid(), row, column, text);
        // Typing an empty text sends no keys, so Backspace goes to the open cell editor to clear
        // what is there. Without it the case of an emptied cell would not be tested.
        if (text.isEmpty())
            QTest::keyClick(grid().indexWidget(grid().currentIndex()), Qt::Key_Backspace);
        slik::test::press_enter(grid());
    }
    // The check on message() comes first because the key press needs a widget, and the second
    // check proves that Return really closed it.
    void dismiss_message() {
        ASSERT_NE(window().message(), nullptr);
        QTest::keyClick(window().message(), Qt::Key_Return);
        ASSERT_EQ(window().message(), nullptr);
    }
    QPushButton* button(const char* name) {
        return window().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    // The content bar gives the selected cell as it would be typed, so a formula appears there
    // while the grid shows its value.
    QString content_bar() {
        return window().findChild<QLineEdit*>(QStringLiteral("content_bar"))->text();
    }

    EditingWorld world;
};

// For a refused entry the value is 6, what the cell held before, since a refusal must leave it
// alone.
struct Typed {
    const char* text;
    double value;       // what the cell holds after the entry
    const char* shown;  // what it shows, or the part of the refusal the user must read
    bool refused;
};

TEST_F(EditingWindow, NumbersAreTakenTheDutchWayAndWhatCouldBeMisreadIsRefused) {
    // A point counts as a thousands mark when three digits follow, so 500.000 is half a million
    // and 1.5 is refused with a suggestion. A comma is the decimal mark, but 1,234 could also be
    // an English thousand and is refused. 0,125 and 1234,567 cannot be read that way and are
    // accepted.
    const Typed cases[] = {
        {"500.000", 500000, "500.000", false},        {"1,2", 1.2, "1,2", false},
        {"1.234,5", 1234.5, "1.234,5", false},        {"0,125", 0.125, "0,125", false},
        {"1234,567", 1234.567, "1.234,567", false},   {"-10", -10, "-10", false},
        {"1.5", 6, "Bedoelt u 1,5?", true},           {"1,234", 6, "dubbelzinnig", true},
        {"1,234.5", 6, "Engelse schrijfwijze", true}, {"10%", 6, "zonder %", true},
        {"500 000", 6, "zonder spaties", true},       {"zes", 6, "hoort een getal", true},
        {"", 6, "kan niet leeg blijven", true},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the cell back to 6 before each case, so that the value found after a refusal does
        // not depend on the case before.
        enter(kCosts, kValue, QStringLiteral("6"));
        ASSERT_EQ(window().message(), nullptr);
        enter(kCosts, kValue, QString::fromUtf8(c.text));
        EXPECT_EQ(number_in(grid(), kCosts, kValue), c.value);
        if (c.refused) {
            const QString message = window().message_text();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.shown))) << message.toStdString();
            // The message must name the cell as well as the reason.
            EXPECT_TRUE(message.contains(QStringLiteral("Graafmachine!B5")))
                << message.toStdString();
            EXPECT_EQ(grid().shown(kCosts, kValue), QStringLiteral("6"));
            dismiss_message();
        } else {
            EXPECT_EQ(window().message(), nullptr) << window().message_text().toStdString();
            EXPECT_EQ(grid().shown(kCosts, kValue), QString::fromUtf8(c.shown));
        }
    }
    // A text column takes texts; the value column's neighbour keeps its unit.
    enter(kCosts, 4, QStringLiteral("eigen schatting"));
    // The same kind of entry that is refused in the value column ("zes") is accepted here, so the
    // rule belongs to the column and not to the whole sheet.
    EXPECT_EQ(value_in(grid(), kCosts, 4), slik::xlsx::CellValue(std::string("eigen schatting")));
    EXPECT_EQ(window().message(), nullptr);
}

TEST_F(EditingWindow, AFormulaIsStoredAsAFormulaShownWithItsValueAndFollowsItsCells) {
    enter(kCosts, kValue, QStringLiteral("=E5+F5*2"));
    ASSERT_EQ(window().message(), nullptr) << window().message_text().toStdString();
    // E5 is 4 and F5 is 9, so 4 + 9 * 2 = 22. Once E5 becomes 4,5 below, the cell must follow to
    // 22,5 without being entered again.
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 22.0);
    EXPECT_EQ(grid().shown(kCosts, kValue), QStringLiteral("22"));
    // Selects B5 explicitly, because the content bar follows the selection and should not depend
    // on where Enter leaves it.
    grid().setCurrentCell(kCosts - 1, kValue - 1);
    EXPECT_EQ(content_bar(), QStringLiteral("=E5+F5*2"));
    enter(kCosts, 5, QStringLiteral("4,5"));
    EXPECT_EQ(grid().shown(kCosts, kValue), QStringLiteral("22,5"));

    // The saved catalogue holds the formula with its value.
    world.maximise_tool();
    ASSERT_FALSE(world.editor().editing());
    world.editor().join_cat_ref();
    const auto saved = slik::xlsx::Workbook::open(world.catalogue_file());
    const auto* cell = saved.sheet(std::string_view("Graafmachine")).find(kCosts, kValue);
    ASSERT_NE(cell, nullptr);
    // The file must hold both: the formula, and the value last computed, for readers that do not
    // calculate.
    ASSERT_TRUE(cell->formula.has_value());
    EXPECT_EQ(*cell->formula, "E5+F5*2");
    EXPECT_EQ(cell->value, slik::xlsx::CellValue(22.5));
}

// Typed as a Dutch spreadsheet program shows formulas; the content bar and the cell editor
// show it so again, the file holds the English form.
TEST_F(EditingWindow, AFormulaTypedTheDutchWayIsStoredInTheFilesForm) {
    enter(kCosts, kValue, QStringLiteral("=AFRONDEN(E5*1,5;0)+ALS(F5>5;1;0)"));
    ASSERT_EQ(window().message(), nullptr) << window().message_text().toStdString();
    // ROUND(4 * 1.5, 0) is 6, and F5 is 9, which is more than 5, so IF adds 1.
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 7.0);
    grid().setCurrentCell(kCosts - 1, kValue - 1);
    EXPECT_EQ(content_bar(), QStringLiteral("=AFRONDEN(E5*1,5;0)+ALS(F5>5;1;0)"));
    // Typed in English on purpose: the content bar below must show it the Dutch way, with SOM, a
    // semicolon and a decimal comma.
    enter(kCosts + 1, kValue, QStringLiteral("=SUM(E5,F5)*0.5"));
    grid().setCurrentCell(kCosts, kValue - 1);
    EXPECT_EQ(content_bar(), QStringLiteral("=SOM(E5;F5)*0,5"));

    world.maximise_tool();
    world.editor().join_cat_ref();
    const auto saved = slik::xlsx::Workbook::open(world.catalogue_file());
    const auto sheet = saved.sheet(std::string_view("Graafmachine"));
    // Both the cell and its formula are checked before the formula is dereferenced.
    ASSERT_TRUE(sheet.find(kCosts, kValue) && sheet.find(kCosts, kValue)->formula);
    EXPECT_EQ(*sheet.find(kCosts, kValue)->formula, "ROUND(E5*1.5,0)+IF(F5>5,1,0)");
    EXPECT_EQ(*sheet.find(kCosts + 1, kValue)->formula, "SUM(E5,F5)*0.5");
}

TEST_F(EditingWindow, AFormulaTheEngineCannotEvaluateIsRefusedNamingTheCellAndWhy) {
    // The first two refer back to B5 itself; in the second, multiplying by 0 does not lift the
    // circle. The others fail on the result, on a sheet that does not exist, on another workbook,
    // on the syntax, on a result that is no number for this column, and on having nothing after
    // the equals sign.
    const std::pair<const char*, const char*> cases[] = {
        {"=B5+1", "kringverwijzing"},
        {"=B6+B5*0+B5", "kringverwijzing"},
        {"=1/0", "#DIV/0!"},
        {"=Onbekend!B5*2", "#REF!"},
        {"=[1]Storten!B5", "andere werkmap"},
        {"=B5 +* 2", "kan haar niet lezen"},
        {"=D5", "in deze cel hoort een getal"},
        {"=", "alleen een =-teken"},
    };
    for (const auto& [typed, why] : cases) {
        SCOPED_TRACE(typed);
        enter(kCosts, kValue, QString::fromUtf8(typed));
        const QString message = window().message_text();
        EXPECT_TRUE(message.contains(QStringLiteral("Graafmachine!B5"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(why))) << message.toStdString();
        // No reset is needed between the cases: a refused formula leaves the 6 in place, and the
        // check below shows that it leaves no formula behind either.
        EXPECT_EQ(number_in(grid(), kCosts, kValue), 6.0);
        const auto* cell = grid().book().sheet(grid().sheet_index()).find(kCosts, kValue);
        EXPECT_FALSE(cell->formula.has_value());
        dismiss_message();
    }
}

TEST_F(EditingWindow, UndoAndRedoByKeysAndButtonsWalkBackAndForthThroughTheEdits) {
    // Qt passes shortcuts to the active window, so the window is activated before Ctrl+Z and
    // Ctrl+Y are sent.
    window().activateWindow();
    enter(kCosts, kValue, QStringLiteral("500.000"));
    // B6 reads B5, so 500000 / 1000 gives 500. The second edit thus depends on the first.
    enter(kCosts + 1, kValue, QStringLiteral("=B5/1000"));
    EXPECT_EQ(number_in(grid(), kCosts + 1, kValue), 500.0);
    // One entry is one step on the undo stack, and opening the window adds none.
    ASSERT_EQ(window().undo_stack().count(), 2);

    QTest::keyClick(&grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(number_in(grid(), kCosts + 1, kValue), 1.2);
    // The value alone is not enough: undoing must also take the formula away, or the next
    // calculation would bring 500 back.
    EXPECT_FALSE(grid().book().sheet(grid().sheet_index()).find(kCosts + 1, kValue)->formula);
    QTest::keyClick(&grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 6.0);
    EXPECT_EQ(grid().shown(kCosts, kValue), QStringLiteral("6"));
    // With both steps undone there is nothing left to undo, and the button must show it.
    EXPECT_FALSE(button("undo_button")->isEnabled());

    QTest::keyClick(&grid(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 500000.0);
    QTest::mouseClick(button("redo_button"), Qt::LeftButton);
    EXPECT_EQ(number_in(grid(), kCosts + 1, kValue), 500.0);
    EXPECT_FALSE(button("redo_button")->isEnabled());
    // The formula follows an undo of the cell it reads.
    QTest::mouseClick(button("undo_button"), Qt::LeftButton);
    QTest::mouseClick(button("undo_button"), Qt::LeftButton);
    // Two steps back and one forward leaves B5 at 500000 with the formula still waiting to be
    // redone. The entry that follows takes the place of that waiting step, so the count is 2 again
    // and not 3.
    QTest::mouseClick(button("redo_button"), Qt::LeftButton);
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 500000.0);
    enter(kCosts, kValue, QStringLiteral("2.000"));
    EXPECT_EQ(window().undo_stack().count(), 2);  // the redo of the formula is gone
    EXPECT_FALSE(button("redo_button")->isEnabled());
}

TEST_F(EditingWindow, HerstelPutsTheSelectedCellsBackToTheShippedCatalogueInOneUndoStep) {
    enter(kCosts, kValue, QStringLiteral("77"));
    enter(kCosts, 3, QStringLiteral("EUR/ton"));
    enter(kCosts + 1, kValue, QStringLiteral("=B5*2"));
    // Qt's ranges count from 0: this one covers B5 and B6, and the one below adds C5. The
    // selection is thus not a plain rectangle.
    grid().setRangeSelected(QTableWidgetSelectionRange(kCosts - 1, kValue - 1, kCosts, kValue),
                            true);
    // NoUpdate moves the current cell without touching the selection. A plain setCurrentCell would
    // drop the range selected just before.
    grid().setCurrentCell(kCosts - 1, kValue - 1, QItemSelectionModel::NoUpdate);
    grid().setRangeSelected(QTableWidgetSelectionRange(kCosts - 1, 2, kCosts - 1, 2), true);
    QTest::mouseClick(button("restore_button"), Qt::LeftButton);
    ASSERT_EQ(window().message(), nullptr) << window().message_text().toStdString();
    // The three cells return together: 6 and 1,2 as values, the formula gone from B6, and the unit
    // back to EUR/m3.
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 6.0);
    EXPECT_EQ(number_in(grid(), kCosts + 1, kValue), 1.2);
    EXPECT_FALSE(grid().book().sheet(grid().sheet_index()).find(kCosts + 1, kValue)->formula);
    EXPECT_EQ(value_in(grid(), kCosts, 3), slik::xlsx::CellValue(std::string("EUR/m3")));

    // One undo must bring back the three edits at once, the formula too: B6 shows 77 * 2 = 154.
    QTest::mouseClick(button("undo_button"), Qt::LeftButton);
    EXPECT_EQ(number_in(grid(), kCosts, kValue), 77.0);
    EXPECT_EQ(number_in(grid(), kCosts + 1, kValue), 154.0);
    EXPECT_EQ(value_in(grid(), kCosts, 3), slik::xlsx::CellValue(std::string("EUR/ton")));
}

// Does not use the fixture, because the copy has to be changed on disk before the window opens it.
// The copy then holds 8,5 while the shipped catalogue holds 6, so the result tells which of the
// two Herstel reads.
TEST(EditingWindowHerstel, TakesTheShippedValueNotTheOneTheCopyOpenedWith) {
    EditingWorld world;
    world.accepted().set(Consent::rejected);
    {
        // The block ends the life of this workbook before the editor opens the same file.
        auto copy = slik::xlsx::Workbook::open(world.catalogue_file());
        copy.sheet(std::string_view("Graafmachine")).set_number(kCosts, kValue, 8.5);
        copy.save(world.catalogue_file());
    }
    world.open_step("Schuifboot +\nGraafmachine");
    auto& window = *world.editor().editing_window();
    auto& grid = *window.grid(QStringLiteral("Graafmachine"));
    EXPECT_EQ(grid.shown(kCosts, kValue), QStringLiteral("8,5"));
    grid.setCurrentCell(kCosts - 1, kValue - 1);
    // Calls the window directly instead of clicking the button; the button is tested above.
    window.restore_selection();
    EXPECT_EQ(number_in(grid, kCosts, kValue), 6.0);
    world.editor().join_cat_ref();
}

TEST(EditingWindowHerstel, AMissingShippedCatalogueIsToldAndNothingChanges) {
    EditingWorld world;
    world.accepted().set(Consent::rejected);
    // Removed before the window opens, so the shipped catalogue is missing from the start and not
    // just at the moment of Herstel.
    std::filesystem::remove(world.shipped_catalogue_file());
    world.open_step("Schuifboot +\nGraafmachine");
    auto& window = *world.editor().editing_window();
    auto& grid = *window.grid(QStringLiteral("Graafmachine"));
    // An edit that differs from the starting value: if Herstel went ahead in some other way, the
    // 77 would not survive.
    slik::test::type_into_cell(grid, kCosts, kValue, QStringLiteral("77"));
    slik::test::press_enter(grid);
    grid.setCurrentCell(kCosts - 1, kValue - 1);
    window.restore_selection();
    const QString message = window.message_text();
    // The message gives the outcome first and then the reason, naming the file the user has to
    // look for.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Herstel niet gelukt"))) << message.toStdString();
    EXPECT_TRUE(
        message.contains(QStringLiteral("Catalogus_outline.xlsx staat niet in de "
                                        "programmamap")))
        << message.toStdString();
    EXPECT_EQ(number_in(grid, kCosts, kValue), 77.0);
    world.editor().join_cat_ref();
}

TEST_F(EditingWindow, KlaarSavesClosesMaximisesAndRefreshesAsMaximisingDoes) {
    // Compared again after the refresh: a different pointer means that the catalogue was read into
    // a new matrix.
    const auto before = world.state().idx_cat();
    enter(kCosts, kValue, QStringLiteral("123,5"));
    // The last entry is still in its cell editor: Klaar finishes it, as leaving the cell does.
    slik::test::type_into_cell(grid(), kCosts + 1, kValue, QStringLiteral("2,5"));
    // Without this, finding the tool maximised after Klaar would prove nothing.
    ASSERT_TRUE(world.tool_minimised());

    QTest::mouseClick(button("done_button"), Qt::LeftButton);
    // Lets the events posted by the click run before the state is looked at. From here window()
    // may no longer be called, as the window is gone.
    EditingWorld::process_events();

    auto& editor = world.editor();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.watching());
    EXPECT_EQ(editor.editing_window(), nullptr);
    EXPECT_TRUE(world.tool_maximised());
    EXPECT_EQ(world.stale_shown(), 1);
    // The matrix and the file are looked at after the join, when the refresh has finished.
    editor.join_cat_ref();
    EXPECT_NE(world.state().idx_cat(), before);
    const auto saved = slik::xlsx::Workbook::open(world.catalogue_file());
    const auto sheet = saved.sheet(std::string_view("Graafmachine"));
    EXPECT_EQ(sheet.value(kCosts, kValue), slik::xlsx::CellValue(123.5));
    // This is the entry that was never finished with Enter, so Klaar must have taken it before it
    // saved.
    EXPECT_EQ(sheet.value(kCosts + 1, kValue), slik::xlsx::CellValue(2.5));
    // As after a maximisation, a later one does nothing further.
    world.minimise_tool();
    // Klaar also ended the watching, so this maximisation finds no edit to finish and the stale
    // count stays at 1.
    world.maximise_tool();
    EXPECT_EQ(world.stale_shown(), 1);
}

// Opened and closed with Klaar without an edit, or with one undone by typing the old value
// back: the file stays as it was, nothing is refreshed, no score is marked stale and no
// consent is asked.
TEST_F(EditingWindow, KlaarWithoutAChangeMarksNothingStaleAndAsksNothing) {
    // Overrides the refusal set by the fixture. With consent refused no question would come
    // anyway, and its absence would prove nothing.
    world.accepted().set(Consent::not_answered);
    // The raw bytes are compared, so even a save that writes the same values again would be
    // noticed.
    const auto bytes_before = slik::test::read_file(world.catalogue_file());
    const auto before = world.state().idx_cat();
    // Two steps lie on the undo stack, yet the content ends where it began. What counts is the
    // difference in content and not the number of edits.
    enter(kCosts, kValue, QStringLiteral("7"));
    enter(kCosts, kValue, QStringLiteral("6"));

    QTest::mouseClick(button("done_button"), Qt::LeftButton);
    EditingWorld::process_events();
    // Gives a question that was queued all the same the time to open, so the checks below do not
    // pass merely by looking too early.
    world.clock().advance(0.2);
    EditingWorld::process_events();

    auto& editor = world.editor();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.watching());
    EXPECT_TRUE(world.tool_maximised());
    EXPECT_FALSE(editor.refreshing());
    EXPECT_EQ(world.stale_shown(), 0);
    EXPECT_EQ(editor.consent_popup(), nullptr);
    EXPECT_EQ(world.accepted().get(), Consent::not_answered);
    EXPECT_EQ(world.state().idx_cat(), before);
    EXPECT_EQ(slik::test::read_file(world.catalogue_file()), bytes_before);

    // An edit that stays is saved, refreshed, marked and asked about as before.
    world.open_step("Schuifboot +\nGraafmachine");
    enter(kCosts, kValue, QStringLiteral("7"));
    QTest::mouseClick(button("done_button"), Qt::LeftButton);
    EditingWorld::process_events();
    // The first round of events handles the click, the join waits for the refresh, and the second
    // round builds the question. Leaving out the last round could miss the popup.
    editor.join_cat_ref();
    EditingWorld::process_events();
    EXPECT_EQ(world.stale_shown(), 1);
    EXPECT_NE(editor.consent_popup(), nullptr);
}

TEST_F(EditingWindow, KlaarWithARefusedEntryInTheCellEditorKeepsTheWindowOpen) {
    // No Enter is sent, so the text is still in the cell editor when Klaar is clicked, and the
    // refusal comes from Klaar's own attempt to finish it.
    slik::test::type_into_cell(grid(), kCosts, kValue, QStringLiteral("1.5"));
    QTest::mouseClick(button("done_button"), Qt::LeftButton);
    EditingWorld::process_events();
    // Closing here would lose the entry without the user having read why it was refused, so the
    // window stays open and the tool stays minimised.
    EXPECT_TRUE(world.editor().editing());
    EXPECT_TRUE(world.tool_minimised());
    EXPECT_TRUE(window().message_text().contains(QStringLiteral("Bedoelt u 1,5?")));
    EXPECT_EQ(world.stale_shown(), 0);

    dismiss_message();
    // The refused text does not stand in the way a second time: once the message is dismissed, the
    // same click closes the window.
    QTest::mouseClick(button("done_button"), Qt::LeftButton);
    EditingWorld::process_events();
    EXPECT_FALSE(world.editor().editing());
    // The refused entry changed nothing: nothing is stale.
    EXPECT_EQ(world.stale_shown(), 0);
}

}  // namespace

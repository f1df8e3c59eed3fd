/*
 * Builds the world the editing tests run in and drives it as a user would. The constructor writes
 * the workbooks first, then fills the reader context, shows the tool window and only then makes
 * the editor, which works on all of these. Window states are set on the real tool widget and
 * typing goes through key events to the cell's own line editor. After a window change or an info
 * button, the queued events are run, so a test can check the result on its next line.
 */
#include "tests/catalogue_editing/editing_world.hpp"

#include "datagen/output_file.hpp"
#include "datagen/workbook_writer.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace slik::test {

datagen::Catalogue source_catalogue() {
    return datagen::load_catalogue(std::filesystem::path(SLIK_SOURCE_DIR) / "data" /
                                   "catalogue.json");
}

EditingWorld::EditingWorld() {
    const datagen::Catalogue catalogue = source_catalogue();
    datagen::write_catalogue_workbook(catalogue, shipped_catalogue_file());
    datagen::write_catalogue_workbook(catalogue, catalogue_file());
    datagen::write_variables_workbook(catalogue, variables_file());
    const auto tables = dir_.path() / "Local_scripts" / "Benchmarks" / "20210618_ref_scens.json";
    datagen::write_text_file(tables, datagen::reference_tables(catalogue).dump());

    // Both directories are the same one here; the file names alone keep the shipped catalogue and
    // its edit copy apart.
    reader_.workbook_dir = dir_.path();
    reader_.shipped_dir = dir_.path();
    reader_.catalogus_matrix =
        std::make_shared<const catalogue::ReferenceTable>(catalogue::load_catalogus_matrix(tables));
    reader_.state = &state_;
    reader_.progress = &progress_;

    settings_ = default_settings();
    tool_.setObjectName(QStringLiteral("Slikwijzer"));
    tool_.resize(1280, 800);
    tool_.show();
    tool_.setWindowState(Qt::WindowMaximized);
    // The platform confirms window states later; let it before anyone watches them.
    process_events();
    remake_editor();
}

// The editor goes first, while the tool window, the clock and the state its reader points at still
// exist.
EditingWorld::~EditingWorld() { editor_.reset(); }

void EditingWorld::remake_editor() {
    // Without this reset the new editor would be constructed before the old one is destroyed, and
    // two would share one tool window.
    editor_.reset();
    editor_ = std::make_unique<catalogue_editing::CatalogueEditor>(
        tool_, settings_, reader_, accepted_, clock_, [this] { ++stale_shown_; });
}

void EditingWorld::set_reader(const catalogue::ReaderContext& reader) {
    // The state pointer is taken over as given: state() shows the refreshes only if the context
    // passed points at this world's state.
    reader_ = reader;
    reader_.progress = &progress_;
    remake_editor();
}

void EditingWorld::open_step(const std::string& step) {
    QWidget info;
    info.setObjectName(QStringLiteral("Km") + QString::fromStdString(step));
    editor_->step_to_catalogus_open(&info);
    process_events();
}

// The first call types 101, the second 102. A failed ASSERT leaves only this function; the calling
// test goes on.
void EditingWorld::change_a_value() {
    auto* window = editor_->editing_window();
    ASSERT_NE(window, nullptr);
    auto* grid = window->current_grid();
    ASSERT_NE(grid, nullptr);
    // Row 5 holds the first parameter of every step sheet, column B its value.
    type_into_cell(*grid, 5, 2, QString::number(100 + ++values_typed_));
    press_enter(*grid);
}

void EditingWorld::maximise_tool() {
    tool_.setWindowState((tool_.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    process_events();
}

void EditingWorld::minimise_tool() {
    tool_.setWindowState(tool_.windowState() | Qt::WindowMinimized);
    process_events();
}

bool EditingWorld::tool_minimised() const {
    return tool_.windowState().testFlag(Qt::WindowMinimized);
}

bool EditingWorld::tool_maximised() const {
    // Minimising keeps the maximised flag set, so that flag alone does not prove the window is up.
    return tool_.windowState().testFlag(Qt::WindowMaximized) && !tool_minimised();
}

void EditingWorld::process_events() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        // processEvents() alone does not deliver deferred deletions here, so widgets given to
        // deleteLater() would linger. The rounds repeat because handling one event can queue
        // another.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool wait_until(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

std::optional<int> row_named(const catalogue_editing::SheetGrid& grid, const QString& name) {
    for (int r = 1; r <= grid.rowCount(); ++r)
        if (grid.shown(r, 1) == name) return r;
    return std::nullopt;
}

void type_into_cell(catalogue_editing::SheetGrid& grid, int row, int column, const QString& text) {
    grid.setCurrentCell(row - 1, column - 1);
    QTableWidgetItem* item = grid.item(row - 1, column - 1);
    // An empty cell can have no item, and editItem() needs one.
    if (!item) {
        item = new QTableWidgetItem;
        grid.setItem(row - 1, column - 1, item);
    }
    grid.editItem(item);
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
}

void press_enter(catalogue_editing::SheetGrid& grid) {
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
}

}  // namespace slik::test

// Draws the catalogue editing window at the sheet "Graafmachine", with --entries after a
// few entries and a refused one, or with --consent the consent question over the tool
// window, into a PNG at the size of the screen:
//     xvfb-run -s "-screen 0 1600x900x24" catalogue_editing_preview out.png
//     xvfb-run -s "-screen 0 1366x768x24" catalogue_editing_preview --entries out.png
//     xvfb-run -s "-screen 0 1366x768x24" catalogue_editing_preview --consent out.png
// With --external or --external-open, the tool window after "Openen in mijn rekenprogramma"
// and the return: the list of changed cells, or the refusal of a file still open.

#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "datagen/workbook_writer.hpp"
#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/catalogue_editing/editing_window.hpp"
#include "screens/ui/popup.hpp"
#include "tests/catalogue_editing/editing_world.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <cstring>
#include <iostream>

namespace {

// Twenty passes with 20 ms of sleep each give about 0.4 s of real time, so that window-system
// replies and repaints which arrive between passes are handled before the picture is taken.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// The format follows from the suffix of the file name. An unknown suffix or a path that can't be
// written makes the save return false, which the callers turn into exit code 1.
bool save(QWidget& widget, const char* file) {
    if (widget.grab().save(QString::fromLocal8Bit(file))) return true;
    std::cerr << "cannot write " << file << "\n";
    return false;
}

int consent_preview(const char* out) {
    slik::test::EditingWorld world;
    world.tool().setStyleSheet(QStringLiteral("background: #2b2b2b;"));
    world.tool().setGeometry(QApplication::primaryScreen()->availableGeometry());
    settle();
    world.editor().accept_popup();
    // The world's clock moves only when told to, so settling alone would not bring the question
    // up.
    world.clock().advance(0.2);
    settle();
    return save(world.tool(), out) ? 0 : 1;
}

int external_preview(const char* out, bool left_open) {
    slik::test::EditingWorld world;
    world.accepted().set(slik::catalogue_editing::Consent::rejected);
    world.tool().setStyleSheet(QStringLiteral("background: #2b2b2b;"));
    world.tool().setGeometry(QApplication::primaryScreen()->availableGeometry());
    // The user's program: two values changed, and the file left open when asked.
    world.editor().set_external_opener([&](const std::filesystem::path& file) {
        auto book = slik::xlsx::Workbook::open(file);
        book.sheet("Graafmachine").set_number(5, 2, 46);
        book.sheet("Storten").set_number(5, 2, 52.5);
        book.save(file);
        if (left_open)
            slik::test::write_file(
                file.parent_path() / (".~lock." + file.filename().string() + "#"), "x");
        return true;
    });
    world.open_step("Schuifboot +\nGraafmachine");
    auto* button =
        world.editor().editing_window()->findChild<QPushButton*>(QStringLiteral("external_button"));
    if (!button) return 1;
    button->click();
    settle();
    world.maximise_tool();
    settle();
    return save(world.tool(), out) ? 0 : 1;
}

// Rows are counted from 1 as in the sheet, and the column is fixed at 2, which is B. Without
// finish the cell's editor stays open.
void enter(slik::catalogue_editing::SheetGrid& grid, int row, const QString& text, bool finish) {
    slik::test::type_into_cell(grid, row, 2, text);
    if (finish) slik::test::press_enter(grid);
}

int window_preview(const char* out, bool entries) {
    slik::test::TempDir dir;
    const auto file = dir / "Catalogus_outline_edit.xlsx";
    slik::datagen::write_catalogue_workbook(slik::test::source_catalogue(), file);

    auto instance = slik::catalogue_editing::create_visible_instance();
    auto& xl = *instance.application;
    xl.WindowState(slik::catalogue::xlMaximized);
    slik::catalogue::OpenArgs args;
    args.UpdateLinks = 3;
    auto& wb = xl.Workbooks().Open(file, args);
    xl.Visible(true);
    wb.Worksheets("Graafmachine").Select();
    xl.ActiveWindowActivate();

    auto* window = instance.window.data();
    window->setGeometry(QApplication::primaryScreen()->availableGeometry());
    auto* grid = window->current_grid();
    if (const auto row = slik::test::row_named(*grid, QStringLiteral("kosten_uitvoering")))
        grid->setCurrentCell(*row - 1, 1);
    if (entries) {
        enter(*grid, 5, QStringLiteral("500.000"), true);
        enter(*grid, 6, QStringLiteral("=AFRONDEN(B5/1000*1,5;1)"), true);
        enter(*grid, 7, QStringLiteral("1.5"), true);
        grid->setCurrentCell(5, 1);  // the content bar shows the formula the Dutch way
    }
    settle();
    return save(*window, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool consent = argc == 3 && std::strcmp(argv[1], "--consent") == 0;
    const bool entries = argc == 3 && std::strcmp(argv[1], "--entries") == 0;
    const bool external = argc == 3 && std::strcmp(argv[1], "--external") == 0;
    const bool external_open = argc == 3 && std::strcmp(argv[1], "--external-open") == 0;
    if (argc != 2 && !consent && !entries && !external && !external_open) {
        std::cerr << "usage: catalogue_editing_preview "
                     "[--consent|--entries|--external|--external-open] OUT.png\n";
        return 2;
    }
    if (consent) return consent_preview(argv[2]);
    if (external || external_open) return external_preview(argv[2], external_open);
    return window_preview(argv[argc - 1], entries);
}

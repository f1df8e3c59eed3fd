// Draws the catalogue editing window at the sheet "Graafmachine" into a PNG:
//     xvfb-run -s "-screen 0 1600x900x24" catalogue_editing_preview out.png

#include "catalogue/variables_reader.hpp"
#include "datagen/workbook_writer.hpp"
#include "screens/catalogue_editing/editing_window.hpp"
#include "tests/catalogue_editing/editing_world.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: catalogue_editing_preview OUT.png\n";
        return 2;
    }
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
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    if (!window->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}

// Not a test: shows the results screen for two batches with the shipped program-directory
// data and saves pictures of it for the documentation. Usage:
//   results_preview <program dir> <output folder> [width height]

#include "assessment/project_answers.hpp"
#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"
#include "tests/support/results_world.hpp"
#include "tests/support/live_refresh.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace slik;

namespace {

// A window around the results page with the buttons that belong in the picture. The order of the
// members matters: window is declared after live and so is destroyed first, while the refresh that
// the page points to still exists.
struct Screen {
    fs::path dir;
    test::LiveRefresh live;
    std::unique_ptr<ui::FloatPage> window;
    ui::ScrollView* root = nullptr;
    ui::StretchImage* warning = nullptr;
    screens::ResultPage2* page = nullptr;
    QString screen = QStringLiteral("Result");

    Screen(const fs::path& program_dir, assessment::ProjectAnswers batch, QSize size)
        : dir(program_dir), live(program_dir, std::move(batch)) {
        window = std::make_unique<ui::FloatPage>();
        window->setWindowTitle(QStringLiteral("Slikwijzer"));
        window->set_background({1, 1, 1, 1});
        window->resize(size);
        // The fixed size keeps the pictures at the size asked for, whatever the layout inside
        // would like.
        window->setFixedSize(size);
        root = new ui::ScrollView();
        root->setFixedHeight(size.height());
        auto* grid = new QWidget();
        auto* column = new QVBoxLayout(grid);
        column->setContentsMargins(0, 0, 0, 0);
        // The grid's minimum and maximum size follow its layout, so the page can be taller than
        // the window and give the scroll view something to scroll.
        column->setSizeConstraint(QLayout::SetMinAndMaxSize);

        // The callbacks capture this, so a Screen has to stay where it was built for as long as
        // its page lives.
        screens::ResultPageHost host;
        host.refresh = live.refresh.get();
        host.go_to_screen = [this](const QString& s) { screen = s; };
        host.screen_in_view = [this] { return screen; };
        // Reads the member when it is called: the warning image is made further down, after the
        // page, and a pointer copied at this point would stay null.
        host.stale_indicator = [this]() -> QWidget* { return warning; };
        page = new screens::ResultPage2(std::move(host), window.get());
        column->addWidget(page);
        root->set_content(grid);
        window->add(root, {{0.5, 0.5}, ui::Box{1, 1}});

        const auto image = [&](const char* name) {
            return QString::fromStdString((dir / "Button_icons" / name).string());
        };
        auto* menu = new ui::ImageButton;
        menu->set_background_image(image("menu_button.png"));
        window->add(menu, {{0.05, 0.95}, ui::Box{0.1, 0.1}});
        auto* pdf = new ui::ImageButton;
        pdf->set_background_image(image("pdf.png"));
        // The width is scaled by height over width to make the button square: at 1600 x 900 it is
        // 0.1 * 900 / 1600 = 0.05625 of the width, 90 pixels, just as 0.1 of the height is.
        window->add(pdf, {{0.2, 0.95}, ui::Box{0.1 * size.height() / size.width(), 0.1}});
        // These buttons are there for the picture and get no click handler; the program below
        // calls the page's methods directly.
        for (auto [text, x] : {std::pair{"Vorige", 0.1}, std::pair{"Ververs score", 0.9}}) {
            auto* b = new ui::ImageButton(QString::fromUtf8(text));
            b->set_tint({0, 1, 0, 1});
            b->set_font_px(ui::font_px_of_height(0.03, size));
            window->add(b, {{x, 0.05}, ui::Box{0.2, 0.05}});
        }
        warning = new ui::StretchImage;
        warning->setObjectName(QStringLiteral("ververs"));
        warning->set_source(image("warning.png"));
        // Starts invisible. The page reaches this image through stale_indicator.
        warning->set_opacity(0.0);
        window->add(warning, {{0.98, 0.05}, ui::Box{0.045, 0.045}});
        auto* info = new ui::ImageButton;
        info->set_background_image(image("info_logo - Copy.png"));
        window->add(info, {{0.95, 0.95}, ui::Box{0.07, 0.1}});
        window->show();
        // Failure is reported and the run goes on, as grab() below renders the widget itself and
        // does not copy the screen.
        if (!QTest::qWaitForWindowExposed(window.get()))
            std::fprintf(stderr, "window not exposed\n");
    }

    // The lines and the popup as they stand once the stability of the refresh is in.
    void wait_for_stability() {
        // Ends when the result is in, when the run reports a failure, or after 3000 waits of 10
        // ms, about 30 s. qWait keeps the event loop running, which a plain sleep would not do.
        for (int i = 0; i < 3000 && !page->stability() && page->stability_failure().isEmpty(); ++i)
            QTest::qWait(10);
    }

    // Saves the window as it looks at a scroll position, where 1.0 is the top of the page and 0.0
    // its end.
    void shoot(const fs::path& file, double scroll) {
        root->set_scroll_y(scroll);
        // Handling one event can post others, such as a new layout after a popup opens, so several
        // rounds and a short wait come before the picture is taken.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTest::qWait(50);
        if (!window->grab().save(QString::fromStdString(file.string())))
            std::fprintf(stderr, "could not save %s\n", file.string().c_str());
        else
            std::printf("%s\n", file.string().c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: results_preview <program dir> <output folder> [width height]\n");
        return 2;
    }
    // Width and height count only when both are given; with just a width the size stays 1600 x
    // 900.
    const QSize size = argc >= 5 ? QSize(std::atoi(argv[3]), std::atoi(argv[4])) : QSize(1600, 900);
    // Everything below works on copies in this folder, so the program directory named on the
    // command line is only read. It is declared before the screens and therefore outlives them.
    test::TempDir temp;
    const fs::path dir = temp.path() / "app";
    fs::copy(argv[1], dir, fs::copy_options::recursive);
    test::make_catalogue_working_copy(dir);
    const fs::path out = argv[2];
    fs::create_directories(out);

    {
        // Each block has a Screen of its own, closed at the end of the block, so no edit or popup
        // carries over into the next series.
        Screen s(dir, test::typical_batch(), size);
        s.page->step_to_refresh();
        s.wait_for_stability();
        s.shoot(out / "results-typical-top.png", 1.0);
        s.page->label_detail_popup(QString::fromStdString(s.page->toep().front()));
        s.shoot(out / "results-typical-detail.png", 1.0);
        // The popup would otherwise cover the panels in the next picture.
        if (auto* popup = s.page->detail_popup()) popup->dismiss();
        s.shoot(out / "results-typical-panels.png", 0.0);
        s.page->keten_popup(QStringLiteral("Oeverblokken"));
        s.shoot(out / "results-typical-editor.png", 0.45);

        // Entries the answer rules refuse, each with its reason beside its input.
        const auto retype = [&](const QString& name, const char* text) {
            // Several inputs can share a name, so the first visible one is taken. When none is
            // visible nothing is typed.
            for (auto* input : s.page->findChildren<QLineEdit*>(name))
                if (input->isVisible()) {
                    input->clear();
                    // Sends key presses instead of setting the text, so the input handles the
                    // entry as it would a user's typing.
                    QTest::keyClicks(input, QString::fromUtf8(text));
                    return;
                }
        };
        // The size goes into these file names, so runs at different sizes can share an output
        // folder without overwriting each other's pictures.
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        retype(QStringLiteral("Transportafstand naar de dichtstbijzijnde stort"), "-5");
        retype(QStringLiteral("0"), "0.5");
        // Both refused entries are in place by now; the two pictures show the same state at the
        // top and at the end of the page.
        s.shoot(out / ("results-refused-distance-" + at + ".png"), 1.0);
        s.shoot(out / ("results-refused-weight-" + at + ".png"), 0.0);
        // The chain editor opened for Oeverblokken is still open, and this is one of its inputs.
        retype(QStringLiteral("Km?Doorgangsdepot"), "veel");
        s.shoot(out / ("results-refused-editor-" + at + ".png"), 0.45);
    }
    {
        Screen s(dir, test::polluted_batch(), size);
        s.page->sorter(QStringLiteral("Kosten aflopend"));
        s.page->step_to_refresh();
        s.wait_for_stability();
        // A switch changed after the refresh: the stale indicator shows.
        for (auto* box : s.page->findChildren<QAbstractButton*>(QStringLiteral("4")))
            if (box->isVisible()) box->setChecked(false);
        s.shoot(out / "results-polluted-top.png", 1.0);
        s.page->label_detail_popup(QStringLiteral("Oeverblokken"));
        s.shoot(out / "results-polluted-detail.png", 1.0);
        if (auto* popup = s.page->detail_popup()) popup->dismiss();
        s.shoot(out / "results-polluted-panels.png", 0.0);
        s.page->keten_popup(QStringLiteral("Storten"));
        s.shoot(out / "results-polluted-editor.png", 0.45);
    }
    {
        // A catalogue the user changed: the notes in the popups of Op de kant and of the
        // first application, whose weight intervals make it the tallest: as it opens and
        // scrolled to its end.
        const fs::path edited = temp.path() / "edited";
        // A second copy, so that the changed values stay out of the directory used by the blocks
        // above.
        fs::copy(dir, edited, fs::copy_options::recursive);
        auto book = xlsx::Workbook::open(edited / catalogue::kCatalogueEditCopy);
        // kosten_uitvoering of "Op de kant" and of "Graafmachine", as formulas give them.
        book.sheet("Op de kant").set_formula(5, 2, "0.56*2", 1.12);
        // The last argument is the result stored with the formula and has to agree with it: 7.7 *
        // 1.1 = 8.47.
        book.sheet("Graafmachine").set_formula(5, 2, "7.7*1.1", 8.47);
        book.sheet("Transport per leiding").set_formula(5, 2, "0.12*1.15", 0.138);
        book.sheet("Weilanddepot").set_formula(5, 2, "4.5*1.1", 4.95);
        book.sheet("Weilanddepot").set_formula(7, 2, "0.6*1.3", 0.78);
        book.sheet("Snijkopzuiger").set_formula(5, 2, "5*1.07", 5.35);
        book.sheet("Snijkopzuiger").set_formula(6, 2, "2.5*0.9", 2.25);
        // Saving must come before the Screen is built on this directory, or the refresh could read
        // the unchanged workbook.
        book.save(edited / catalogue::kCatalogueEditCopy);
        Screen s(edited, test::typical_batch(), size);
        s.page->step_to_refresh();
        s.wait_for_stability();
        const std::string tag = std::to_string(size.width()) + "x" + std::to_string(size.height());
        s.page->label_detail_popup(QStringLiteral("Op de kant"));
        s.shoot(out / ("label-notes-op-de-kant_" + tag + ".png"), 1.0);
        s.page->label_detail_popup(QString::fromStdString(s.page->toep().front()));
        s.shoot(out / ("label-notes-first_" + tag + ".png"), 1.0);
        // Moves the popup's own scroll bar to its end; the page behind it has a separate one, set
        // by shoot().
        if (auto* popup = s.page->detail_popup())
            if (auto* scroll = popup->findChild<QScrollArea*>())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        s.shoot(out / ("label-notes-first-scrolled_" + tag + ".png"), 1.0);
    }
    return 0;
}

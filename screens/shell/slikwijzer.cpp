/*
 * The main window: it holds the start, questionnaire and results screens and carries out the
 * actions on an assessment. build() makes only the start page and the shortcuts; the first paint
 * queues finish_build(), which adds the buttons around the results, the questionnaire and the
 * results screen. Menu entries, shortcuts and requests from the start page and the questionnaire
 * meet in navigate(), which runs an action or shows a screen. Saving, exporting and reporting
 * first bring the scores up to date, then ask for a file and write it. Unsaved work is found by
 * comparing work_state() with the copy kept at the last save or opening.
 */
#include "screens/shell/slikwijzer.hpp"
#include "screens/shell/comparison_window.hpp"

#include "assessment/project_answers.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"
#include "screens/report/report_pdf.hpp"
#include "session/assessment_report.hpp"
#include "session/disclaimer.hpp"
#include "session/program_info.hpp"
#include "session/results_export.hpp"
#include "session/saved_assessment.hpp"
#include "common/version.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "session/reader_context.hpp"
#include "screens/shell/screen_manager.hpp"
#include "screens/shell/user_messages.hpp"
#include "screens/ui/accessibility.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/ui/navigation_menu.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_cache.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/scroll_view.hpp"
#include "screens/ui/stretch_image.hpp"

#include "screens/catalogue_editing/catalogue_editor.hpp"
#include "screens/results/result_page.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>
#include <QResizeEvent>
#include <QShortcut>
#include <QKeySequence>
#include <QVBoxLayout>

#include <cmath>

namespace slik::screens {

namespace fs = std::filesystem;

/// The overlay layer of the results screen: the scroll view with the fixed buttons on top.
/// The scroll view follows the window's width and keeps the height it was made with.
class Slikwijzer::Overlay final : public ui::FloatPage {
public:
    using ui::FloatPage::FloatPage;
    // Called with the new size after a resize. It stays empty until build_result_screen has placed
    // everything, so earlier resizes run the base class alone.
    std::function<void(QSize)> follow;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class goes first, so that what follow sets, such as the width of the PDF
        // button, has the last word.
        ui::FloatPage::resizeEvent(event);
        if (follow) follow(event->size());
    }
};

namespace {

constexpr ui::Rgba green{0, 1, 0, 1};

void style_green_button(ui::ImageButton& button, QSize window) {
    button.set_standard_look();
    button.set_tint(green);
    button.set_font_px(ui::font_px_of_height(0.03, window));
    button.set_text_alignment(ui::HAlign::center, ui::VAlign::middle);
}

// The page fills its screen and follows its size.
void fill_screen(QWidget& screen, QWidget& page, QRect window) {
    // The layout places the page only once it is activated; setting the geometry here gives the
    // page its real size from the start, for code that measures itself before then.
    page.setGeometry(window);
    auto* layout = new QVBoxLayout(&screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&page);
    page.show();
}

// The per-user settings of the dialogs; nothing of the program directory.
QSettings user_settings() {
    // QSettings can be neither copied nor moved; returned as a temporary, it is built directly in
    // the caller's object. Each call opens the same file anew, and changes are written at the
    // latest when that object is destroyed.
    return QSettings(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                         .filePath(QStringLiteral("slikwijzer-gebruiker.ini")),
                     QSettings::IniFormat);
}

// This is the whole message of popup_, which gets a title and no content.
const QString no_result_title =
    QStringLiteral("Er is nog geen resultaat: bereken eerst een toets en maak daarna het rapport");

fs::path to_path(const QString& file) { return fs::path(file.toStdString()); }

// The name the save dialogs propose: the date and the batch's volume, in the last folder.
QString proposed_file(const assessment::ProjectAnswers& answers, const QString& folder,
                      std::string_view extension) {
    // A volume entered as text is used as it stands, and a number loses its fraction: 12500.8
    // gives "12500". With no volume, or a value of another kind, the name is made from an empty
    // text.
    const auto volume = answers.find(assessment::keys::volume);
    const std::string volume_text = volume && is_text(*volume) ? text_of(*volume)
                                    : volume && is_number(*volume)
                                        ? std::to_string(static_cast<long long>(number_of(*volume)))
                                        : std::string();
    return QDir(folder).filePath(QString::fromStdString(
        session::default_file_name(volume_text, std::chrono::system_clock::now(), extension)));
}

// The bands along the bottom and the top that the chrome's buttons stand in ("Vorige" and
// "Ververs score"; the menu, PDF and info buttons): the page never scrolls under them.
int chrome_band_px(QSize window) { return static_cast<int>(std::lround(0.08 * window.height())); }
// In a window 1080 pixels high the top band is 108 pixels and the bottom band 86 (0.08 × 1080 =
// 86.4, rounded).
int chrome_top_band_px(QSize window) {
    return static_cast<int>(std::lround(0.1 * window.height()));
}

}  // namespace

// The function returned gives the chosen path, or an empty string when the user cancels. The file
// actions below take the empty string as a reason to stop without a message.
FileChooser default_file_chooser() {
    return [](QWidget* parent, bool save, const QString& title, const QString& proposed,
              const QString& filter) {
    // Qt's own dialog speaks the Dutch of its translations; a desktop's native one may
    // not. Windows' own dialog speaks the language of Windows.
#ifdef _WIN32
        const QFileDialog::Options options;
#else
        const QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
#endif
        return save
                   ? QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr, options)
                   : QFileDialog::getOpenFileName(parent, title, proposed, filter, nullptr,
                                                  options);
    };
}

void prefetch_first_frame_images(const fs::path& data_dir) {
    // Forms the path exactly as Slikwijzer::image does, so that the chrome later asks for the same
    // file under the same name.
    const auto path = [&](const char* name) {
        return QString::fromStdString(utf8_of(data_dir / "Button_icons" / name));
    };
    // The start page waits for each of its pictures in turn, so each decodes on a worker of
    // its own; the chrome's are drawn after the first frame and share one.
    for (const char* name :
         {"ZRW_kalder.png", "KALDER_logo.png", "Ostreva.png", "movie.png", "menu_button.png"})
        ui::prefetch_images({path(name)});
    ui::prefetch_images({path("pdf.png"), path("warning.png"), path("info_logo - Copy.png")});
}

// Sets only names and the two hooks of the ui layer; no page is made yet. build() must follow once
// the window has its size, because it draws the start page's pictures for that size.
Slikwijzer::Slikwijzer(SlikwijzerContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("Slikwijzer"));
    setWindowTitle(QStringLiteral("Slikwijzer"));
    setAccessibleName(QStringLiteral("Slikwijzer"));
    ui::install_accessibility();
    ui::set_recent_files_source([this] { return recent_files(); });
}

// The pages go before the values they borrow; the start page joins its thread on the way.
Slikwijzer::~Slikwijzer() {
    // The source calls into this window, so it is withdrawn before anything is torn down; a menu
    // asking for recent files later would otherwise reach a destroyed object.
    ui::set_recent_files_source(nullptr);
    // The editor joins its refresh and mail threads, which use values_ and the answers: it
    // goes before them, not with the other children after the members are gone.
    delete editor_;
    // The screens are children of the switcher and go with it, while refresh_ and the context they
    // point to still exist. When build() never ran, the pointer is null and nothing happens.
    delete screen_manager_;
}

QString Slikwijzer::image(const char* name) const {
    return QString::fromStdString(utf8_of(context_.paths.data_dir / "Button_icons" / name));
}

void Slikwijzer::show_screen(const QString& name) {
    // "Start" is there from build() on; any other name may belong to a screen that is not built
    // yet, and the switcher treats an unknown name as a programming error. After the first time
    // this call returns at once.
    if (name != QLatin1String("Start")) finish_build();
    screen_manager_->set_current(name);
}

QString Slikwijzer::current_screen() const {
    // An empty name before build() lets callers compare the result without checking for the
    // switcher themselves.
    return screen_manager_ ? screen_manager_->current() : QString();
}

// Call it once, with the window at its final size: the pictures and the page's first geometry are
// taken from size(). The other screens are left to finish_build.
void Slikwijzer::build() {
    // Made while the switcher is built.
    StartPagePictures start_pictures =
        start_page_pictures(context_.paths, size(), devicePixelRatioF());

    screen_manager_ = new ScreenManager(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen_manager_);

    // Pages get navigate rather than show_screen, so that they can ask for an action such as
    // "Openen" in the same way as for a screen.
    auto show = [this](const QString& name) { navigate(name); };
    auto current = [this] { return current_screen(); };

    auto* start_screen = new QWidget();
    screen_manager_->add_screen(QStringLiteral("Start"), start_screen);
    StartPageHost start_host;
    start_host.paths = context_.paths;
    // Settings and values are lent by pointer, so the page and the window work on one set. This is
    // why the destructor deletes the page before the members go.
    start_host.settings = &context_.settings;
    start_host.values = &values_;
    start_host.clock = context_.clock;
    start_host.show_screen = show;
    start_host.current_screen = current;
    start_host.services = context_.start_services;
    // Moved, not copied: the start page alone waits for the load from here on, and the context no
    // longer holds it.
    start_host.startup_data = std::move(context_.startup_data);
    start_host.update_check_elsewhere = context_.update_check_elsewhere;
    start_host.pictures = std::move(start_pictures);
    start_page_ = new StartPage(std::move(start_host), start_screen);
    fill_screen(*start_screen, *start_page_, rect());
    // autoFillBackground paints the palette's Window colour behind the children, so the window is
    // white wherever a page leaves it uncovered. Child widgets inherit the colour too, unless they
    // set their own.
    QPalette white_window = palette();
    white_window.setColor(QPalette::Window, Qt::white);
    setPalette(white_window);
    setAutoFillBackground(true);
    screen_manager_->set_current(QStringLiteral("Start"));
    screen_manager_->show();
    install_shortcuts();
}

void Slikwijzer::install_shortcuts() {
    // The slot keeps the bare pointer, so the target must live as long as the window, as the
    // string literals below do. The words are those navigate() knows, which gives a key and its
    // menu entry the same effect. The target also ends up in the object name: "shortcut_Opslaan".
    const auto add = [this](const QKeySequence& keys, const char* target) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(QStringLiteral("shortcut_") + QString::fromUtf8(target));
        connect(shortcut, &QShortcut::activated, this,
                [this, target] { navigate(QString::fromUtf8(target)); });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_S), "Opslaan");
    add(QKeySequence(Qt::CTRL | Qt::Key_O), "Openen");
    add(QKeySequence(Qt::CTRL | Qt::Key_P), "PDF");
    add(QKeySequence(Qt::CTRL | Qt::Key_E), "Exporteren");
    add(QKeySequence(Qt::Key_F5), "Ververs");
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), "Afsluiten");
    add(QKeySequence(Qt::Key_F1), "Hulp");
}

bool Slikwijzer::event(QEvent* event) {
    // Event filters (the first-frame probe among them) have seen the paint already, so what
    // is sent here runs after the frame is on the screen.
    if (event->type() == QEvent::Paint && screen_manager_ && !finish_sent_) {
        // Set before the call is queued, since more paints can arrive before it runs; the signal
        // therefore goes out once. Paints before build() do not count, as there is no switcher
        // then.
        finish_sent_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish_build();
                // Sent after finish_build, so a listener may use every screen. The one that opens
                // the file given on the command line depends on that.
                emit first_frame_shown();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

// Nothing on the start page needs these, and each takes longer to build than the start page
// itself: built after the first frame, the window appears sooner. The user's first press
// arrives after them, and a screen that needs them first builds them at once.
void Slikwijzer::finish_build() {
    if (finished_ || !screen_manager_) return;
    // Set before the work starts, so that a call that leads back here while the screens are being
    // built returns at once instead of building them twice.
    finished_ = true;
    // The order matters: the results screen places the buttons made here on the overlay and takes
    // its answers from the questionnaire, so both must exist before it is built.
    build_chrome();
    auto show = [this](const QString& name) { navigate(name); };
    auto current = [this] { return current_screen(); };

    auto* bagger_screen = new QWidget();
    screen_manager_->add_screen(QStringLiteral("Bagger"), bagger_screen);
    BaggerPaginaHost bagger_host;
    bagger_host.image_dir =
        QString::fromStdString(utf8_of(context_.paths.data_dir / "Button_icons"));
    bagger_host.clock = context_.clock;
    bagger_host.show_screen = show;
    bagger_host.current_screen = current;
    // result_page2_ does not exist yet when these two are made. They look it up when called, and
    // by then build_result_screen has run.
    bagger_host.open_waiting_popup = [this] { result_page2_->waiting_screen_popup(); };
    bagger_host.step_to_refresh = [this] { result_page2_->step_to_refresh(); };
    country_page_ = new BaggerPagina(std::move(bagger_host), bagger_screen);
    fill_screen(*bagger_screen, *country_page_, rect());

    build_result_screen();
}

void Slikwijzer::build_chrome() {
    const QSize window = size();
    // Made in the window from the start, so that its menu list and popups live there too.
    auto* overlay = new Overlay(this);
    root_extra_ = overlay;
    root_extra_->setObjectName(QStringLiteral("root_extra"));
    root_extra_->resize(window);
    // Until add_screen hands it to the switcher, the overlay is a direct child of the window;
    // shown now, it would lie over the start page.
    root_extra_->hide();

    menu3_ = ui::make_navigation_menu(*root_extra_, image("menu_button.png"), {0, 0, 0, 1},
                                      [this](const QString& name) { navigate(name); });
    // Where the user's edited catalogue is kept across runs, this entry brings back the
    // shipped one; in a program directory every start does.
    if (context_.paths.per_user) {
        const QString restore = QString::fromUtf8(restore_catalogue_item);
        ui::ImageButton* item =
            menu3_.list->add_choice(restore, ui::font_px_of_height(0.04, window));
        item->setObjectName(QStringLiteral("menu_restore_catalogue"));
        item->set_standard_look();
        item->set_tint({0, 0, 0, 1});
        item->set_font_px(ui::font_px_of_height(0.015, window));
        item->set_markup(true);
        // The signal comes for whichever entry is chosen, so the text is compared and the other
        // entries are left to the menu's own handler.
        connect(menu3_.list, &ui::DropDown::selected, this, [this, restore](const QString& chosen) {
            if (chosen == restore) restore_catalogue();
        });
    }

    // The buttons from here on are made without a place; build_result_screen puts them on the
    // overlay, above the scroll view.
    pdf_ = new ui::ImageButton();
    pdf_->setObjectName(QStringLiteral("pdf"));
    pdf_->set_background_image(image("pdf.png"));
    pdf_->set_tint({1, 1, 1, 1});
    ui::name_for_screen_reader(*pdf_, QStringLiteral("PDF-rapport maken"),
                               QStringLiteral("Sneltoets Ctrl+P"));
    popup_ = new ui::Popup(
        this, {no_result_title, ui::font_px_of_height(0.025, window), ui::Box{0.6, 0.1}, true});
    popup_->setObjectName(QStringLiteral("pdf_popup"));
    connect(pdf_, &ui::ImageButton::pressed, this, [this] { export_pdf(); });

    vorige2_ = new ui::ImageButton(QStringLiteral("Vorige"));
    vorige2_->setObjectName(QStringLiteral("vorige2"));
    style_green_button(*vorige2_, window);
    ui::name_for_screen_reader(*vorige2_, QStringLiteral("Vorige"),
                               QStringLiteral("Terug naar de vragenlijst"));
    connect(vorige2_, &ui::ImageButton::pressed, this,
            [this] { show_screen(QStringLiteral("Bagger")); });

    ververs_knop_ = new ui::ImageButton(QStringLiteral("Ververs score"));
    ververs_knop_->setObjectName(QStringLiteral("ververs_knop"));
    style_green_button(*ververs_knop_, window);
    ui::name_for_screen_reader(*ververs_knop_, QStringLiteral("Ververs score"),
                               QStringLiteral("Berekent de scores opnieuw; sneltoets F5"));
    connect(ververs_knop_, &ui::ImageButton::pressed, this,
            [this] { result_page2_->step_to_refresh(); });
    // The refresh of the press has set the mark: lit only when it did not score what the
    // screen holds (an answer missing, say).
    connect(ververs_knop_, &ui::ImageButton::released, this, [this] {
        if (result_page2_) result_page2_->update_stale_indicator();
    });

    warning_ = new ui::StretchImage();
    warning_->setObjectName(QStringLiteral("ververs"));
    warning_->set_source(image("warning.png"));
    warning_->set_fit(ui::StretchImage::Fit::keep_ratio);
    // Kept in the layout and made invisible by its opacity: showing the warning is a matter of
    // setting 1.0, with nothing to lay out again.
    warning_->set_opacity(0.0);
    ui::name_for_screen_reader(*warning_, QStringLiteral("Let op: scores niet bijgewerkt"),
                               QStringLiteral("De scores horen niet meer bij de invoer; kies "
                                              "Ververs score"));

    disclaimer_ = new ui::ImageButton();
    disclaimer_->setObjectName(QStringLiteral("disclaimer"));
    disclaimer_->set_background_image(image("info_logo - Copy.png"));
    ui::name_for_screen_reader(*disclaimer_, QStringLiteral("Disclaimer en hulp"),
                               QStringLiteral("Sneltoets F1"));
    connect(disclaimer_, &ui::ImageButton::pressed, this, [this] { open_disclaimer(); });
}

void Slikwijzer::build_result_screen() {
    const QSize window = size();
    root_ = new ui::ScrollView(*context_.clock);
    root_->setObjectName(QStringLiteral("root"));
    root_->setFixedSize(window);

    auto* grid = new QWidget();
    grid->setObjectName(QStringLiteral("result_grid"));
    auto* column = new QVBoxLayout(grid);
    column->setContentsMargins(0, 0, 0, 0);
    root_->set_bands(chrome_top_band_px(window), chrome_band_px(window));
    column->setSpacing(10);
    // The grid is exactly as high as the page needs; the page keeps its own height.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // Captured by value in the service below, because that function lives on in the refresh
    // controller after this method has ended.
    auto context =
        session::reader_context(values_.data, values_.catalogue, country_page_->shared_answers());
    session::RefreshServices services;
    services.read_parameter_matrix = [context] { catalogue::catalogus_read_write(context); };
    editor_ = new catalogue_editing::CatalogueEditor(
        *this, context_.settings, context, values_.accepted, *context_.clock,
        [this] {
            // The editor is made before the results page, so a change can be reported while there
            // is no page yet; then the warning is lit directly.
            if (result_page2_)
                result_page2_->catalogue_changed();
            else
                warning_->set_opacity(1.0);
        },
        this);
    // Must be filled in before the services are moved into the controller on the next line; a
    // function added after that would not reach it.
    services.join_cat_ref = [this] { editor_->join_cat_ref(); };
    refresh_ = std::make_unique<session::RefreshController>(
        values_.data, values_.catalogue, country_page_->shared_answers(), std::move(services));

    ResultPageHost result_host;
    // A borrowed pointer: refresh_ owns the controller and must outlive the page, which the
    // destructor sees to.
    result_host.refresh = refresh_.get();
    result_host.step_to_catalogus_open = [this](QWidget* button) {
        editor_->step_to_catalogus_open(button);
    };
    result_host.clock = context_.clock;
    result_host.go_to_screen = [this](const QString& name) { show_screen(name); };
    result_host.show_questionnaire_page = [this](int page) {
        // The page is chosen before the screen is shown, so the questionnaire appears on the right
        // page instead of jumping to it.
        country_page_->show_page(page);
        show_screen(QStringLiteral("Bagger"));
    };
    result_host.screen_in_view = [this] { return current_screen(); };
    result_host.stale_indicator = [this]() -> QWidget* { return warning_; };
    result_host.chrome_buttons = [this] {
        return std::vector<QWidget*>{menu3_.button, pdf_, vorige2_, ververs_knop_, disclaimer_};
    };
    result_page2_ = new ResultPage2(std::move(result_host), this);
    result_page2_->setObjectName(QStringLiteral("result_page2"));
    column->addWidget(result_page2_);
    root_->set_content(grid);

    root_extra_->add(root_, {{0.5, 0.5}, ui::Box{1.0, 1.0}});
    // The menu button was added when the menu was made; it goes above the scroll view again.
    menu3_.button->raise();
    // The width is a fraction of the window's width and the height one of its height, so a square
    // button needs the ratio between them: at 1920 by 1080, 0.1 × 1080 / 1920 = 0.05625, which is
    // 108 pixels wide and 108 high.
    const double pdf_width = 0.1 * window.height() / window.width();
    // The first pair is the centre of the widget, counted from the bottom left, as fractions of
    // the overlay. The PDF button spans 0.90 to 1.00 of the height, just the top band; "Vorige"
    // spans 0.025 to 0.075, inside the bottom band of 0.08. Larger boxes would reach over the
    // scrolled page, so change them together with the bands.
    root_extra_->add(pdf_, {{0.2, 0.95}, ui::Box{pdf_width, 0.1}});
    root_extra_->add(vorige2_, {{0.1, 0.05}, ui::Box{0.2, 0.05}});
    root_extra_->add(ververs_knop_, {{0.9, 0.05}, ui::Box{0.2, 0.05}});
    root_extra_->add(warning_, {{0.98, 0.05}, ui::Box{0.045, 0.045}});
    root_extra_->add(disclaimer_, {{0.95, 0.95}, ui::Box{0.07, 0.1}});

    screen_manager_->add_screen(QStringLiteral("Result"), root_extra_);
    menu3_.list->raise();
    // root_extra_ is always the Overlay made in build_chrome, which makes the cast valid. The
    // function is set last, so that no resize during the build runs place_chrome on a half-filled
    // overlay.
    static_cast<Overlay*>(root_extra_)->follow = [this](QSize size) { place_chrome(size); };
}

void Slikwijzer::place_chrome(QSize window) {
    // An empty size has no ratio to work with: the PDF button's width below is divided by the
    // window's width.
    if (window.isEmpty()) return;
    // Everything else on the overlay follows the size by its own fractions.
    if (root_) root_->setFixedSize(window);
    if (root_) root_->set_bands(chrome_top_band_px(window), chrome_band_px(window));
    if (pdf_) {
        // This fraction depends on the shape of the window, so the one from the build does not fit
        // after a resize. At 1280 by 1024 it is 0.1 × 1024 / 1280 = 0.08, against 0.05625 at 1920
        // by 1080.
        const double pdf_width = 0.1 * window.height() / window.width();
        ui::place(*pdf_, {{0.2, 0.95}, ui::Box{pdf_width, 0.1}}, window);
    }
    // Font sizes are in pixels and do not follow the overlay's fractions, so they are worked out
    // again for the new height.
    for (ui::ImageButton* button : {vorige2_.data(), ververs_knop_.data()})
        if (button) button->set_font_px(ui::font_px_of_height(0.03, window));
}

void Slikwijzer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        const QObjectList& layers = children();
        // Children are kept in stacking order with the topmost last, so walking backwards closes
        // the layer on top first. One press closes one layer, and a popup that may not be
        // dismissed this way is passed over.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            if (auto* list = qobject_cast<ui::DropDown*>(*it); list && list->is_open()) {
                list->dismiss();
                event->accept();
                // Returning here ends the walk before the child list, which closing a layer may
                // change, is looked at again.
                return;
            }
            if (auto* popup = qobject_cast<ui::Popup*>(*it);
                popup && popup->is_open() && popup->auto_dismiss()) {
                popup->dismiss();
                event->accept();
                return;
            }
        }
    }
    // With nothing to close, Escape is handled like any other key.
    QWidget::keyPressEvent(event);
}

void Slikwijzer::closeEvent(QCloseEvent* event) {
    // Asked before anything is shut down, so that a refusal leaves the window and the catalogue
    // editor just as they were. "Afsluiten" in the menu and Ctrl+Q call close() and so pass here
    // too.
    if (!may_discard_work(QStringLiteral("Afsluiten zonder opslaan"))) {
        event->ignore();
        return;
    }
    if (editor_) editor_->end_without_saving();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

QString Slikwijzer::disclaimer_text(const std::string& mail_to) {
    // The version is converted with its length, so the text needs no terminating null.
    return QString::fromStdString(session::disclaimer_text(mail_to)) +
           QStringLiteral("\nSlikwijzer versie ") +
           QString::fromUtf8(program_version.data(),
                             static_cast<qsizetype>(program_version.size()));
}

QString Slikwijzer::keyboard_help() {
    return QStringLiteral(
        "\n\nWerken met het toetsenbord: Tab en Shift+Tab gaan naar het volgende en vorige "
        "onderdeel, Spatie of Enter drukt een knop in, de pijltjestoetsen kiezen in een lijst "
        "en op de klassekaarten, Enter in een invulveld gaat verder (Volgende, Berekenen, "
        "Ververs score), Esc sluit een lijst of melding.\nSneltoetsen: Ctrl+S Opslaan, Ctrl+O "
        "Openen, Ctrl+E Exporteren, Ctrl+P PDF-rapport, F5 Ververs score, F1 deze hulp, Ctrl+Q "
        "Afsluiten.");
}

void Slikwijzer::open_disclaimer() {
    const QSize window = size();
    auto* popup =
        new ui::Popup(this, {QStringLiteral("Disclaimer"), ui::font_px_of_height(0.025, window),
                             ui::Box{0.65, 0.3}, true});
    popup->setObjectName(QStringLiteral("disclaimer_popup"));
    auto* text = ui::popup_text(disclaimer_text(context_.settings.mail_to) + keyboard_help(),
                                ui::font_px_of_height(0.015, window));
    text->set_markup(false);
    popup->set_content(text);
    // Each opening makes a new popup, which removes itself after closing. deleteLater waits for
    // the event loop, because the popup is still busy sending this signal.
    connect(popup, &ui::Popup::dismissed, popup, &QObject::deleteLater);
    popup->open();
}

void Slikwijzer::show_message(const QString& title, const QString& text) {
    const QSize window = size();
    auto* popup =
        new ui::Popup(this, {title, ui::font_px_of_height(0.025, window), ui::Box{0.6, 0.2}, true});
    popup->setObjectName(QStringLiteral("message_popup"));
    auto* content = ui::popup_text(text, ui::font_px_of_height(0.018, window));
    // The text can hold file names and failure reasons; with markup on, characters in them could
    // be taken for formatting.
    content->set_markup(false);
    popup->set_content(content);
    connect(popup, &ui::Popup::dismissed, popup, &QObject::deleteLater);
    popup->open();
}

QString Slikwijzer::last_folder() const {
    // Both paths are made canonical, so a link into the data directory is recognised as well.
    // canonicalPath gives an empty string for a folder that does not exist, and an empty data path
    // matches nothing.
    const auto inside_data = [this](const QString& folder) {
        const QString data =
            QDir(QString::fromStdString(context_.paths.data_dir.string())).canonicalPath();
        const QString here = QDir(folder).canonicalPath();
        // The slash keeps neighbours apart: with data in /opt/app, /opt/app/x is inside and
        // /opt/app2 is not.
        return !data.isEmpty() && (here == data || here.startsWith(data + QLatin1Char('/')));
    };
    const QString folder = user_settings().value(QStringLiteral("last_folder")).toString();
    // The remembered folder can have been removed since, or lie in the program's own data, where
    // users' files do not belong; then the documents folder is tried, and the home folder last.
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !inside_data(folder)) return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void Slikwijzer::remember_folder(const QString& file) {
    QSettings settings = user_settings();
    // The folder is remembered for every kind of file, so a report and an assessment propose the
    // same place next time.
    settings.setValue(QStringLiteral("last_folder"), QFileInfo(file).absolutePath());
    // The menu lists what it can open: saved assessments, not reports or exports.
    const QString absolute = QFileInfo(file).absoluteFilePath();
    if (!absolute.endsWith(QLatin1String(".slikwijzer"), Qt::CaseInsensitive)) return;
    settings.setValue(
        QStringLiteral("recent_files"),
        with_recent(settings.value(QStringLiteral("recent_files")).toStringList(), absolute));
}

QStringList Slikwijzer::recent_files() const {
    // Files that are gone are left out of the answer but not out of the settings, so one on a
    // drive that is away for now returns to the menu with the drive.
    QStringList files;
    for (const QString& file : user_settings().value(QStringLiteral("recent_files")).toStringList())
        if (QFileInfo(file).isFile() &&
            file.endsWith(QLatin1String(".slikwijzer"), Qt::CaseInsensitive))
            files << file;
    return files;
}

std::string Slikwijzer::work_state() const {
    // Before the results screen is built there is no work to describe, and the empty text stands
    // for that.
    if (!refresh_ || !result_page2_) return {};
    session::SavedAssessment state;
    // The answers are read as they are now, not as last scored, so a change in the questionnaire
    // counts as unsaved work before it has been calculated.
    state.answers = refresh_->answers().entries();
    state.settings = result_page2_->report_settings();
    state.ketens = refresh_->ketens();
    try {
        return session::write_saved_assessment(state);
    } catch (const ValueError&) {
        // An answer that cannot be saved is work that would be lost.
        return "unsavable";
    }
}

bool Slikwijzer::has_unsaved_work() const {
    // Answers without a calculated result do not count as work to save. The tests run from left to
    // right, so the state is only written out when there is a result.
    return result_page2_ && result_page2_->has_result() && work_state() != saved_state_;
}

bool Slikwijzer::may_discard_work(const QString& doing) {
    if (!has_unsaved_work()) return true;
    ui::Question question;
    question.title = QStringLiteral("De beoordeling is niet opgeslagen");
    question.text = QStringLiteral(
        "De beoordeling op het scherm is niet opgeslagen. Wilt u haar eerst opslaan?");
    question.choices = {QStringLiteral("Opslaan"), doing, QStringLiteral("Annuleren")};
    question.safe_choice = 2;
    // The answer is the position in choices: 0 saves, 1 goes on without saving, and whatever else
    // comes back stops the action.
    const int answer = context_.ask(this, question);
    if (answer == 0) {
        save_assessment();
        // save_assessment does not report how it ended: the user may have cancelled the dialog, or
        // writing may have failed. Looking again tells whether the work is really stored.
        return !has_unsaved_work();
    }
    return answer == 1;
}

void Slikwijzer::restore_catalogue() {
    ui::Question question;
    question.title = QStringLiteral("Standaardcatalogus herstellen?");
    question.text = QStringLiteral(
        "De meegeleverde catalogus vervangt de catalogus die u hebt bewerkt: al uw "
        "wijzigingen in de catalogus gaan verloren. Dit kan niet ongedaan worden gemaakt.");
    question.choices = {QStringLiteral("Herstellen"), QStringLiteral("Annuleren")};
    question.safe_choice = 1;
    // Only the first choice, position 0, restores; cancelling leaves the edited catalogue alone.
    if (context_.ask(this, question) == 0) editor_->restore_shipped_catalogue();
}

void Slikwijzer::navigate(const QString& target) {
    // Action words are tried first, and anything else is taken as a screen name. "Openen:" carries
    // a path after its seven characters: "Openen:/home/a.slikwijzer" opens /home/a.slikwijzer.
    // "Ververs" clicks the real button, so both the refresh on press and the check of the warning
    // on release take place. A new action needs its branch before the last one, or the switcher
    // gets a name it does not know.
    if (target == QLatin1String("Opslaan"))
        save_assessment();
    else if (target == QLatin1String("Openen"))
        open_assessment();
    else if (target.startsWith(QLatin1String("Openen:")))
        open_assessment(target.mid(7));
    else if (target == QLatin1String("Exporteren"))
        export_results();
    else if (target == QLatin1String("Vergelijken"))
        compare_assessments();
    else if (target == QLatin1String("PDF"))
        export_pdf();
    else if (target == QLatin1String("Hulp"))
        open_disclaimer();
    else if (target == QLatin1String("Afsluiten"))
        close();
    else if (target == QLatin1String("Ververs")) {
        // Only where the scores are on screen; elsewhere there is nothing to refresh.
        if (current_screen() == QLatin1String("Result") && ververs_knop_) ververs_knop_->click();
    } else
        show_screen(target);
}

bool Slikwijzer::results_up_to_date(QString& note) {
    bool refreshed = false;
    // False means that the caller must stop without writing. The note is filled in only when a
    // refresh took place, and callers add it to their closing message. They check first that there
    // is a results page.
    if (!result_page2_->bring_up_to_date(refreshed)) return false;
    if (refreshed)
        note = QStringLiteral(
            "De invoer was gewijzigd sinds de laatste berekening; de score is "
            "eerst ververst, zodat het bestand de invoer en de resultaten van "
            "dezelfde berekening bevat.");
    return true;
}

void Slikwijzer::export_pdf() {
    if (!result_page2_ || !result_page2_->has_result()) {
        popup_->open();
        return;
    }
    QString refreshed;
    // Comes before the inputs are gathered; the other way round, the report could set changed
    // answers beside scores from the earlier ones.
    if (!results_up_to_date(refreshed)) return;
    session::ReportInputs in;
    in.refresh = refresh_.get();
    in.catalogue = &values_.catalogue;
    in.settings = result_page2_->report_settings();
    in.outline = report::questionnaire_outline();
    in.mail_to = context_.settings.mail_to;
    const session::AssessmentReport report = session::build_assessment_report(in);
    const QString proposed =
        QDir(last_folder())
            .filePath(QString::fromStdString(session::default_report_name(report, in.made_at)));
    QString file = context_.choose_file(this, true, QStringLiteral("Rapport opslaan als PDF"),
                                        proposed, QStringLiteral("PDF-bestanden (*.pdf)"));
    if (file.isEmpty()) return;
    // A name typed without the ending gets it: "rapport" becomes "rapport.pdf", while
    // "Rapport.PDF" stays as it is.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    try {
        report::write_report_pdf(report, context_.paths.data_dir, to_path(file));
    } catch (const std::exception& e) {
        show_message(QStringLiteral("Het rapport kon niet worden opgeslagen"),
                     with_reason(QStringLiteral("Het bestand %1 is niet geschreven").arg(file),
                                 failure_in_dutch(e)) +
                         QStringLiteral(" Er is niets achtergebleven."));
        return;
    }
    // Reached only after the file was written, so a folder where writing failed is not proposed
    // next time.
    remember_folder(file);
    show_message(QStringLiteral("Het rapport is opgeslagen"),
                 refreshed.isEmpty() ? file : file + QStringLiteral("\n") + refreshed);
}

void Slikwijzer::save_assessment() {
    if (!result_page2_ || !result_page2_->has_result()) {
        show_message(QStringLiteral("Er is nog geen beoordeling om op te slaan"),
                     QStringLiteral("Vul de toets in en kies \"Berekenen\"; daarna kunt u de "
                                    "beoordeling opslaan."));
        return;
    }
    QString refreshed;
    if (!results_up_to_date(refreshed)) return;
    // Captured before the dialog opens, so that the file holds what was scored when the user asked
    // to save.
    session::SavedAssessment saved =
        session::capture_assessment(*refresh_, result_page2_->report_settings());
    // The name uses the scored answers, the same ones the file will contain. They exist here
    // because a result was checked for and refreshed above.
    const QString proposed = proposed_file(*refresh_->scored_inputs()->answers, last_folder(),
                                           session::saved_assessment_extension);
    QString file = context_.choose_file(this, true, QStringLiteral("Beoordeling opslaan"), proposed,
                                        QStringLiteral("Slikwijzer-beoordelingen (*.slikwijzer)"));
    if (file.isEmpty()) return;
    const QString extension = QString::fromUtf8(session::saved_assessment_extension.data(),
                                                session::saved_assessment_extension.size());
    if (!file.endsWith(extension, Qt::CaseInsensitive)) file += extension;
    try {
        // The contents are made in full before the writing function is called, so an answer that
        // cannot be saved raises its error before the file is touched.
        write_file_atomically(to_path(file), session::write_saved_assessment(saved));
    } catch (const std::exception& e) {
        show_message(QStringLiteral("De beoordeling kon niet worden opgeslagen"),
                     with_reason(QStringLiteral("Het bestand %1 is niet geschreven").arg(file),
                                 failure_in_dutch(e)));
        return;
    }
    remember_folder(file);
    // From here the work counts as saved. After a failure the method has already returned, so the
    // work keeps counting as unsaved.
    saved_state_ = work_state();
    show_message(QStringLiteral("De beoordeling is opgeslagen"),
                 refreshed.isEmpty() ? file : file + QStringLiteral("\n") + refreshed);
}

void Slikwijzer::open_assessment() {
    if (!may_discard_work(QStringLiteral("Openen zonder opslaan"))) return;
    const QString file =
        context_.choose_file(this, false, QStringLiteral("Beoordeling openen"), last_folder(),
                             QStringLiteral("Slikwijzer-beoordelingen (*.slikwijzer)"));
    if (file.isEmpty()) return;
    open_assessment(file);
}

void Slikwijzer::open_assessment(const QString& file) {
    if (!may_discard_work(QStringLiteral("Openen zonder opslaan"))) return;
    // A file can be opened from the start page before the other screens exist, and the steps below
    // need the results page and the questionnaire.
    finish_build();
    const QString title = QStringLiteral("Het bestand kan niet worden geopend");
    std::string why_not;
    // Reading stops at a size limit; without bytes, why_not holds the reason for the message.
    const auto bytes = read_whole_file(to_path(file), session::largest_saved_assessment, why_not);
    if (!bytes) {
        show_message(title, QStringLiteral("Het bestand %1 kan niet worden gelezen: %2.")
                                .arg(file, QString::fromStdString(why_not)));
        return;
    }
    // Reading and decoding are finished before anything on screen changes, so a damaged file
    // leaves the current assessment in place.
    session::SavedAssessment saved;
    try {
        saved = session::read_saved_assessment(*bytes);
    } catch (const std::exception& e) {
        show_message(title,
                     with_reason(QStringLiteral("Het bestand %1 kan niet worden geopend").arg(file),
                                 failure_in_dutch(e)));
        return;
    }
    remember_folder(file);
    // Compares the catalogue behind the saved assessment with the one in use here; an empty note
    // means there is nothing to tell.
    const std::string note =
        session::catalogue_note(saved, session::workbook_fingerprints(context_.paths.writable_dir),
                                values_.data.version_date);
    result_page2_->restore(saved);
    country_page_->show_last_page_from_answers();
    // Taken from the restored screen and not from the file's bytes, so that a file with the same
    // contents written a little differently does not count as changed work.
    saved_state_ = work_state();
    if (!note.empty())
        show_message(QStringLiteral("Andere cataloguswaarden"), QString::fromUtf8(note));
}

void Slikwijzer::compare_assessments() {
    ComparisonServices services;
    services.choose_file = context_.choose_file;
    services.last_folder = [this] { return last_folder(); };
    // Called by the comparison window when it wants the current assessment, so it gives the state
    // of that moment. Without scored inputs it gives nothing, which lets the comparison be opened
    // before any calculation.
    services.current = [this]() -> std::optional<session::ComparedVariant> {
        if (!refresh_ || !refresh_->scored_inputs() || !result_page2_) return std::nullopt;
        session::ComparedVariant current;
        current.name = "Huidige beoordeling";
        current.saved = session::capture_assessment(*refresh_, result_page2_->report_settings());
        return current;
    };
    services.program_dir = context_.paths.data_dir;
    services.screen_catalogue = session::workbook_fingerprints(context_.paths.writable_dir);
    auto* window = new ComparisonWindow(std::move(services), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // At most 1280 by 720, and never larger than this window: at 1024 by 768 it becomes 1024 by
    // 720.
    window->resize(std::min(width(), 1280), std::min(height(), 720));
    window->open();
}

void Slikwijzer::export_results() {
    // The rows are made from the controller's result, so that is checked here besides the page's
    // own has_result.
    if (!result_page2_ || !result_page2_->has_result() || !refresh_->result()) {
        show_message(QStringLiteral("Er zijn nog geen resultaten om te exporteren"),
                     QStringLiteral("Vul de toets in en kies \"Berekenen\"; daarna kunt u de "
                                    "resultaten exporteren."));
        return;
    }
    QString refreshed;
    if (!results_up_to_date(refreshed)) return;
    // The answers, chain steps and weights the results were computed from.
    const session::ScoredInputs& scored = *refresh_->scored_inputs();
    const session::ReportSettings settings = result_page2_->report_settings();
    const QString proposed = proposed_file(*scored.answers, last_folder(), ".xlsx");
    QString file = context_.choose_file(
        this, true, QStringLiteral("Resultaten exporteren"), proposed,
        QStringLiteral("Excel-werkmap (*.xlsx);;CSV, puntkomma-gescheiden (*.csv)"));
    if (file.isEmpty()) return;
    // The ending of the name decides the format, not the filter chosen in the dialog: "a.csv"
    // gives CSV, "a" becomes "a.xlsx" and "a.ods" becomes "a.ods.xlsx".
    const bool csv = file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    if (!csv && !file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    try {
        // Both formats are written from these rows, so they hold the same results in the same
        // order, sorted as on the results page.
        const auto rows = session::result_rows(*refresh_->result(), refresh_->alternatieven(),
                                               settings.sort_status, Value{}, 0);
        if (csv) {
            std::string text = session::csv_header();
            // The text is put together in memory and written in one call, so a failure while
            // making a line leaves no file half written.
            for (const auto& row : rows) text += session::csv_line(row);
            write_file_atomically(to_path(file), text);
        } else {
            session::ExportSettings e;
            // Weights, emissions and chain steps come from the scored inputs, so the workbook
            // states the settings that produced its rows.
            e.weights = scored.asp_weights;
            e.sediment_emissions = scored.sediment_emissions;
            e.sort_status = settings.sort_status;
            e.ketens = scored.ketens;
            e.program_version = std::string(session::program_version());
            e.data_version = refresh_->data().version_date;
            session::ResultsWorkbook book(std::move(e));
            book.add(rows, {Value{}, 0, scored.answers->entries()});
            book.save(to_path(file));
        }
    } catch (const std::exception& e) {
        show_message(QStringLiteral("De resultaten konden niet worden geëxporteerd"),
                     with_reason(QStringLiteral("Het bestand %1 is niet geschreven").arg(file),
                                 failure_in_dutch(e)));
        return;
    }
    // Only the folder is kept for an export; the list of recent files takes saved assessments
    // alone.
    remember_folder(file);
    show_message(QStringLiteral("De resultaten zijn geëxporteerd"),
                 refreshed.isEmpty() ? file : file + QStringLiteral("\n") + refreshed);
}

}  // namespace slik::screens

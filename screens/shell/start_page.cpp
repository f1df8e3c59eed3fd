/*
 * Builds the start screen and runs the start-up sequence inside its constructor. Two slow pictures
 * and the start-up data are prepared on other threads while the UI thread goes on, and each is
 * collected through a future at the step that needs it. Once the data are in and the catalogue is
 * copied, a last thread refreshes the workbook. Worker threads do not touch widgets: they queue a
 * call to the page, which schedules a popup on the host's clock. The order of the constructor's
 * steps matters, and the destructor joins the threads before the members they reach are destroyed.
 */
#include "screens/shell/start_page.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/platform.hpp"
#include "common/settings.hpp"
#include "common/whole_file.hpp"
#include "notify/event_log.hpp"
#include "notify/update_notice.hpp"
#include "screens/shell/decoration_disc.hpp"
#include "screens/ui/keyboard.hpp"
#include "screens/shell/startup_values.hpp"
#include "screens/ui/cursor.hpp"
#include "screens/ui/dropdown.hpp"
#include "screens/ui/image_cache.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/window_events.hpp"
#include "session/reader_context.hpp"
#include "session/user_copies.hpp"

#include <QDesktopServices>
#include <QFont>
#include <QDir>
#include <QMetaObject>

#include <chrono>
#include <cmath>
#include <system_error>

namespace slik::screens {

namespace fs = std::filesystem;

namespace {

constexpr ui::Rgba hover_green{0, 1, 0, 1};
// The resting tint of the page's buttons once the pointer has moved; until then each keeps the
// tint draw_page gave it.
constexpr ui::Rgba half_white{1, 1, 1, 0.5};
constexpr ui::Rgba white{1, 1, 1, 1};

// Shown when copy_catalogue is refused a write; locked_read_text belongs to the later refusal
// reported by the workbook thread.
const char* const locked_copy_text =
    "Excel is verborgen door deze tool, maar is in de achtergrond nog steeds actief.\n"
    "U kunt dit probleem verhelpen door al uw open excel-bestanden eerst af te sluiten en "
    "vervolgens \"excel.exe\" in taakbeheer bij het kopje \"details\" te beindigen\n"
    "Start vervolgens deze tool opnieuw op. Excuses voor het ongemak.";

const char* const locked_read_text =
    "Probeer de excel-sheets die nog open zijn op te slaan of desnoods af te sluiten";

// A refused file can be reported under either code, so both count. Comparing with std::errc
// instead of raw numbers keeps the test independent of the platform's own error values.
bool is_permission_error(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

}  // namespace

// Both lambdas capture by value, so paths and window may go out of scope while the threads run.
// The futures come from std::async, so destroying one that was not collected waits for its thread
// to finish.
StartPagePictures start_page_pictures(const ProgramPaths& paths, QSize window, double pixel_ratio) {
    // Both take longer to make than anything drawn before them, and the UI thread has no idle
    // moment before the first frame.
    const QString background =
        QString::fromStdString(utf8_of(paths.data_dir / "Button_icons" / "ZRW_kalder.png"));
    StartPagePictures pictures;
    pictures.background = std::async(
        std::launch::async, [background, window] { return ui::load_image_at(background, window); });
    // The geometry follows the window: for 1300 by 650 pixels the point is (1170, 598), the next
    // argument 227.5 and the last floor(650 / 1.3) = 500. The disc is made for one size and pixel
    // ratio, so a caller that starts it early must pass those of the window the page will use.
    pictures.disc = std::async(std::launch::async, [window, pixel_ratio] {
        const int H = window.height();
        return DecorationDisc::draw(window, QPointF(0.9 * window.width(), 0.92 * H), 0.35 * H,
                                    static_cast<int>(std::floor(H / 1.3)), pixel_ratio);
    });
    return pictures;
}

// Only binds the functions; nothing runs until the page reaches the step that calls it.
StartPageServices default_start_page_services() {
    StartPageServices services;
    services.update_checker = [](const Settings& settings, const fs::path& notice_dir) {
        return notify::update_checker(settings, notice_dir);
    };
    services.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.copy_catalogue = make_working_copy;
    services.keep_user_catalogue = session::keep_or_repair_copy;
    services.catalogus_update = catalogue::catalogus_update;
    return services;
}

void make_working_copy(const fs::path& from, const fs::path& to) {
    // A working copy the user may not write (one the spreadsheet application holds, or made
    // read-only) is refused as the plain copy refused it, with the locked-copy popup.
    std::error_code ec;
    // The refusal is tested before copying and thrown with permission_denied, the code
    // is_permission_error looks for, so that copy_catalogue answers with a popup instead of
    // failing the start. With no earlier copy there is nothing to be refused, and an error from
    // exists counts as no copy; both go straight on to copy_workbook.
    if (fs::exists(to, ec) && platform::write_refused(to))
        throw fs::filesystem_error("copy", from, to,
                                   std::make_error_code(std::errc::permission_denied));
    session::copy_workbook(from, to);
}

StartPage::StartPage(StartPageHost host, QWidget* parent)
    : ui::FloatPage(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("start_page"));
    StartupValues& values = *host_.values;

    values.logger = notify::logger_error(host_.paths.writable_dir);
    // The background future alone decides whether pictures were started earlier. A host that fills
    // it must fill the disc too, because draw_page collects both.
    if (!host_.pictures.background.valid())
        host_.pictures = start_page_pictures(host_.paths, window_size(), devicePixelRatioF());
    // Saves killed with an earlier run (the catalogue copies, update.txt, the charts) leave
    // temporaries behind; nothing else removes them.
    remove_stale_temporaries(host_.paths.writable_dir);
    remove_stale_temporaries(host_.paths.charts_dir());
    run_update_check();
    // The empty last part makes the path end in a separator, so a file name can be appended to it
    // as text.
    values.base_path = host_.paths.data_dir / scoring::benchmark_folder / "";
    // Started before the drawing so that the load overlaps with draw_page;
    // finish_loading_startup_values then waits only for what is left.
    start_loading_startup_values();
    // The page needs none of the loaded values; both are done before the first frame.
    draw_page();
    finish_loading_startup_values();
    copy_catalogue();
    // Has to come last. It builds its context from the loaded data, and the copying above must be
    // over before the workbooks are used in the background. A constructor that throws does not run
    // ~StartPage, so a thread started earlier would still be joinable when its member is
    // destroyed, which ends the process.
    start_workbook_thread();
}

// Both threads hold this for their queued call, so they must end while the page is still whole.
// Closing the page therefore waits for an update check or workbook refresh that is still running.
// Calls already queued are discarded with the object.
StartPage::~StartPage() {
    if (update_thread_.joinable()) update_thread_.join();
    join_workbook_thread();
}

// Can be called repeatedly: after the first join the thread is no longer joinable and the call
// returns at once, so the destructor may follow an earlier caller.
void StartPage::join_workbook_thread() {
    if (workbook_thread_.joinable()) workbook_thread_.join();
}

QString StartPage::image(const char* name) const {
    return QString::fromStdString(utf8_of(host_.paths.data_dir / "Button_icons" / name));
}

void StartPage::run_update_check() {
    if (host_.update_check_elsewhere) return;
    // The checker is passed as a callable, not called here, so that it runs inside the try block
    // of take_update_check. A failed check then leads to a popup and does not abort the
    // constructor.
    take_update_check([this] {
        return host_.services.update_checker(*host_.settings, host_.paths.writable_dir);
    });
}

// An earlier check is joined first, since assigning to a thread that is still joinable ends the
// process. The caller waits for that earlier check.
void StartPage::check_updates_on_worker(std::function<notify::UpdateCheck()> check) {
    if (update_thread_.joinable()) update_thread_.join();
    // The check waits on the network; its outcome, a value or a failure, is handed to the
    // page as a queued call, which is dropped when the page is gone first.
    update_thread_ = std::thread([this, check = std::move(check)] {
        std::shared_ptr<const notify::UpdateCheck> done;
        std::exception_ptr failure;
        // An exception that left the thread function would end the process, so it is caught here
        // and carried across as an exception_ptr. Afterwards exactly one of done and failure is
        // set.
        try {
            done = std::make_shared<const notify::UpdateCheck>(check());
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, done, failure] {
                // Rethrowing inside the callable puts the failure back in the try block of
                // take_update_check, so a worker's check and a direct one share the same logging
                // and popups.
                take_update_check([&]() -> notify::UpdateCheck {
                    if (failure) std::rethrow_exception(failure);
                    return *done;
                });
            },
            Qt::QueuedConnection);
    });
}

// Calls outcome within its own try block, so getting the result and reading it are covered alike.
// No exception from the check gets past this method, and a check that announces nothing leaves the
// page unchanged.
void StartPage::take_update_check(const std::function<notify::UpdateCheck()>& outcome) {
    try {
        const notify::UpdateCheck check = outcome();
        if (check.announces_update()) {
            // The text is made now and captured by value, because check is gone by the time the
            // timer fires.
            const QString text = QString::fromStdString(notify::announcement_text(check.notice));
            update_later_ =
                host_.clock->schedule_once(this, 2.0, [this, text] { open_update_popup(text); });
        }
    } catch (const std::exception& failure) {
        diagnostic_log().warn("update check failed: {}", failure.what());
        schedule_update_failure_popup();
    } catch (...) {
        diagnostic_log().warn("update check failed");
        schedule_update_failure_popup();
    }
}

void StartPage::schedule_update_failure_popup() {
    update_failure_later_ =
        host_.clock->schedule_once(this, 0.1, [this] { open_update_failure_popup(); });
}

// Resets consent and the Excel error before any load result arrives, then starts a load only if
// the host did not bring one along. The worker gets its own copy of the settings but reads paths
// through this. If the constructor throws meanwhile, the future's destructor waits for the worker,
// and paths, declared earlier in StartPageHost, is destroyed after it.
void StartPage::start_loading_startup_values() {
    StartupValues& values = *host_.values;
    values.accepted.set(catalogue_editing::Consent::not_answered);
    values.catalogue.set_excel_error(0);
    if (!host_.startup_data.valid())
        host_.startup_data = std::async(std::launch::async, [this, settings = *host_.settings] {
            return session::load_startup_data(host_.paths, settings);
        });
}

// A missing or unreadable file fails here, on the UI thread, as if it had been read here.
void StartPage::finish_loading_startup_values() { host_.values->data = host_.startup_data.get(); }

void StartPage::draw_page() {
    const QSize window = window_size();

    auto* background = new ui::StretchImage();
    background->setObjectName(QStringLiteral("background"));
    background->set_fit(ui::StretchImage::Fit::fill);
    background->setAccessibleName(QStringLiteral("Achtergrondfoto van baggerwerk"));
    add(background, {{0.5, 0.5}, ui::Box{1.0, 1.0}});

    auto* title = new ui::Label(QStringLiteral("CIRCULAIR GEBRUIK VAN BAGGER"));
    title->setObjectName(QStringLiteral("title"));
    title->set_markup(false);
    title->set_font_px(ui::font_px_of_height(0.067, window));
    title->set_colour({1, 1, 1, 0.8});
    // The toolkit's default face runs wider than the one the layout was drawn for; narrowed,
    // the title ends clear of the disc behind the logos.
    QFont title_font = title->font();
    title_font.setStretch(QFont::SemiCondensed);
    title->setFont(title_font);
    add(title, {{0.5, 0.6}, std::nullopt});

    start_toets_ = new ui::ImageButton(QStringLiteral("Start Toets"));
    start_toets_->setObjectName(QStringLiteral("start_toets"));
    start_toets_->set_standard_look();
    start_toets_->set_tint({0, 1, 1, 0.3});
    start_toets_->set_font_px(ui::font_px_of_width(0.03, window));
    connect(start_toets_, &ui::ImageButton::clicked, this, [this] { next_page(); });
    start_toets_->setAccessibleDescription(QStringLiteral("Begint de vragenlijst"));
    add(start_toets_, {{0.5, 0.4}, ui::Box{0.3, 0.1}});

    // Waits here if the disc is not ready yet. A future gives its value once, so draw_page can run
    // only once per set of pictures. The disc is added before the two logos that stand in front of
    // it.
    auto* disc = new DecorationDisc(host_.pictures.disc.get());
    add(disc, {{0.5, 0.5}, ui::Box{1.0, 1.0}});

    auto* kalder = new ui::StretchImage();
    kalder->setObjectName(QStringLiteral("KALDER_logo"));
    kalder->set_source(image("KALDER_logo.png"));
    kalder->set_fit(ui::StretchImage::Fit::keep_ratio);
    kalder->set_opacity(1.0);
    kalder->setAccessibleName(QStringLiteral("Logo van KALDER"));
    add(kalder, {{0.87, 0.88}, ui::Box{0.2, 0.4}});

    auto* ostreva = new ui::StretchImage();
    ostreva->setObjectName(QStringLiteral("Ostreva"));
    ostreva->set_source(image("Ostreva.png"));
    ostreva->set_fit(ui::StretchImage::Fit::keep_ratio);
    ostreva->setAccessibleName(QStringLiteral("Logo van Ostreva"));
    add(ostreva, {{0.87, 0.76}, ui::Box{0.2, 0.4}});

    // Shares its centre with the movie button and is slightly larger. In a window of 1000 by 500
    // the frame is 210 by 110 and the movie 200 by 100, which leaves a border of 5 pixels on each
    // side.
    frame_ = new ui::ImageButton();
    frame_->setObjectName(QStringLiteral("frame"));
    frame_->set_standard_look();
    frame_->set_tint({1, 0, 0, 0});
    // Only a border that lights up with the pointer: the keyboard passes it by, and a screen
    // reader hears it as the picture it is.
    frame_->setFocusPolicy(Qt::NoFocus);
    frame_->setProperty("decoration", true);
    frame_->setAccessibleName(QStringLiteral("Kader rond de introductievideo"));
    add(frame_, {{0.11, 0.12}, ui::Box{0.21, 0.22}});

    movie_ = new ui::ImageButton(QStringLiteral("INTRO VIDEO"));
    movie_->setObjectName(QStringLiteral("movie"));
    movie_->set_background_image(image("movie.png"));
    movie_->set_tint(half_white);
    ui::name_for_screen_reader(*movie_, QStringLiteral("Introductievideo"),
                               QStringLiteral("Opent de introductievideo in de webbrowser"));
    movie_->set_font_px(ui::font_px_of_width(0.03, window));
    // The address is read from the settings at each press, so the settings must stay alive as long
    // as the page.
    connect(movie_, &ui::ImageButton::pressed, this, [this] {
        host_.services.open_url(QUrl(QString::fromStdString(host_.settings->intro_video_url)));
    });
    add(movie_, {{0.11, 0.12}, ui::Box{0.2, 0.2}});

    menu_ = ui::make_navigation_menu(*this, image("menu_button.png"), white, host_.show_screen);

    window_events_ = new ui::WindowEvents(this->window(), this);
    connect(window_events_, &ui::WindowEvents::pointer_moved, this,
            [this](QPoint pos) { on_mouse_pos(pos); });
    // Last, so that the decode had the whole page's drawing to finish in.
    QImage picture = host_.pictures.background.get();
    // An unreadable background is logged and the start goes on; missing decoration is no reason to
    // stop the program.
    if (picture.isNull())
        diagnostic_log().warn("start page: the background {} cannot be read; the page shows none",
                              image("ZRW_kalder.png").toStdString());
    background->set_image_at_size(image("ZRW_kalder.png"), std::move(picture));
}

void StartPage::showEvent(QShowEvent* event) {
    ui::FloatPage::showEvent(event);
    // Focus returns to the start button at every show, so the keyboard begins there. The pointer
    // is null until draw_page has made the button.
    if (start_toets_) start_toets_->setFocus(Qt::OtherFocusReason);
}

// Without per_user the catalogue copy is overwritten at each start. With it, the user's catalogue
// goes through keep_user_catalogue and only the variables workbook is overwritten. A refused write
// becomes a popup and the start continues, but the steps after the refusal are skipped: if the
// catalogue is refused, the variables workbook is not copied either. Other filesystem errors leave
// the constructor as MissingEntryError.
void StartPage::copy_catalogue() {
    const ProgramPaths& paths = host_.paths;
    const fs::path from = paths.data_dir / catalogue::kCatalogueWorkbook;
    const fs::path to = paths.writable_dir / catalogue::kCatalogueEditCopy;
    try {
        if (!paths.per_user) {
            // A non-empty note means the user's catalogue was replaced. Its popup has its own
            // timer member, so it still opens if the variables workbook is refused right after.
            host_.services.copy_catalogue(from, to);
        } else if (const std::string note = host_.services.keep_user_catalogue(from, to);
                   !note.empty()) {
            damaged_copy_later_ = host_.clock->schedule_once(
                this, 2.0,
                [this, text = QString::fromStdString(note)] { open_damaged_copy_popup(text); });
        }
        if (paths.per_user)
            host_.services.copy_catalogue(paths.data_dir / catalogue::kVariablesWorkbook,
                                          paths.writable_dir / catalogue::kVariablesWorkbook);
    } catch (const fs::filesystem_error& failure) {
        if (!is_permission_error(failure.code()))
            throw MissingEntryError("De catalogus kan niet gekopieerd worden: " +
                                    std::string(failure.what()));
        locked_later_ = host_.clock->schedule_once(this, 2.0, [this] {
            open_locked_popup(locked_copy_title, QString::fromUtf8(locked_copy_text));
        });
    }
}

void StartPage::start_workbook_thread() {
    // The start-up read runs before the questionnaire exists: it has no volume to scale the
    // capacity share with and leaves BB_trigger at 0.
    catalogue::ReaderContext context =
        session::reader_context(host_.values->data, host_.values->catalogue, nullptr);

    // Copied so that the worker calls its own function object and does not reach into host_. The
    // function must report failures through its outcome, because an exception leaving the thread
    // would end the process.
    auto update = host_.services.catalogus_update;
    workbook_thread_ = std::thread([this, update, context = std::move(context)] {
        const catalogue::StartupOutcome outcome = update(context);
        // Only a refused file is reported to the user; every other outcome ends the thread
        // silently.
        if (outcome != catalogue::StartupOutcome::permission_denied) return;
        // Queued to the page: when the page is gone first, the call is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Scheduled from the queued call, so the clock and the timer member are used on
                // the page's own thread.
                read_locked_later_ = host_.clock->schedule_once(this, 2.0, [this] {
                    open_locked_popup(locked_read_title, QString::fromUtf8(locked_read_text));
                });
            },
            Qt::QueuedConnection);
    });
}

void StartPage::next_page() { host_.show_screen(QStringLiteral("Bagger")); }

// Events come from the whole window, also while another screen is shown, hence the check on the
// screen's name; a host without current_screen gets the feedback unconditionally. Each move sets
// the tint of every button again, which is also how a button the pointer has left goes back to
// rest. With the pointer on the movie, the movie turns white, the frame around it green and the
// cursor becomes a hand.
void StartPage::on_mouse_pos(QPoint window_pos) {
    if (host_.current_screen && host_.current_screen() != QStringLiteral("Start")) return;
    bool over_button = false;
    for (const Entry& entry : entries()) {
        auto* button = qobject_cast<ui::ImageButton*>(entry.widget.data());
        if (!button) continue;
        const bool under = ui::window_rect(*button).contains(window_pos);
        // Accumulated over the loop and applied once after it, so a later button that is not under
        // the pointer cannot undo the hand.
        over_button = over_button || under;
        if (button == movie_)
            button->set_tint(under ? white : half_white);
        else
            button->set_tint(under ? hover_green : half_white);
    }
    ui::set_system_cursor(over_button ? ui::CursorShape::hand : ui::CursorShape::arrow);
}

std::vector<ui::Popup*> StartPage::popups() const {
    std::vector<ui::Popup*> out;
    // The entries are QPointers, which turn null when a popup is destroyed; those are skipped and
    // the rest keep their opening order.
    for (const auto& popup : popups_)
        if (popup) out.push_back(popup);
    return out;
}

// The popup is parented to the window, not to the page, so the page keeps only a QPointer to it.
// Markup is off because some texts come from outside this class, such as the update notice, and
// must appear literally.
void StartPage::open_text_popup(const char* object_name, const QString& title, const QString& text,
                                ui::Box box, bool auto_dismiss) {
    const QSize window = window_size();
    auto* popup = new ui::Popup(this->window(),
                                {title, ui::font_px_of_height(0.025, window), box, auto_dismiss});
    popup->setObjectName(QString::fromUtf8(object_name));
    auto* label = ui::popup_text(text, ui::font_px_of_height(0.02, window));
    label->set_markup(false);
    popup->set_content(label);
    popups_.emplace_back(popup);
    popup->open();
}

void StartPage::open_update_failure_popup() {
    open_text_popup(
        "update_failure_popup", QString::fromUtf8(update_failure_title),
        QStringLiteral("De tool is optimaal te gebruiken met een werkende internetverbinding"),
        ui::Box{0.5, 0.1}, true);
}

void StartPage::open_update_popup(const QString& text) {
    open_text_popup("update_popup", QString::fromUtf8(update_title), text, ui::Box{0.5, 0.5}, true);
}

void StartPage::open_damaged_copy_popup(const QString& text) {
    open_text_popup("damaged_copy_popup", QString::fromUtf8(damaged_copy_title), text,
                    ui::Box{0.6, 0.25}, true);
}

// Serves both the refused copy and the refused read. It is the one popup here that passes false
// for auto_dismiss.
void StartPage::open_locked_popup(const char* title, const QString& text) {
    open_text_popup("locked_popup", QString::fromUtf8(title), text, ui::Box{0.6, 0.2}, false);
}

}  // namespace slik::screens

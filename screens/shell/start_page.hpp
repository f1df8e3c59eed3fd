#pragma once

#include "catalogue/variables_reader.hpp"
#include "common/program_paths.hpp"
#include "notify/update_checker.hpp"
#include "screens/shell/decoration_disc.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/navigation_menu.hpp"
#include "session/startup_data.hpp"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace slik {
struct Settings;
}

namespace slik::ui {
class DropDown;
class WindowEvents;
}  // namespace slik::ui

class QTimer;

namespace slik::screens {

struct StartupValues;

/// The outside world of the start-up sequence. Every member has the program's own default
/// (see default_start_page_services); tests replace the ones they drive.
struct StartPageServices {
    /// The update check, run synchronously on the UI thread.
    std::function<notify::UpdateCheck(const Settings&, const std::filesystem::path& notice_dir)>
        update_checker;
    /// Opens an address in the user's default web browser.
    std::function<void(const QUrl&)> open_url;
    /// Copies a shipped workbook to its working copy atomically and checks the copy; throws
    /// std::filesystem::filesystem_error when the target refuses to be written, MissingEntryError
    /// for any other failure.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>
        copy_catalogue;
    /// The user's edited catalogue, kept across runs: kept when sound, made when absent,
    /// replaced when damaged; the note for the user when it was replaced.
    std::function<std::string(const std::filesystem::path& from, const std::filesystem::path& to)>
        keep_user_catalogue;
    /// The start-up refresh of the variables workbook, run on the background thread.
    std::function<catalogue::StartupOutcome(const catalogue::ReaderContext&)> catalogus_update;
};

StartPageServices default_start_page_services();

/// The start page's two pictures that take longest to make, the background decoded at the
/// window's size and the disc behind the logos, made on threads of their own.
struct StartPagePictures {
    std::future<QImage> background;
    std::future<DecorationDisc::Picture> disc;
};

/// Starts making the pictures for a window of this size.
StartPagePictures start_page_pictures(const ProgramPaths& paths, QSize window);

/// What the start page needs from the application around it. Everything is borrowed and
/// outlives the page.
struct StartPageHost {
    ProgramPaths paths;
    const Settings* settings = nullptr;
    StartupValues* values = nullptr;
    ui::Clock* clock = &ui::system_clock();
    /// Makes "Start", "Bagger" or "Result" the current screen.
    std::function<void(const QString&)> show_screen;
    /// The name of the screen shown now; the pointer feedback runs only on "Start".
    std::function<QString()> current_screen;
    StartPageServices services = default_start_page_services();
    /// The start-up data, when their loading was started before the page; without it the
    /// page loads them itself. Either way the page takes them at the same step.
    std::future<session::StartupData> startup_data;
    /// The same for the pictures, started for the window's size at that moment.
    StartPagePictures pictures;
    /// When set, the page leaves its update check to watch_update_check, which the program
    /// calls with the check running on a worker once the page is up; otherwise the page runs
    /// services.update_checker itself at its step of the sequence.
    bool update_check_elsewhere = false;
};

/// Copies the catalogue workbook, content and access permissions, over an earlier copy.
void make_working_copy(const std::filesystem::path& from, const std::filesystem::path& to);

/// The screen "Start". Constructing it is the start-up sequence: event log, update check,
/// shared start-up values, reference table and benchmark, the page itself, the working copy
/// of the catalogue and, last, the background workbook thread, which the page joins when it
/// goes.
///
/// The working copy: in a program directory the program writes in, the shipped catalogue is
/// copied over it at every start. When the program writes in the user's folder (installed),
/// the copy there is the catalogue the user edited and is kept across runs and upgrades; the
/// shipped catalogue is copied only when the user has none (and on "Standaardcatalogus
/// herstellen"), while the variables workbook, which holds no edits of the user's, is copied
/// fresh from the shipped one at every start.
class StartPage final : public ui::FloatPage {
    Q_OBJECT
public:
    static constexpr const char* update_failure_title =
        "KAN UPDATES NIET OPHALEN, CONTROLEER UW INTERNETVERBINDING";
    static constexpr const char* update_title = "NIEUWE UPDATE BESCHIKBAAR!";
    static constexpr const char* locked_copy_title =
        "LET OP de catalogus of de invulvariabelen zijn nog open in excel";
    static constexpr const char* locked_read_title =
        "LET OP een ander bestand van excel is in de achtergrond nog actief";
    static constexpr const char* damaged_copy_title = "LET OP: UW CATALOGUS WAS BESCHADIGD";

    /// Builds the page in `parent`, whose window gives W and H. Every failure not handled
    /// by the sequence itself propagates to the caller (and so to the crash handler).
    StartPage(StartPageHost host, QWidget* parent);
    ~StartPage() override;
    StartPage(const StartPage&) = delete;
    StartPage& operator=(const StartPage&) = delete;

    /// Handler of "Start Toets": shows the questionnaire where it was left.
    void next_page();
    /// Pointer feedback; `window_pos` in window pixels from the top-left corner.
    void on_mouse_pos(QPoint window_pos);

    ui::DropDown* dropdown() const { return menu_.list; }
    ui::ImageButton* mainbutton() const { return menu_.button; }
    /// The popups the page opened, newest last (some may have been closed).
    std::vector<ui::Popup*> popups() const;
    /// Waits for the background workbook thread; returns at once when it has ended.
    void join_workbook_thread();
    /// Takes the outcome of an update check running elsewhere once it is there, and opens
    /// the same popups after the same delays as a check run by the page.
    void watch_update_check(std::future<notify::UpdateCheck> check);

private:
    QString image(const char* name) const;
    void run_update_check();
    void take_update_check(const std::function<notify::UpdateCheck()>& outcome);
    void start_loading_startup_values();
    void finish_loading_startup_values();
    void draw_page();
    void copy_catalogue();
    void start_workbook_thread();
    void schedule_update_failure_popup();
    void open_update_failure_popup();
    void open_update_popup(const QString& text);
    void open_locked_popup(const char* title, const QString& text);
    void open_damaged_copy_popup(const QString& text);
    void open_text_popup(const char* object_name, const QString& title, const QString& text,
                         ui::Box box, bool auto_dismiss);

    StartPageHost host_;
    ui::NavigationMenu menu_;
    QPointer<ui::ImageButton> start_toets_;
    QPointer<ui::ImageButton> frame_;
    QPointer<ui::ImageButton> movie_;
    ui::WindowEvents* window_events_ = nullptr;
    std::vector<QPointer<ui::Popup>> popups_;
    ui::TimerEvent update_failure_later_;
    ui::TimerEvent update_later_;
    ui::TimerEvent locked_later_;
    ui::TimerEvent read_locked_later_;
    ui::TimerEvent damaged_copy_later_;
    std::thread workbook_thread_;
    std::future<notify::UpdateCheck> update_check_;
    QTimer* update_check_poll_ = nullptr;
};

}  // namespace slik::screens

#pragma once

#include "common/program_paths.hpp"
#include "common/settings.hpp"
#include "screens/shell/start_page.hpp"
#include "screens/shell/startup_values.hpp"
#include "screens/ui/clock.hpp"
#include "screens/ui/float_page.hpp"
#include "screens/ui/image_button.hpp"
#include "screens/ui/popup.hpp"
#include "screens/ui/question.hpp"
#include "screens/ui/stretch_image.hpp"
#include "screens/ui/navigation_menu.hpp"
#include "session/refresh_controller.hpp"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace slik::ui {
class DropDown;
class ScrollView;
}  // namespace slik::ui

namespace slik::catalogue_editing {
class CatalogueEditor;
}

namespace slik::screens {

class BaggerPagina;
class ResultPage2;
class ScreenManager;

/// Asks the user for a file: one to write (`save`) or one to open, starting at `proposed`
/// (a folder, or a full path with the proposed name); empty when the user cancelled.
using FileChooser = std::function<QString(QWidget* parent, bool save, const QString& title,
                                          const QString& proposed, const QString& filter)>;
/// The system's file dialogs.
FileChooser default_file_chooser();

/// Starts decoding, beside the start-up, the pictures of the data folder that the first frame
/// shows (the start page and the results screen's chrome).
void prefetch_first_frame_images(const std::filesystem::path& data_dir);

/// What the application object is made with. The program fills it from where it finds its
/// files and from the settings files; tests put in their own clock and services.
struct SlikwijzerContext {
    ProgramPaths paths;
    Settings settings;
    ui::Clock* clock = &ui::system_clock();
    StartPageServices start_services = default_start_page_services();
    /// The save and open dialogs of the report and the saved assessments; tests put in
    /// their own.
    FileChooser choose_file = default_file_chooser();
    /// The questions before something is lost (quitting or opening with unsaved work,
    /// restoring the shipped catalogue); tests put in their own.
    ui::Asker ask = ui::default_asker();
    /// Handed to the start page (StartPageHost::startup_data).
    std::future<session::StartupData> startup_data;
    /// Handed to the start page (StartPageHost::update_check_elsewhere).
    bool update_check_elsewhere = false;
};

/// The application object: the window with its three screens "Start", "Bagger" and
/// "Result", the navigation menus and the results-screen chrome. Exactly one per process.
class Slikwijzer final : public QWidget {
    Q_OBJECT
public:
    explicit Slikwijzer(SlikwijzerContext context, QWidget* parent = nullptr);
    ~Slikwijzer() override;
    Slikwijzer(const Slikwijzer&) = delete;
    Slikwijzer& operator=(const Slikwijzer&) = delete;

    /// Builds the start page, which runs the start-up sequence, and the screen switcher. The
    /// results-screen chrome, the questionnaire and the results page follow once the window
    /// has painted its first frame (finish_build), or at once when a screen needs them first.
    /// Failures propagate to the caller (here, or from the event loop): the crash handler.
    void build();
    /// Builds what build() left for after the first frame; nothing the second time.
    void finish_build();

signals:
    /// Once, from the event loop, after the first frame is on the screen and finish_build
    /// has run.
    void first_frame_shown();

public:
    /// Shows "Start", "Bagger" or "Result".
    void show_screen(const QString& name);
    QString current_screen() const;

    const ProgramPaths& paths() const { return context_.paths; }
    const Settings& settings() const { return context_.settings; }
    StartupValues& values() { return values_; }

    ScreenManager* screen_manager() const { return screen_manager_; }
    StartPage* start_page() const { return start_page_; }
    BaggerPagina* country_page() const { return country_page_; }
    ResultPage2* result_page2() const { return result_page2_; }
    catalogue_editing::CatalogueEditor* catalogue_editor() const { return editor_; }
    ui::ImageButton* mainbutton3() const { return menu3_.button; }
    ui::DropDown* dropdown3() const { return menu3_.list; }
    ui::ImageButton* pdf() const { return pdf_; }
    ui::Popup* popup() const { return popup_; }
    ui::ImageButton* vorige2() const { return vorige2_; }
    ui::ImageButton* ververs_knop() const { return ververs_knop_; }
    ui::StretchImage* warning() const { return warning_; }
    ui::ImageButton* disclaimer() const { return disclaimer_; }
    ui::ScrollView* root() const { return root_; }
    ui::FloatPage* root_extra() const { return root_extra_; }

    /// The item of the results screen's menu that restores the shipped catalogue, there when
    /// the user's edited catalogue is kept across runs.
    static constexpr const char* restore_catalogue_item = "Standaardcatalogus herstellen";

    /// Opens a new disclaimer popup.
    void open_disclaimer();

    /// A menu item: a screen name, or the action "Opslaan", "Openen", "Exporteren" or
    /// "Vergelijken".
    void navigate(const QString& target);
    /// The PDF button: the save dialog, then the report of the results on screen.
    /// Refreshes first when the results are stale; false when that refresh did not score.
    /// `note` then says that it ran, for the message after writing.
    bool results_up_to_date(QString& note);
    void export_pdf();
    /// "Opslaan": the answers, settings and chains of the results on screen to a file.
    void save_assessment();
    /// "Openen": a saved assessment restored on every page, then scored. With unsaved work
    /// on screen the user is asked first.
    void open_assessment();
    /// The same for a file already chosen (the recent files, the program's argument, a file
    /// the desktop opens).
    void open_assessment(const QString& file);
    /// The results on screen differ from what was saved or opened last.
    bool has_unsaved_work() const;
    /// The files saved or opened last, newest first, at most eight, that still exist.
    QStringList recent_files() const;
    /// "Standaardcatalogus herstellen", after asking.
    void restore_catalogue();
    /// "Exporteren": the results on screen as a table in .xlsx (results, answers, settings)
    /// or .csv, by the chosen file's extension.
    void export_results();
    /// "Vergelijken": two to four saved assessments, the one on screen among them if the user
    /// wants, side by side in a window of their own.
    void compare_assessments();
    /// The folder the dialogs start in: the last one used, else the documents folder when it
    /// exists, else the home folder; never the program's data folder.
    QString last_folder() const;

    /// The text of the disclaimer, with the contact address `mail_to`, and the program version
    /// on a line of its own below it.
    static QString disclaimer_text(const std::string& mail_to);
    /// The keys and shortcuts, shown below the disclaimer (F1).
    static QString keyboard_help();

protected:
    /// Closing the window ends the run, and the catalogue window goes with it unsaved.
    void closeEvent(QCloseEvent* event) override;
    /// Escape that nothing else took closes the topmost popup or list that a click outside
    /// would close.
    void keyPressEvent(QKeyEvent* event) override;
    /// The first paint of the window sends finish_build and first_frame_shown to the event
    /// loop.
    bool event(QEvent* event) override;

private:
    class Overlay;

    QString image(const char* name) const;
    void show_message(const QString& title, const QString& text);
    void remember_folder(const QString& file);
    /// What the unsaved-work check compares: answers, settings and chains, as saved.
    std::string work_state() const;
    /// Asks before work on screen is lost; true when the user goes on.
    bool may_discard_work(const QString& doing);
    void install_shortcuts();
    void build_chrome();
    void build_result_screen();
    /// The chrome of the results screen at a new window size: the scroll view fills the
    /// window, the PDF button stays square and the green buttons' text keeps its size.
    void place_chrome(QSize window);

    SlikwijzerContext context_;
    StartupValues values_;
    /// The refresh of the results screen; it borrows values_ and goes before them.
    std::unique_ptr<session::RefreshController> refresh_;

    ScreenManager* screen_manager_ = nullptr;
    StartPage* start_page_ = nullptr;
    BaggerPagina* country_page_ = nullptr;
    ResultPage2* result_page2_ = nullptr;
    catalogue_editing::CatalogueEditor* editor_ = nullptr;
    ui::NavigationMenu menu3_;
    QPointer<ui::ImageButton> pdf_;
    QPointer<ui::Popup> popup_;
    QPointer<ui::ImageButton> vorige2_;
    QPointer<ui::ImageButton> ververs_knop_;
    QPointer<ui::StretchImage> warning_;
    QPointer<ui::ImageButton> disclaimer_;
    ui::ScrollView* root_ = nullptr;
    ui::FloatPage* root_extra_ = nullptr;
    bool finish_sent_ = false;
    bool finished_ = false;
    /// work_state() when the work was last saved or opened.
    std::string saved_state_;
};

}  // namespace slik::screens

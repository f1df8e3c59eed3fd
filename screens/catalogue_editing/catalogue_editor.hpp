#pragma once

#include "catalogue/external_edit.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/settings.hpp"
#include "screens/catalogue_editing/consent.hpp"
#include "screens/catalogue_editing/editing_window.hpp"
#include "screens/ui/clock.hpp"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QWidget;

namespace slik::ui {
class ImageButton;
class Popup;
}  // namespace slik::ui

namespace slik::catalogue_editing {

/// The editing of the catalogue by the user: opens the catalogue edit copy in a visible
/// instance at the sheet of a step and minimises the tool; when the tool's window is
/// maximised again it saves and closes the catalogue and starts the catalogue refresh thread
/// `cat_ref`, which refreshes the variables workbook, mails it when the user consented, and
/// reads it into a new parameter matrix. Asks for the consent to share edits while it is not
/// answered.
///
/// Lives on the UI thread. Owns its threads (the refresh and the mails) and joins them when
/// it goes. Everything it is given must outlive it, except the tool window, of which it may
/// be a child.
class CatalogueEditor final : public QObject {
    Q_OBJECT
public:
    using InstanceFactory = std::function<VisibleInstance()>;
    using MailSender = std::function<bool(const Settings& settings, std::string_view subject,
                                          const std::string& file)>;
    /// Opens a file with the desktop's handler for its type; false when none took it.
    using ExternalOpener = std::function<bool(const std::filesystem::path& file)>;

    /// tool_window: the tool's top-level window, which is minimised, watched for its next
    /// maximisation and hosts the pop-ups. reader: the workbook reader's context (program
    /// directory, workbook password, reference matrix, answers, state); its progress stream
    /// also takes this part's progress lines. accepted: the consent state of the run.
    /// show_stale: makes the stale-score indicator visible.
    CatalogueEditor(QWidget& tool_window, const Settings& settings,
                    const catalogue::ReaderContext& reader, ConsentState& accepted,
                    ui::Clock& clock, std::function<void()> show_stale, QObject* parent = nullptr);
    ~CatalogueEditor() override;
    CatalogueEditor(const CatalogueEditor&) = delete;
    CatalogueEditor& operator=(const CatalogueEditor&) = delete;

    /// The info button of a step (object name "Km" + the step's display name): opens the
    /// catalogue at that step's sheet, once more after a bridge failure; a second bridge
    /// failure shows "Kan Excel-Catalogus niet openen" 2 s later.
    void step_to_catalogus_open(QWidget* info_button);
    /// The same for a button id; throws what the opening throws.
    void catalogus_open(const std::string& button_id);
    /// Runs when the tool's window is maximised while an edit is open (queued on the UI loop
    /// right after the maximisation). A catalogue whose cells hold what they held when it
    /// opened is closed without saving, refreshing, marking the scores stale or asking for
    /// consent: nothing was edited.
    void catalogus_close();
    /// "Klaar" in the editing window: maximises the tool's window, which runs the closing
    /// as a maximisation by the user does (also when the tool is already maximised).
    void catalogus_done();
    /// "Openen in mijn rekenprogramma": saves the catalogue as edited so far, opens the working
    /// copy with the desktop's handler for .xlsx, and closes the editing window; the tool
    /// stays minimised and its next maximisation takes the file back. A pop-up says why when
    /// no program took it, and the editing window stays.
    void open_in_spreadsheet_program();
    /// The catalogue is with the user's own spreadsheet program.
    bool editing_externally() const { return external_.has_value(); }
    /// Waits for the catalogue refresh thread; returns at once when there is none.
    void join_cat_ref();
    /// The run ends: the catalogue window closes without saving what the user did not save,
    /// and no catalogue refresh is started for it.
    void end_without_saving();

    /// "Standaardcatalogus herstellen": the shipped catalogue replaces the working copy (the
    /// catalogue the user edited); the variables workbook is then refreshed and read as after
    /// an edit and the stale indicator shows. Nothing is mailed and consent is not asked: the
    /// shipped catalogue holds no edits to share. A pop-up says it is done, or why not (an
    /// edit is open, the copy failed).
    void restore_shipped_catalogue();

    /// Raises the consent question on the UI thread (0.1 s later; closed after 60 s).
    void accept_popup();
    /// "ACCEPTEREN": closes the question, consents and mails the variables workbook.
    void first_email_cat();
    /// "WEIGEREN": rejects, and closes the question 1 s later.
    void reject_sharing();

    /// An edit is open: the instance and its catalogue are held.
    bool editing() const { return xl_ != nullptr; }
    /// The next maximisation of the tool's window runs the closing.
    bool watching() const { return watching_; }
    /// The catalogue refresh thread runs.
    bool refreshing() const { return refreshing_.load(); }
    /// The window of the instance being edited in; nullptr when none.
    CatalogueWindow* editing_window() const { return window_; }
    /// The rejection warning shown now; nullptr when none.
    ui::Popup* warning() const;
    /// The consent question while it is raised; nullptr otherwise.
    ui::Popup* consent_popup() const;
    /// The pop-ups opened by this part that are still open, oldest first.
    std::vector<ui::Popup*> open_popups() const;

    void set_instance_factory(InstanceFactory factory) { create_instance_ = std::move(factory); }
    void set_mail_sender(MailSender sender) { send_mail_ = std::move(sender); }
    void set_external_opener(ExternalOpener opener) { open_externally_ = std::move(opener); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queue_close();
    void forget_instance();
    void dismiss_warning();
    void rejection_warning();
    /// Tracks the popup for open_popups and deletes it once dismissed.
    void keep_popup(ui::Popup* popup);
    void show_popup(ui::Popup* popup);
    void open_failure_popup();
    void closed_by_user_popup();
    /// share: ask for the consent and mail a consented edit, as after the user's edit.
    void start_cat_ref(bool share = true);
    /// The body of cat_ref (catalogus_update of the results page).
    void catalogus_update(bool share);
    void restore_popup(const QString& title, const QString& text);
    /// The closing when the catalogue is with the user's program: the checks of
    /// check_external_return, then the changed cells, then the refresh.
    void take_back_from_spreadsheet_program();
    void external_message(const char* name, const std::string& title, const std::string& text,
                          bool closes_on_outside_click);
    std::filesystem::path working_copy() const;
    void start_mail();
    void minimise_tool();
    void maximise_tool();
    QSize window_size() const;
    /// Writes one progress line; the refresh thread and the UI thread both write them.
    void progress_line(const std::string& line) const;
    std::string variables_workbook() const;

    QWidget& tool_;
    QPointer<QWidget> tool_alive_;
    Settings settings_;
    catalogue::ReaderContext reader_;
    ConsentState& accepted_;
    ui::Clock& clock_;
    std::function<void()> show_stale_;
    InstanceFactory create_instance_ = create_visible_instance;
    MailSender send_mail_;
    ExternalOpener open_externally_;

    /// The catalogue as handed to the user's program, and when.
    struct ExternalEdit {
        catalogue::CatalogueSnapshot before;
        std::filesystem::file_time_type since;
    };
    std::optional<ExternalEdit> external_;

    std::unique_ptr<catalogue::Application> xl_;
    catalogue::Workbook* wb_ = nullptr;
    // What the catalogue held when the edit opened: closing it unchanged saves nothing,
    // marks no score stale and asks for no consent.
    std::string opened_content_;
    QPointer<CatalogueWindow> window_;
    bool watching_ = false;
    bool closing_ = false;
    bool close_queued_ = false;

    QPointer<ui::Popup> warning_;
    int countdown_ = 0;
    ui::TimerEvent countdown_timer_;
    ui::TimerEvent minimise_again_;
    QPointer<ui::Popup> consent_popup_;
    std::vector<QPointer<ui::Popup>> popups_;

    std::thread cat_ref_;
    std::atomic<bool> refreshing_{false};
    std::mutex mail_mutex_;
    std::vector<std::thread> mail_threads_;
};

}  // namespace slik::catalogue_editing

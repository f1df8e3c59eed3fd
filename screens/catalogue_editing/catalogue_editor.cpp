/*
 * Carries one edit of the catalogue workbook from opening to closing. An opening creates an
 * instance, records the cells as they stand and minimises the tool; a later change of the tool's
 * window into maximised, seen by the event filter, queues the closing on the UI loop. The closing
 * compares the cells with that record, saves only a difference, and then starts the refresh. While
 * the user's own spreadsheet program has the file, `external_` is set instead of the instance
 * pointers and the closing takes the file back from there. `watching_` arms the closing,
 * `closing_` keeps it from being entered again, and both must be set or cleared before the tool's
 * window state is touched.
 */
#include "screens/catalogue_editing/catalogue_editor.hpp"

#include "catalogue/workbook_lock.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/diagnostic_log.hpp"
#include "common/file_names.hpp"
#include "notify/notification_mail.hpp"
#include "screens/catalogue_editing/sheet_name.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/popup.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <QMetaObject>
#include <QWindowStateChangeEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>

namespace slik::catalogue_editing {
namespace {

constexpr const char* kOpenFailedTitle = "Kan Excel-Catalogus niet openen";
constexpr const char* kOpenFailedText =
    "De tool kan niet werken met de versie van excel op uw computer. Heeft u excel correct "
    "geinstalleerd? "
    "Heeft de tool administrator-rechten? Is de tool correct geinstalleerd op schijf C?";
constexpr const char* kRejectedTitle =
    "LET OP! Er is iets fout gegaan bij het invullen van de catalogus. U dient te allen tijden uw "
    "bewerking in "
    "een cell af te maken. Dit kan door op een andere cell te gaan staan of op de enter-toets te "
    "drukken. Graag "
    "uw bewerking opnieuw in de catalogus uitvoeren";
constexpr const char* kClosedByUserTitle =
    "LET OP! Je hebt de catalogus zelf afgesloten, het kan zo zijn dat de wijzigingen nu niet "
    "opgeslagen zijn";

// The two belong together: ten one-second ticks bring the shown number from 10 to 0 just as the
// 10-second timer minimises the tool.
constexpr int kCountdownFrom = 10;
constexpr double kMinimiseAgainAfter = 10.0;
constexpr double kOpenFailedDelay = 2.0;

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The tool's window counts as maximised when it is maximised and not minimised: a window
// minimised from the maximised state keeps both flags until it is restored.
bool maximised(Qt::WindowStates states) {
    return states.testFlag(Qt::WindowMaximized) && !states.testFlag(Qt::WindowMinimized);
}

// Every cell of every sheet, as constant or formula: what an edit can change. A formula's
// cached value is left out, since opening with link updates recalculates it.
std::string content_of(const xlsx::Workbook& book) {
    // The result is only compared for equality, never parsed back. Byte 0x1e opens a sheet and
    // 0x1f a cell, and each cell carries its key, so a value moved to another cell gives a
    // different string even when the sequence of values is the same.
    std::string out;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const xlsx::Worksheet sheet = book.sheet(i);
        out += '\x1e';
        out += sheet.name();
        const xlsx::CellRef extent = sheet.used_extent();
        // An empty sheet still contributes its name, so adding, removing or renaming one counts as
        // a change. Rows and columns start at 1, which makes a zero in the extent mean that there
        // is nothing to walk.
        if (extent.row == 0 || extent.column == 0) continue;
        sheet.for_each_cell({1, 1}, extent, [&](xlsx::CellRef at, const xlsx::Cell& cell) {
            out += '\x1f' + std::to_string(xlsx::cell_key(at.row, at.column)) + ':';
            if (cell.formula) {
                // The leading '=' stands where a constant has its type index, so a formula
                // replaced by its own result is seen as a change.
                out += '=' + *cell.formula;
                return;
            }
            // The index of the value's type keeps apart what would print alike: the number 1, the
            // text "1" and the boolean true. A type not handled below adds nothing but this index.
            out += std::to_string(cell.value.index()) + ':';
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, double>) {
                        char buffer[32];
                        // Seventeen significant digits tell any two different doubles apart. With
                        // the six decimals of std::to_string, 0.1234567 and 0.1234568 would both
                        // read 0.123457 and the edit would be closed unsaved. The longest output,
                        // such as -1.7976931348623157e+308, takes 24 characters and fits the
                        // buffer.
                        std::snprintf(buffer, sizeof buffer, "%.17g", v);
                        out += buffer;
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        out += v;
                    } else if constexpr (std::is_same_v<T, bool>) {
                        out += v ? '1' : '0';
                    } else if constexpr (std::is_same_v<T, xlsx::ErrorValue>) {
                        out += v.code;
                    }
                },
                cell.value);
        });
    }
    return out;
}

}  // namespace

// Keeps the tool window twice: as a reference for ordinary use, and as a guarded pointer that
// turns null when the window is destroyed, which the destructor needs. The mail sender and the
// external opener get working defaults here that their setters can replace.
CatalogueEditor::CatalogueEditor(QWidget& tool_window, const Settings& settings,
                                 const catalogue::ReaderContext& reader, ConsentState& accepted,
                                 ui::Clock& clock, std::function<void()> show_stale,
                                 QObject* parent)
    : QObject(parent),
      tool_(tool_window),
      tool_alive_(&tool_window),
      settings_(settings),
      reader_(reader),
      accepted_(accepted),
      clock_(clock),
      show_stale_(std::move(show_stale)),
      send_mail_([](const Settings& s, std::string_view subject, const std::string& file) {
          return notify::send_email_notification2(s, subject, file);
      }),
      open_externally_([](const std::filesystem::path& file) {
          return QDesktopServices::openUrl(
              QUrl::fromLocalFile(QString::fromStdString(file.string())));
      }) {
    setObjectName(QStringLiteral("catalogue_editor"));
    // Without this filter no maximisation by the user would ever lead to a closing.
    tool_.installEventFilter(this);
}

// The order matters: the filter goes first, then the threads are joined, and the pop-ups and the
// instance are released only when no thread of this object is left running.
CatalogueEditor::~CatalogueEditor() {
    // As a child of the tool window, the editor is destroyed while that window is itself going;
    // the guarded pointer is null by then and the window is not touched.
    if (tool_alive_) tool_.removeEventFilter(this);
    // The refresh can mail a consented edit, so it has to end before the list of mail threads is
    // taken; otherwise a thread added later would be missed.
    join_cat_ref();
    std::vector<std::thread> mails;
    {
        // The list is swapped out under the lock and joined after releasing it, so a thread that
        // needs this mutex to finish is not waited for while it is held here.
        std::lock_guard lock(mail_mutex_);
        mails.swap(mail_threads_);
    }
    for (auto& t : mails)
        if (t.joinable()) t.join();
    // A pop-up that was already deleted has left a null pointer, on which delete does nothing.
    for (const auto& popup : popups_) delete popup.data();
    forget_instance();
}

// ---- opening ----------------------------------------------------------------------------

void CatalogueEditor::step_to_catalogus_open(QWidget* info_button) {
    // Without a button the id is empty, and the choice of sheet is left to catalogus_sheet_name.
    const std::string id = info_button ? info_button->objectName().toStdString() : std::string();
    if (xl_ && window_ && wb_) {
        // An edit is still open: show the step's sheet in it rather than dropping its changes.
        try {
            wb_->Worksheets(catalogus_sheet_name(id)).Select();
            xl_->ActiveWindowActivate();
            minimise_tool();
        } catch (const std::exception& e) {
            diagnostic_log().debug("catalogue sheet not shown: {}", e.what());
        }
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            catalogus_open(id);
            return;
        } catch (const std::exception& e) {
            // Only a bridge failure earns the second attempt, made with a fresh instance. Any
            // other failure is logged and ends here without a pop-up.
            if (!catalogue::is_bridge_failure(e.what())) {
                diagnostic_log().debug("catalogue not opened: {}", e.what());
                return;
            }
            diagnostic_log().debug("catalogue not opened, automation failure: {}", e.what());
            forget_instance();
        }
    }
    // Reached only after both attempts ended in a bridge failure.
    clock_.schedule_once(this, kOpenFailedDelay, [this] { open_failure_popup(); });
}

// Lets go of an instance still held, creates a new one and opens the edit copy in it. A failure
// before the catalogue is visible drops the instance again; a later one keeps it and arms the
// closing. Either way the exception goes on to the caller, which decides about a retry.
void CatalogueEditor::catalogus_open(const std::string& button_id) {
    forget_instance();
    VisibleInstance instance = create_instance_();
    xl_ = std::move(instance.application);
    window_ = instance.window;
    if (window_) {
        window_->set_shipped_catalogue(reader_.shipped_dir / catalogue::kCatalogueWorkbook,
                                       reader_.workbook_password);
        connect(window_, &CatalogueWindow::done_requested, this, [this] { catalogus_done(); });
        connect(window_, &CatalogueWindow::external_requested, this,
                [this] { open_in_spreadsheet_program(); });
        // Closed by its title-bar button, the catalogue window leaves the tool minimised with
        // nothing to bring it back by (a bare window manager has no task bar): the tool comes
        // back at once and the closing tells the user what happened.
        connect(window_, &CatalogueWindow::closed_by_user_changed, this, [this] {
            // The closing shuts the window too, and `closing_` keeps that from being taken for the
            // user's doing. Before `watching_` is set, the opening has not finished.
            if (!watching_ || closing_ || !window_ || !window_->closed_by_user()) return;
            maximise_tool();
            tool_.raise();
            tool_.activateWindow();
            queue_close();
        });
    }
    const std::string sheet = catalogus_sheet_name(button_id);
    bool in_users_hands = false;
    try {
        xl_->WindowState(catalogue::xlMaximized);
        xl_->DisplayAlerts(false);
        xl_->AskToUpdateLinks(false);
        catalogue::OpenArgs args;
        args.UpdateLinks = 3;
        args.ReadOnly = false;
        args.Password = reader_.workbook_password;
        wb_ = &xl_->Workbooks().Open(reader_.workbook_dir / catalogue::kCatalogueEditCopy, args);
        wb_->UpdateLinks(3);
        // Recorded before the window becomes visible, so no edit by the user can slip into the
        // state that the closing compares with.
        opened_content_ = content_of(wb_->engine());
        xl_->Visible(true);
        in_users_hands = true;
        minimise_tool();
        wb_->Worksheets(sheet).Select();
        xl_->ActiveWindowActivate();
    } catch (...) {
        // Once the catalogue is on screen the user may edit it, whatever failed after: the
        // next maximisation must still save it.
        if (in_users_hands)
            watching_ = true;
        else
            forget_instance();
        throw;
    }
    // Set last, so that changes of the window state during the opening cannot queue a closing.
    watching_ = true;
}

void CatalogueEditor::forget_instance() {
    // The workbook pointer was obtained from the application and does not own anything, so it is
    // cleared before the application is destroyed.
    wb_ = nullptr;
    xl_.reset();
    window_ = nullptr;
}

// ---- closing ----------------------------------------------------------------------------

bool CatalogueEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &tool_ && event->type() == QEvent::WindowStateChange && watching_ && !closing_) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Run after the event: the closing opens pop-ups, whose event filters on this very
        // window must not join the dispatch of the event that is being filtered.
        if (maximised(tool_.windowState()) && !maximised(change->oldState())) queue_close();
    }
    // The event is observed and not consumed: the window still handles its own state change.
    return QObject::eventFilter(watched, event);
}

void CatalogueEditor::queue_close() {
    // One user action can ask twice: catalogus_done maximises the tool, which makes the event
    // filter queue a closing, and then queues one itself for a tool that was maximised already.
    // The flag folds both into one.
    if (close_queued_) return;
    close_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the closing runs, so that a closing rejected now can be queued again
            // by the next maximisation.
            close_queued_ = false;
            // Checked again because end_without_saving may have run between the queuing and this
            // call.
            if (watching_) catalogus_close();
        },
        Qt::QueuedConnection);
}

void CatalogueEditor::catalogus_done() {
    if (!watching_ || closing_) return;
    maximise_tool();
    queue_close();
}

// A rejected call leaves the instance held and `watching_` set, so the next maximisation tries
// again. A lost connection means that the user closed the catalogue: the instance is dropped, a
// pop-up tells so, and the refresh still runs unless the comparison had already found no change.
void CatalogueEditor::catalogus_close() {
    if (external_) return take_back_from_spreadsheet_program();
    closing_ = true;
    // Unknown (the spreadsheet gone, a failure) counts as changed: an edit is never lost.
    bool changed = true;
    try {
        if (wb_) {
            // If reading the cells throws, the assignment does not happen and `changed` stays
            // true.
            changed = content_of(wb_->engine()) != opened_content_;
            if (changed) wb_->Save();
            wb_->Close();
            // Cleared at once, so that a retry after a rejected Quit does not use the closed
            // workbook. That retry has nothing to compare and therefore counts as changed.
            wb_ = nullptr;
        }
        if (xl_) {
            xl_->DisplayAlerts(true);
            xl_->AskToUpdateLinks(true);
            xl_->Quit();
            forget_instance();
        }
        // Cleared before maximising, so that the state change made by the next line is not taken
        // for a new request to close.
        watching_ = false;
        maximise_tool();
        dismiss_warning();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        if (contains(text, "Call was rejected")) {
            rejection_warning();
            closing_ = false;
            return;
        }
        if (contains(text, "The object invoked has disconnected")) {
            dismiss_warning();
            closed_by_user_popup();
            watching_ = false;
            forget_instance();
        } else {
            diagnostic_log().debug("catalogue not closed: {}", text);
        }
    }
    closing_ = false;
    opened_content_.clear();
    if (!changed) {
        progress_line("catalogue closed without changes");
        return;
    }
    start_cat_ref();
    if (show_stale_) show_stale_();
}

// ---- in the user's own spreadsheet program --------------------------------------------

std::filesystem::path CatalogueEditor::working_copy() const {
    // Made absolute because the path is handed to another program, which need not share this one's
    // current directory. If that fails, the directory is used as configured.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(reader_.workbook_dir, ec);
    if (ec) dir = reader_.workbook_dir;
    return dir / catalogue::kCatalogueEditCopy;
}

// Hands over in steps that can still be abandoned: until the desktop has accepted the file, each
// failure shows a pop-up and returns with the instance and `watching_` as they were. Only then is
// the editing window closed and `external_` filled.
void CatalogueEditor::open_in_spreadsheet_program() {
    if (!wb_ || !xl_ || external_) return;
    const std::filesystem::path file = working_copy();
    ExternalEdit edit;
    try {
        wb_->Save();
        // Taken from the file just saved; this is what the returned file is compared with.
        edit.before = catalogue::snapshot_workbook(file, reader_.workbook_password);
    } catch (const std::exception& e) {
        external_message("catalogus_external_failed", "Catalogus niet doorgegeven",
                         std::string("De catalogus kon niet worden opgeslagen voor uw "
                                     "rekenprogramma: ") +
                             e.what(),
                         true);
        return;
    }
    // Read before the program is started, so that whatever it writes comes later than this moment.
    edit.since = std::filesystem::file_time_type::clock::now();
    if (!open_externally_ || !open_externally_(file)) {
        external_message("catalogus_external_failed", "Geen rekenprogramma gevonden",
                         "Op deze computer opent geen programma .xlsx-bestanden (zoals Excel of "
                         "LibreOffice Calc), of het weigerde " +
                             file.filename().string() +
                             ". Uw wijzigingen zijn bewaard; u kunt verder in dit venster.",
                         true);
        return;
    }
    progress_line("catalogue opened in the spreadsheet program: " + file.string());
    try {
        wb_->Close();
        xl_->Quit();
    } catch (const std::exception& e) {
        // Only logged, since the edits are already saved and the other program has the file.
        diagnostic_log().debug("editing window not closed: {}", e.what());
    }
    forget_instance();
    // From here catalogus_close takes the route through take_back_from_spreadsheet_program, and
    // the instance pointers stay null.
    external_ = std::move(edit);
    watching_ = true;
    minimise_tool();
}

// Called by catalogus_close only while `external_` holds a value, which is used here without a
// further check.
void CatalogueEditor::take_back_from_spreadsheet_program() {
    const std::filesystem::path file = working_copy();
    const catalogue::ExternalReturn back = catalogue::check_external_return(
        file, reader_.workbook_password, external_->since, external_->before);
    // Also cancels the minimising left from an earlier refusal, which would otherwise strike
    // during this attempt.
    dismiss_warning();
    if (back.refusal) {
        // As after a rejected closing: the tool goes back out of the way, and the next
        // maximisation tries again.
        external_message("catalogus_external_refused", back.refusal->first, back.refusal->second,
                         false);
        // `external_` and `watching_` stay set, so the next attempt checks against the same
        // snapshot and time. The tool must be minimised in between, because only a change into
        // maximised starts that attempt.
        minimise_again_ =
            clock_.schedule_once(this, kMinimiseAgainAfter, [this] { minimise_tool(); });
        return;
    }
    external_.reset();
    watching_ = false;
    maximise_tool();
    if (back.changes.empty()) {
        external_message("catalogus_changes", "Geen wijzigingen in de catalogus",
                         "In " + file.filename().string() +
                             " is geen cel veranderd; de scores blijven zoals ze zijn.",
                         true);
        return;
    }
    constexpr std::size_t kListed = 15;
    std::string text = "Deze cellen van de catalogus zijn veranderd:\n";
    for (std::size_t i = 0; i < back.changes.size() && i < kListed; ++i)
        text += "\n" + catalogue::describe(back.changes[i]);
    // With 18 changed cells, 15 are listed and the last line speaks of 3 more.
    if (back.changes.size() > kListed)
        text += "\n… en nog " + std::to_string(back.changes.size() - kListed) + " cellen.";
    text += "\n\nSlikwijzer leest de catalogus nu opnieuw in; druk daarna op \"Ververs score\".";
    // external_message leaves the pop-up in `warning_`, where the code below finds it to wait for
    // its dismissal.
    external_message("catalogus_changes", "Gewijzigde cellen in de catalogus", text, true);
    // The consent question comes after the list, so that the user knows what would be shared.
    if (ui::Popup* list = warning_.data())
        connect(list, &ui::Popup::dismissed, this, [this] {
            start_cat_ref();
            if (show_stale_) show_stale_();
        });
}

void CatalogueEditor::external_message(const char* name, const std::string& title,
                                       const std::string& text, bool closes_on_outside_click) {
    const QSize window = window_size();
    // Room for the lines of text at 2 % of the window's height each, and the title.
    const auto lines = static_cast<double>(std::count(text.begin(), text.end(), '\n') + 3);
    // A text without line breaks counts as 3 lines, giving 0.19, raised to the minimum of 0.2. A
    // full list of 15 one-line cells has 18 breaks, counts as 21 lines and gets 0.73; a longer one
    // adds a single line for the rest, giving 0.76, still under the limit of 0.8.
    const double height = std::clamp(0.1 + lines * 0.03, 0.2, 0.8);
    auto* popup =
        new ui::Popup(&tool_, {QString::fromStdString(title), ui::font_px_of_height(0.025, window),
                               ui::Box{0.6, height}, closes_on_outside_click});
    popup->setObjectName(QString::fromUtf8(name));
    auto* label = ui::popup_text(QString::fromStdString(text), ui::font_px_of_height(0.02, window));
    label->set_markup(false);
    popup->set_content(label);
    // Held here so that the next dismiss_warning removes it.
    warning_ = popup;
    show_popup(popup);
}

void CatalogueEditor::end_without_saving() {
    // Both are cleared first, so that a closing still waiting in the event queue finds `watching_`
    // false and starts no refresh.
    external_.reset();
    watching_ = false;
    dismiss_warning();
    if (xl_) {
        try {
            xl_->Quit();  // open workbooks close unsaved
        } catch (const std::exception& e) {
            diagnostic_log().debug("catalogue instance not ended: {}", e.what());
        }
    }
    // Done even when Quit failed, so that editing() does not go on reporting an open edit.
    forget_instance();
}

void CatalogueEditor::dismiss_warning() {
    // The timers go with the warning: a minimising still pending would put the tool away after a
    // closing that has meanwhile succeeded.
    countdown_timer_.cancel();
    minimise_again_.cancel();
    if (warning_) {
        warning_->dismiss();
        // keep_popup already asks for the deletion on dismissal; Qt deletes the object once,
        // however often it is asked.
        warning_->deleteLater();
    }
    warning_ = nullptr;
}

void CatalogueEditor::rejection_warning() {
    // Removes the warning of an earlier rejection with its timers, so that two countdowns never
    // share `countdown_`.
    dismiss_warning();
    const QSize window = window_size();
    auto* popup =
        new ui::Popup(&tool_, {QString::fromUtf8(kRejectedTitle),
                               ui::font_px_of_height(0.02, window), ui::Box{0.6, 0.1}, false});
    popup->setObjectName(QStringLiteral("catalogus_warning"));
    countdown_ = kCountdownFrom;
    popup->set_content(
        ui::popup_text(QString::number(countdown_), ui::font_px_of_height(0.02, window)));
    warning_ = popup;
    show_popup(popup);
    countdown_timer_ = clock_.schedule_interval(popup, 1.0, [this, popup] {
        // A tick that still arrives after zero must not count into negative numbers.
        if (countdown_ <= 0) return;
        --countdown_;
        popup->set_content(ui::popup_text(QString::number(countdown_),
                                          ui::font_px_of_height(0.02, window_size())));
        if (countdown_ == 0) countdown_timer_.cancel();
    });
    // The rejected closing left the tool maximised, and only a change into maximised starts
    // another. Minimising gives the user the catalogue to finish the cell and makes the next
    // maximisation count.
    minimise_again_ = clock_.schedule_once(this, kMinimiseAgainAfter, [this] { minimise_tool(); });
}

void CatalogueEditor::closed_by_user_popup() {
    const QSize window = window_size();
    auto* popup =
        new ui::Popup(&tool_, {QString::fromUtf8(kClosedByUserTitle),
                               ui::font_px_of_height(0.02, window), ui::Box{0.6, 0.1}, true});
    // accept_popup looks for this very name among the open pop-ups and holds the consent question
    // until this one is dismissed, so the two must change together.
    popup->setObjectName(QStringLiteral("catalogus_closed_popup"));
    // Not stored in `warning_`, so dismiss_warning leaves it for the user to read.
    show_popup(popup);
}

void CatalogueEditor::open_failure_popup() {
    const QSize window = window_size();
    auto* popup =
        new ui::Popup(&tool_, {QString::fromUtf8(kOpenFailedTitle),
                               ui::font_px_of_height(0.025, window), ui::Box{0.6, 0.8}, false});
    popup->setObjectName(QStringLiteral("catalogus_open_failed"));
    auto* text =
        ui::popup_text(QString::fromUtf8(kOpenFailedText), ui::font_px_of_height(0.02, window));
    text->set_markup(false);
    popup->set_content(text);
    show_popup(popup);
}

void CatalogueEditor::restore_popup(const QString& title, const QString& text) {
    const QSize window = window_size();
    auto* popup = new ui::Popup(
        &tool_, {title, ui::font_px_of_height(0.025, window), ui::Box{0.5, 0.2}, true});
    popup->setObjectName(QStringLiteral("restore_catalogue_popup"));
    auto* label = ui::popup_text(text, ui::font_px_of_height(0.02, window));
    label->set_markup(false);
    popup->set_content(label);
    show_popup(popup);
}

void CatalogueEditor::keep_popup(ui::Popup* popup) {
    // Drops the entries of deleted pop-ups on each addition, which keeps the list from growing
    // over a long run.
    std::erase_if(popups_, [](const QPointer<ui::Popup>& p) { return p.isNull(); });
    popups_.emplace_back(popup);
    // Deletion waits for the event loop, because the pop-up is still emitting its signal at this
    // point.
    connect(popup, &ui::Popup::dismissed, popup, &QObject::deleteLater);
}

void CatalogueEditor::show_popup(ui::Popup* popup) {
    keep_popup(popup);
    popup->open();
}

ui::Popup* CatalogueEditor::warning() const {
    // A dismissed pop-up exists until the event loop deletes it, so a pointer that is not null
    // does not yet mean a visible warning.
    return warning_ && warning_->is_open() ? warning_.data() : nullptr;
}

// Set as soon as accept_popup has built the question, thus already during the delay before it
// opens.
ui::Popup* CatalogueEditor::consent_popup() const { return consent_popup_.data(); }

std::vector<ui::Popup*> CatalogueEditor::open_popups() const {
    std::vector<ui::Popup*> out;
    for (const auto& popup : popups_)
        if (popup && popup->is_open()) out.push_back(popup);
    return out;
}

// Minimised from the maximised state keeps the maximised flag, so that restoring the tool
// from the task bar brings it back maximised, which is the signal to close the catalogue.
void CatalogueEditor::minimise_tool() {
    tool_.setWindowState(tool_.windowState() | Qt::WindowMinimized);
}

void CatalogueEditor::maximise_tool() {
    // Takes off the minimised flag as well, since a window with both flags does not count as
    // maximised. On a tool already maximised this changes nothing, so callers that need the
    // closing queue it themselves.
    tool_.setWindowState((tool_.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

QSize CatalogueEditor::window_size() const { return tool_.size(); }

void CatalogueEditor::progress_line(const std::string& line) const {
    // Static, so one lock serves every thread and every editor, and lines written to a shared
    // stream do not mix.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Falls back to standard output when the reader's context has no progress stream.
    std::ostream& out = reader_.progress ? *reader_.progress : std::cout;
    out << line << std::endl;
}

// Resolves the directory as working_copy does, with the same fallback, but returns the path as
// UTF-8 text.
std::string CatalogueEditor::variables_workbook() const {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(reader_.workbook_dir, ec);
    if (ec) dir = reader_.workbook_dir;
    return utf8_of(dir / catalogue::kVariablesWorkbook);
}

}  // namespace slik::catalogue_editing

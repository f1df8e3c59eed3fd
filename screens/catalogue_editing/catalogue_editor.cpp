#include "screens/catalogue_editing/catalogue_editor.hpp"

#include "catalogue/workbook_lock.hpp"
#include "common/diagnostic_log.hpp"
#include "common/file_names.hpp"
#include "notify/notification_mail.hpp"
#include "screens/catalogue_editing/sheet_name.hpp"
#include "screens/ui/label.hpp"
#include "screens/ui/placement.hpp"
#include "screens/ui/popup.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWindowStateChangeEvent>
#include <QWidget>

#include <iostream>
#include <mutex>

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

}  // namespace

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
      }) {
    setObjectName(QStringLiteral("catalogue_editor"));
    tool_.installEventFilter(this);
}

CatalogueEditor::~CatalogueEditor() {
    if (tool_alive_) tool_.removeEventFilter(this);
    join_cat_ref();
    std::vector<std::thread> mails;
    {
        std::lock_guard lock(mail_mutex_);
        mails.swap(mail_threads_);
    }
    for (auto& t : mails)
        if (t.joinable()) t.join();
    for (const auto& popup : popups_) delete popup.data();
    forget_instance();
}

// ---- opening ----------------------------------------------------------------------------

void CatalogueEditor::step_to_catalogus_open(QWidget* info_button) {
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
            if (!catalogue::is_bridge_failure(e.what())) {
                diagnostic_log().debug("catalogue not opened: {}", e.what());
                return;
            }
            diagnostic_log().debug("catalogue not opened, automation failure: {}", e.what());
            forget_instance();
        }
    }
    clock_.schedule_once(this, kOpenFailedDelay, [this] { open_failure_popup(); });
}

void CatalogueEditor::catalogus_open(const std::string& button_id) {
    forget_instance();
    VisibleInstance instance = create_instance_();
    xl_ = std::move(instance.application);
    window_ = instance.window;
    if (window_) {
        window_->set_shipped_catalogue(reader_.shipped_dir / catalogue::kCatalogueWorkbook,
                                       reader_.workbook_password);
        connect(window_, &CatalogueWindow::done_requested, this, [this] { catalogus_done(); });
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
    watching_ = true;
}

void CatalogueEditor::forget_instance() {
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
    return QObject::eventFilter(watched, event);
}

void CatalogueEditor::queue_close() {
    if (close_queued_) return;
    close_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            close_queued_ = false;
            if (watching_) catalogus_close();
        },
        Qt::QueuedConnection);
}

void CatalogueEditor::catalogus_done() {
    if (!watching_ || closing_) return;
    maximise_tool();
    queue_close();
}

void CatalogueEditor::catalogus_close() {
    closing_ = true;
    try {
        if (wb_) {
            wb_->Save();
            wb_->Close();
            wb_ = nullptr;
        }
        if (xl_) {
            xl_->DisplayAlerts(true);
            xl_->AskToUpdateLinks(true);
            xl_->Quit();
            forget_instance();
        }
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
    start_cat_ref();
    if (show_stale_) show_stale_();
}

void CatalogueEditor::end_without_saving() {
    watching_ = false;
    dismiss_warning();
    if (xl_) {
        try {
            xl_->Quit();  // open workbooks close unsaved
        } catch (const std::exception& e) {
            diagnostic_log().debug("catalogue instance not ended: {}", e.what());
        }
    }
    forget_instance();
}

void CatalogueEditor::dismiss_warning() {
    countdown_timer_.cancel();
    minimise_again_.cancel();
    if (warning_) {
        warning_->dismiss();
        warning_->deleteLater();
    }
    warning_ = nullptr;
}

void CatalogueEditor::rejection_warning() {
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
        if (countdown_ <= 0) return;
        --countdown_;
        popup->set_content(ui::popup_text(QString::number(countdown_),
                                          ui::font_px_of_height(0.02, window_size())));
        if (countdown_ == 0) countdown_timer_.cancel();
    });
    minimise_again_ = clock_.schedule_once(this, kMinimiseAgainAfter, [this] { minimise_tool(); });
}

void CatalogueEditor::closed_by_user_popup() {
    const QSize window = window_size();
    auto* popup =
        new ui::Popup(&tool_, {QString::fromUtf8(kClosedByUserTitle),
                               ui::font_px_of_height(0.02, window), ui::Box{0.6, 0.1}, true});
    popup->setObjectName(QStringLiteral("catalogus_closed_popup"));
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
    std::erase_if(popups_, [](const QPointer<ui::Popup>& p) { return p.isNull(); });
    popups_.emplace_back(popup);
    connect(popup, &ui::Popup::dismissed, popup, &QObject::deleteLater);
}

void CatalogueEditor::show_popup(ui::Popup* popup) {
    keep_popup(popup);
    popup->open();
}

ui::Popup* CatalogueEditor::warning() const {
    return warning_ && warning_->is_open() ? warning_.data() : nullptr;
}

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
    tool_.setWindowState((tool_.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

QSize CatalogueEditor::window_size() const { return tool_.size(); }

void CatalogueEditor::progress_line(const std::string& line) const {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::ostream& out = reader_.progress ? *reader_.progress : std::cout;
    out << line << std::endl;
}

std::string CatalogueEditor::variables_workbook() const {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(reader_.workbook_dir, ec);
    if (ec) dir = reader_.workbook_dir;
    return utf8_of(dir / catalogue::kVariablesWorkbook);
}

}  // namespace slik::catalogue_editing

/*
 * Offers workbooks through calls and error texts modelled on Excel automation, while the xlsx
 * engine does the reading, calculating and saving. An Application owns the workbooks opened
 * through it; worksheets and ranges go back through their workbook to the application. Calls run
 * check() before they act, so an ended instance, a closed workbook, a foreign thread or a busy
 * window is reported before anything changes. Failures leave as AutomationError, except formula
 * errors, which stay TypeError.
 */
#include "catalogue/excel_application.hpp"

#include "common/file_names.hpp"
#include "common/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace slik::catalogue {
namespace {

// The permission flag travels with the exception, so a caller can tell refused access from other
// failures without parsing the text.
[[noreturn]] void application_failure(const std::string& what, bool permission = false) {
    throw AutomationError("Microsoft Excel: " + what, permission);
}

// Failures inside this layer, as opposed to the application's, name the layer's module.
template <typename F>
auto guarded(const char* member, F&& f) -> decltype(f()) {
    // Handlers are tried from top to bottom, so the general one has to stay last: placed earlier,
    // it would wrap messages that are already complete.
    try {
        return f();
    } catch (const AutomationError&) {
        // Rethrown unchanged, so a failure raised inside f, such as "Document not saved" in Save,
        // keeps its text and its permission flag.
        throw;
    } catch (const TypeError&) {
        throw;  // a formula of the workbook, named with its sheet and cell
    } catch (const xlsx::EncryptedError& e) {
        // Already the user's own words: which workbook, and which variable to set.
        throw AutomationError(e.what());
    } catch (const xlsx::FormatError& e) {
        application_failure(e.what());
    } catch (const std::exception& e) {
        throw AutomationError(std::string(kBridgeModule) + ": " + member + " failed: " + e.what());
    }
}

}  // namespace

// Judges by the text alone. Only the text is lowered, so kBridgeModule has to be in lower case to
// be found in it.
bool is_bridge_failure(const std::string& text) {
    const std::string t = ascii_lower(text);
    return t.find(kBridgeModule) != std::string::npos || t.find("attribute") != std::string::npos;
}

// ---- Application ------------------------------------------------------------------------

Application::Application(std::unique_ptr<InstanceWindow> window)
    : window_(std::move(window)), owner_(std::this_thread::get_id()) {}

Application::~Application() = default;

// The order decides which error is seen: an instance that has ended reports itself as disconnected
// even to a foreign thread, and the window is asked whether it is busy only once the other tests
// have passed.
void Application::check() const {
    if (quit_ || (window_ && window_->closed())) throw AutomationError(kDisconnected);
    if (std::this_thread::get_id() != owner_)
        throw AutomationError(
            "The application called an interface that was marshalled for a different thread.");
    if (window_ && window_->busy()) throw AutomationError(kCallRejected);
}

void Application::Visible(bool visible) {
    check();
    // The value is kept here as well as passed on, so the getter also answers when there is no
    // window.
    visible_ = visible;
    if (window_) window_->set_visible(visible);
}
bool Application::Visible() const {
    check();
    return visible_;
}
void Application::DisplayAlerts(bool on) {
    check();
    display_alerts_ = on;
}
bool Application::DisplayAlerts() const {
    check();
    return display_alerts_;
}
void Application::AskToUpdateLinks(bool on) {
    check();
    ask_to_update_links_ = on;
}
bool Application::AskToUpdateLinks() const {
    check();
    return ask_to_update_links_;
}
void Application::WindowState(int state) {
    check();
    // An unknown state is refused before it is stored, so a failed call leaves the previous state
    // in place.
    if (state != xlMaximized && state != xlMinimized && state != xlNormal)
        application_failure("Unable to set the WindowState property");
    window_state_ = state;
    if (window_) window_->set_window_state(state);
}
int Application::WindowState() const {
    check();
    return window_state_;
}
class Workbooks& Application::Workbooks() {
    check();
    return workbooks_;
}
void Application::CalculateUntilAsyncQueriesDone() { check(); }
void Application::ActiveWindowActivate() {
    check();
    if (window_) window_->activate();
}

// Saves nothing. The workbooks stay in open_ and are only marked closed, so references to them
// remain valid and later calls on them throw. Those closed earlier are not reported to the window
// again.
void Application::Quit() {
    check();
    for (auto& wb : open_) {
        if (window_ && wb->open_) window_->workbook_closed(*wb);
        wb->open_ = false;
    }
    quit_ = true;
}

// Compares file names only, ignoring case and folder: a link to Prijzen.xlsx in one folder matches
// an open prijzen.xlsx from another. The asking workbook is skipped, so it cannot serve as its own
// source. nullptr sends the caller on to the disk.
const xlsx::Workbook* Application::open_copy_of(const xlsx::ExternalLink& link,
                                                const Workbook& asking) const {
    const std::string name = xlsx::link_target_file_name(link.target);
    for (const auto& wb : open_)
        if (wb.get() != &asking && wb->open_ &&
            equals_ignoring_case(utf8_of(wb->path_.filename()), name))
            return &wb->book_;
    return nullptr;
}

// Both accepted numbers create the same kind of Application; any other number throws.
std::unique_ptr<Application> create_application(int excel_error) {
    if (excel_error != 0 && excel_error != 1)
        throw AutomationError(std::string(kBridgeModule) +
                              ": no way of creating the application numbered " +
                              std::to_string(excel_error));
    return std::make_unique<Application>();
}

// ---- Workbooks --------------------------------------------------------------------------

Workbook& Workbooks::Open(const std::filesystem::path& file, const OpenArgs& args,
                          const std::optional<std::string>& shown_name) {
    app_->check();
    if (args.UpdateLinks != 0 && args.UpdateLinks != 3)
        application_failure("Open method of Workbooks class failed (UpdateLinks must be 0 or 3)");
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(file, ec);
    if (ec) path = file;
    // Takes the spelling found on disk. The path comparison below may be case-sensitive, so
    // without this step the same file typed in other capitals could look like a second document.
    if (const auto found = find_file_ignoring_case(path.parent_path(), utf8_of(path.filename())))
        path = *found;
    for (auto& wb : app_->open_)
        if (wb->open_ &&
            equals_ignoring_case(utf8_of(wb->path_.filename()), utf8_of(path.filename()))) {
            // The workbook already open is returned as it is: the new arguments are ignored, so
            // one first opened read-only stays read-only.
            if (wb->path_ == path) return *wb;
            application_failure(
                "A document with the name '" + utf8_of(path.filename()) +
                "' is already open. You cannot open two documents with the same name.");
        }
    if (!std::filesystem::exists(path, ec))
        application_failure("Sorry, we couldn't find " + utf8_of(path) +
                            ". Is it possible it was moved, renamed or deleted?");
    // Access is tested before the file is parsed, so a refusal is reported with the permission
    // flag set. Write access matters only when the workbook is not opened read-only.
    if (!platform::may_read(path)) application_failure("Permission denied: " + utf8_of(path), true);
    if (!args.ReadOnly && platform::write_refused(path))
        application_failure("Permission denied: " + utf8_of(path) + " cannot be opened for writing",
                            true);
    xlsx::OpenOptions options;
    options.password = args.Password;
    options.shown_name = shown_name;
    auto book = guarded("Workbooks.Open", [&] { return xlsx::Workbook::open(path, options); });
    auto wb = std::unique_ptr<Workbook>(
        new Workbook(app_, path, std::move(book), args.ReadOnly, args.Password));
    // The reference stays valid after the move into open_, because the unique_ptr moves and the
    // Workbook itself does not.
    Workbook& ref = *wb;
    // The spreadsheet application recalculates on opening, whether or not it updates links;
    // a workbook whose formulas fail that is not open afterwards.
    if (args.UpdateLinks == 3)
        ref.update_links();
    else
        guarded("Workbooks.Open", [&] { return ref.book_.recalculate(); });
    app_->open_.push_back(std::move(wb));
    if (app_->window_) app_->window_->workbook_opened(ref);
    return ref;
}

std::size_t Workbooks::Count() const {
    app_->check();
    // Closed workbooks remain in open_, so its size would count too many.
    return static_cast<std::size_t>(std::count_if(app_->open_.begin(), app_->open_.end(),
                                                  [](const auto& wb) { return wb->open_; }));
}

// ---- Workbook ---------------------------------------------------------------------------

void Workbook::check() const {
    app_->check();
    if (!open_) throw AutomationError(kDisconnected);
}

std::vector<xlsx::FormulaWarning> Workbook::FormulaWarnings() const {
    check();
    return book_.formula_warnings();
}

// Only this call is checked; work done later through the returned reference bypasses check().
xlsx::Workbook& Workbook::engine() {
    check();
    return book_;
}

Worksheet Workbook::Sheets(int index) {
    check();
    // Sheets are numbered from 1 here and from 0 in the engine: with three sheets, 1 to 3 become 0
    // to 2, and 0 and 4 are refused.
    if (index < 1 || static_cast<std::size_t>(index) > book_.sheet_count())
        application_failure("Invalid index.");
    return Worksheet(this, book_.sheet(static_cast<std::size_t>(index - 1)));
}

Worksheet Workbook::Sheets(const std::string& name) {
    check();
    const auto s = book_.find_sheet(name);
    if (!s) application_failure("Invalid index: no sheet named \"" + name + "\".");
    return Worksheet(this, *s);
}

// Only stores the mode, and its range of 1 to 3 differs from the 0 or 3 that Open takes. Links are
// refreshed by RefreshAll or by opening with 3.
void Workbook::UpdateLinks(int mode) {
    check();
    if (mode < 1 || mode > 3)
        application_failure("Unable to set the UpdateLinks property of the Workbook class");
    update_links_ = mode;
}
int Workbook::UpdateLinks() const {
    check();
    return update_links_;
}

void Workbook::update_links() {
    // A linked workbook that is not open here may be protected with the same password.
    xlsx::OpenOptions options;
    options.password = password_;
    const xlsx::LinkResolver disk = xlsx::disk_link_resolver(path_, options);
    guarded("UpdateLinks", [&] {
        book_.update_links(
            [&](const xlsx::ExternalLink& link) -> const xlsx::Workbook* {
                // An open copy goes before the file on disk, so changes in it that are not yet
                // saved count in the linked values.
                if (const xlsx::Workbook* open = app_->open_copy_of(link, *this)) return open;
                return disk(link);
            },
            app_->link_check_);
        return 0;
    });
}

void Workbook::RefreshAll() {
    check();
    update_links();
}

void Workbook::Save() {
    check();
    if (read_only_)
        application_failure("Cannot save " + utf8_of(path_.filename()) +
                            " because it was opened read-only.");
    guarded("Save", [&] {
        // Caught here before guarded sees it, since guarded would turn the same error into a
        // message without "Document not saved" and without the permission flag. The flag depends
        // on the engine's wording containing "Permission denied".
        try {
            book_.save(path_);
        } catch (const xlsx::FormatError& e) {
            const bool permission =
                std::string(e.what()).find("Permission denied") != std::string::npos;
            application_failure(std::string("Document not saved. ") + e.what(), permission);
        }
        return 0;
    });
}

void Workbook::SaveAs(const std::filesystem::path& file, int ConflictResolution) {
    check();
    // The value is only checked against its range; it does not alter how the file is written.
    if (ConflictResolution < 1 || ConflictResolution > 3)
        application_failure("SaveAs method of Workbook class failed (ConflictResolution)");
    std::error_code ec;
    std::filesystem::path target = std::filesystem::absolute(file, ec);
    if (ec) target = file;
    guarded("SaveAs", [&] {
        try {
            book_.save(target);
        } catch (const xlsx::FormatError& e) {
            const bool permission =
                std::string(e.what()).find("Permission denied") != std::string::npos;
            application_failure(std::string("Document not saved. ") + e.what(), permission);
        }
        return 0;
    });
    // Reached only after a successful save, so a failure keeps the old path and mode. Afterwards
    // Save writes to the new file, even when the workbook had been opened read-only.
    path_ = target;
    read_only_ = false;
}

// Closes without saving. A second Close throws, because check() finds the workbook no longer open.
void Workbook::Close() {
    check();
    if (app_->window_) app_->window_->workbook_closed(*this);
    // The object stays alive until its instance ends, so that a later call on it fails
    // as a disconnected object instead of reaching freed memory.
    open_ = false;
}

// ---- Worksheet and Range ----------------------------------------------------------------

std::string Worksheet::Name() const {
    workbook_->check();
    return sheet_.name();
}

Range Worksheet::Range(xlsx::CellRef first, xlsx::CellRef last) const {
    workbook_->check();
    // Rows and columns count from 1 and both corners belong to the range, so equal corners give
    // one cell. Corners in reverse order are refused, not swapped.
    if (first.row < 1 || first.column < 1 || last.row < first.row || last.column < first.column ||
        last.row > xlsx::kMaxRows || last.column > xlsx::kMaxColumns)
        application_failure("Method 'Range' of object '_Worksheet' failed");
    return catalogue::Range(workbook_, sheet_, first, last);
}

void Worksheet::Select() {
    workbook_->check();
    if (workbook_->app_->window_) workbook_->app_->window_->select_sheet(*workbook_, sheet_.name());
}

std::vector<std::vector<slik::Value>> Range::Value() const {
    workbook_->check();
    const auto cells = guarded("Range.Value", [&] { return sheet_.range(first_, last_); });
    // A formula the engine could not compute has no value: reading it as empty would score
    // a value nobody typed.
    sheet_.for_each_cell(first_, last_, [](xlsx::CellRef, const xlsx::Cell& c) {
        // One such cell fails the whole range. The throw lies outside guarded and reaches the
        // caller as the TypeError itself.
        if (c.uncomputed) throw TypeError(*c.uncomputed);
    });
    std::vector<std::vector<slik::Value>> out;
    out.reserve(cells.size());
    for (const auto& row : cells) {
        auto& r = out.emplace_back();
        r.reserve(row.size());
        for (const auto& c : row) {
            // Values keep the rows and columns of the range. A boolean becomes a number, so TRUE
            // arrives as 1.0 and can no longer be told from a typed 1; an error cell yields its
            // code, and an empty cell stays an empty value in its place.
            if (const auto* d = std::get_if<double>(&c))
                r.emplace_back(*d);
            else if (const auto* s = std::get_if<std::string>(&c))
                r.emplace_back(*s);
            else if (const auto* b = std::get_if<bool>(&c))
                r.emplace_back(*b ? 1.0 : 0.0);
            else if (const auto* e = std::get_if<xlsx::ErrorValue>(&c))
                r.emplace_back(e->code);
            else
                r.emplace_back(std::monostate{});
        }
    }
    return out;
}

}  // namespace slik::catalogue

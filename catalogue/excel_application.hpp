#pragma once

#include "catalogue/xlsx/workbook.hpp"
#include "common/errors.hpp"
#include "common/value.hpp"

#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace slik::catalogue {

/// The name of this layer's own module; a failure of the layer itself (not of a workbook)
/// carries it in its text, like the automation bridge's types module.
inline constexpr const char* kBridgeModule = "slik_automation";

/// The texts by which callers tell failures apart.
inline constexpr const char* kCallRejected = "Call was rejected by callee.";
inline constexpr const char* kDisconnected =
    "The object invoked has disconnected from its clients.";

inline constexpr int xlMaximized = -4137;
inline constexpr int xlMinimized = -4140;
inline constexpr int xlNormal = -4143;
inline constexpr int xlLocalSessionChanges = 2;
inline constexpr int xlOtherSessionChanges = 3;

/// A failure of the spreadsheet application or of this layer, told apart by its text.
/// Counts as unreadable data for everyone else.
class AutomationError : public MissingEntryError {
public:
    explicit AutomationError(const std::string& text, bool permission_denied = false)
        : MissingEntryError(text), permission_denied_(permission_denied) {}
    /// The workbook file could not be read or written for lack of permission.
    bool permission_denied() const { return permission_denied_; }

private:
    bool permission_denied_;
};

/// True when a failure is one of the automation bridge itself rather than of the
/// application: its text, in lower case, names the bridge module or holds "attribute".
bool is_bridge_failure(const std::string& text);

/// A cell position for Range, as in Cells(row, column), 1-based.
inline xlsx::CellRef Cells(int row, int column) { return {row, column}; }

class Application;
class Workbook;

/// The seam for a visible instance: a window in which the user sees and edits the sheets
/// (a Qt window on the UI thread). A hidden instance has none.
class InstanceWindow {
public:
    virtual ~InstanceWindow() = default;
    virtual void set_visible(bool visible) = 0;
    virtual void set_window_state(int state) = 0;
    /// The user is in the middle of a cell edit; calls are then rejected.
    virtual bool busy() const = 0;
    /// The user closed the window; the instance is then gone.
    virtual bool closed() const = 0;
    virtual void workbook_opened(Workbook& workbook) = 0;
    virtual void workbook_closed(Workbook& workbook) = 0;
    virtual void select_sheet(Workbook& workbook, const std::string& sheet) = 0;
    virtual void activate() = 0;
};

/// Arguments of Workbooks.Open.
struct OpenArgs {
    /// 0: external references keep their cached values; 3: they are updated on opening.
    int UpdateLinks = 0;
    bool ReadOnly = false;
    bool Format = true;
    std::optional<std::string> Password;
};

/// A cell rectangle of a sheet.
class Range {
public:
    /// The values row by row, each a number, a text or empty. A boolean reads as 1 or 0,
    /// an error value as its text (such as "#N/A"). TypeError, naming the cell it starts
    /// from, where a cell holds a formula the engine could not compute and no cached value.
    std::vector<std::vector<slik::Value>> Value() const;

private:
    friend class Worksheet;
    Range(const Workbook* workbook, xlsx::Worksheet sheet, xlsx::CellRef first, xlsx::CellRef last)
        : workbook_(workbook), sheet_(sheet), first_(first), last_(last) {}
    const Workbook* workbook_;
    xlsx::Worksheet sheet_;
    xlsx::CellRef first_, last_;
};

class Worksheet {
public:
    std::string Name() const;
    catalogue::Range Range(xlsx::CellRef first, xlsx::CellRef last) const;
    /// Shows this sheet in front (visible instances).
    void Select();
    xlsx::Worksheet engine() const { return sheet_; }

private:
    friend class Workbook;
    Worksheet(Workbook* workbook, xlsx::Worksheet sheet) : workbook_(workbook), sheet_(sheet) {}
    Workbook* workbook_;
    xlsx::Worksheet sheet_;
};

/// An open workbook of an instance.
class Workbook final {
public:
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    /// By position, 1-based; by name without regard to case.
    Worksheet Sheets(int index);
    Worksheet Sheets(const std::string& name);
    Worksheet Worksheets(const std::string& name) { return Sheets(name); }
    /// The workbook's link-update mode; 3 updates links at every refresh.
    void UpdateLinks(int mode);
    int UpdateLinks() const;
    /// Updates every external link and recalculates.
    void RefreshAll();
    void Save();
    void SaveAs(const std::filesystem::path& file, int ConflictResolution = xlLocalSessionChanges);
    void Close();

    /// The formula cells whose cached value stood in for a result at the last recalculation
    /// (on opening or at RefreshAll), each with a Dutch message naming sheet and cell.
    std::vector<xlsx::FormulaWarning> FormulaWarnings() const;

    const std::filesystem::path& FullName() const { return path_; }
    bool ReadOnly() const { return read_only_; }
    /// The engine's workbook, for the visible window.
    xlsx::Workbook& engine();

private:
    friend class Application;
    friend class Workbooks;
    friend class Worksheet;
    friend class Range;
    Workbook(Application* app, std::filesystem::path path, xlsx::Workbook book, bool read_only,
             std::optional<std::string> password)
        : app_(app),
          path_(std::move(path)),
          book_(std::move(book)),
          read_only_(read_only),
          password_(std::move(password)) {}
    void check() const;
    void update_links();

    Application* app_;
    std::filesystem::path path_;
    xlsx::Workbook book_;
    bool read_only_;
    std::optional<std::string> password_;
    int update_links_ = 0;
    bool open_ = true;
};

class Workbooks {
public:
    /// Opens a workbook. Fails with AutomationError when the file is missing, locked,
    /// damaged or encrypted.
    /// shown_name, not the application's: the name messages give the workbook, where the
    /// file opened is a private copy of the one the user edits.
    Workbook& Open(const std::filesystem::path& file, const OpenArgs& args = {},
                   const std::optional<std::string>& shown_name = std::nullopt);
    std::size_t Count() const;

private:
    friend class Application;
    explicit Workbooks(Application* app) : app_(app) {}
    Application* app_;
};

/// An instance of the spreadsheet application, owned by one task on one thread: calls from
/// another thread, after Quit, or on a closed workbook fail as the automation interface
/// does. A hidden instance is a plain object; a visible one drives an InstanceWindow.
class Application final {
public:
    explicit Application(std::unique_ptr<InstanceWindow> window = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void Visible(bool visible);
    bool Visible() const;
    void DisplayAlerts(bool on);
    bool DisplayAlerts() const;
    void AskToUpdateLinks(bool on);
    bool AskToUpdateLinks() const;
    void WindowState(int state);
    int WindowState() const;
    class Workbooks& Workbooks();
    /// Waits for every recalculation and query; ours finish inside RefreshAll.
    void CalculateUntilAsyncQueriesDone();
    /// Brings the instance's window to the front.
    void ActiveWindowActivate();
    /// Ends the instance; open workbooks are closed without saving.
    void Quit();

    /// What the spreadsheet application does for links between two workbooks open together
    /// (a reference follows its cell when rows move): every read through a link of a
    /// workbook of this instance passes the check first. None by default.
    void set_link_check(xlsx::LinkCheck check) { link_check_ = std::move(check); }

private:
    friend class Workbook;
    friend class Workbooks;
    friend class Worksheet;
    friend class Range;
    void check() const;
    const xlsx::Workbook* open_copy_of(const xlsx::ExternalLink& link,
                                       const Workbook& asking) const;

    std::unique_ptr<InstanceWindow> window_;
    std::thread::id owner_;
    class Workbooks workbooks_ {
        this
    };
    std::list<std::unique_ptr<Workbook>> open_;
    bool visible_ = false;
    bool display_alerts_ = true;
    bool ask_to_update_links_ = true;
    int window_state_ = xlNormal;
    bool quit_ = false;
    xlsx::LinkCheck link_check_;
};

/// Creates a new, separate instance. excel_error 0 is the normal way, 1 the alternative
/// binding; both give an instance owned by the calling task alone.
std::unique_ptr<Application> create_application(int excel_error);

}  // namespace slik::catalogue

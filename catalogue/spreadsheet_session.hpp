#pragma once

#include "catalogue/excel_application.hpp"
#include "catalogue/workbook_lock.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace slik::catalogue {

/// How a spreadsheet session opens its two workbooks.
struct SessionOpening {
    /// The attachment mode the instance is created with (excel_error).
    int excel_error = 0;
    /// 0: the catalogue's links keep their cached values; 3: they are updated on opening.
    int catalogue_update_links = 0;
    int variables_update_links = 3;
    bool variables_read_only = false;
    std::optional<std::string> password;
    /// The name messages give the catalogue: the file the user edits, where the session
    /// opens a private copy of it.
    std::optional<std::string> catalogue_shown_name;
    /// Holds the workbook task lock of this program directory for the whole session; none
    /// for private copies that no other task touches.
    std::optional<std::filesystem::path> lock_program_dir;
};

/// One hidden instance of the spreadsheet application with the catalogue edit copy and the
/// variables workbook open in it, in that order, so that the variables workbook's links
/// find the catalogue among the open workbooks. Whatever happens, the instance is quit when
/// the session goes: a failure half-way leaves no instance and no workbook open, and nothing
/// is saved that the task did not save itself.
class SpreadsheetSession final {
public:
    using Factory = std::function<std::unique_ptr<Application>(int excel_error)>;

    SpreadsheetSession(const Factory& create_application,
                       const std::filesystem::path& catalogue_file,
                       const std::filesystem::path& variables_file, const SessionOpening& opening);
    ~SpreadsheetSession();
    SpreadsheetSession(const SpreadsheetSession&) = delete;
    SpreadsheetSession& operator=(const SpreadsheetSession&) = delete;

    Application& application() { return *app_; }
    Workbook& catalogue() { return *catalogue_; }
    Workbook& variables() { return *variables_; }

    /// Brings the variables workbook's links up to date and recalculates; `wait_for_queries`
    /// also waits until every asynchronous query is done.
    void refresh_links(bool wait_for_queries);
    /// Saves the variables workbook in place.
    void save_variables();
    /// Saves the variables workbook over itself, taking the other session's changes.
    void save_variables_as_other_session_changes();
    void close_catalogue();
    void close_variables();
    /// Turns the alerts and link questions back on and quits the instance.
    void quit();

private:
    std::optional<WorkbookTaskLock> lock_;
    std::unique_ptr<Application> app_;
    Workbook* catalogue_ = nullptr;
    Workbook* variables_ = nullptr;
    bool quit_ = false;
};

}  // namespace slik::catalogue

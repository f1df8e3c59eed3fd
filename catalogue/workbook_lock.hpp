#pragma once

#include <filesystem>
#include <mutex>

namespace slik::catalogue {

/// Held by every workbook task (refresh, read, save) for its whole run: tasks on the
/// workbooks of one program directory never interleave, whichever thread runs them.
/// Process-wide, one mutex per program directory (compared without regard to case).
/// Not recursive: a task must not start another while it holds the lock.
class WorkbookTaskLock final {
public:
    explicit WorkbookTaskLock(const std::filesystem::path& program_dir);
    WorkbookTaskLock(const WorkbookTaskLock&) = delete;
    WorkbookTaskLock& operator=(const WorkbookTaskLock&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace slik::catalogue

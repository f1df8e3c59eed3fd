#pragma once

// The CLI's folder of its own for the copies of the workbooks, which must not outlive the
// run, not even one ended by Ctrl+C or a kill.

#include <filesystem>

namespace slik::cli {

/// From here on SIGINT, SIGTERM and SIGHUP remove every PrivateFolder that exists at that
/// moment and then end the process as the signal would have. A signal the parent left
/// ignored stays ignored. Call once, from main, before any other thread starts: the signals
/// are blocked in every thread and taken by one thread of their own.
void remove_private_folders_on_signal();

/// A fresh folder below the system's temporary folder, readable by the owner only, removed
/// with everything in it when the object goes. MissingEntryError when none can be made.
class PrivateFolder final {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace slik::cli

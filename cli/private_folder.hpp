#pragma once

// The CLI's folder of its own for the copies of the workbooks, which must not outlive the
// run, not even one ended by Ctrl+C or a kill.

#include <filesystem>
#include <memory>

namespace slik::platform {
class HeldFile;
}

namespace slik::cli {

/// From here on SIGINT, SIGTERM and SIGHUP end every child program first, then remove every
/// PrivateFolder that exists at that moment and the temporaries of every OutputInProgress,
/// and end the process as the signal would have. A signal the parent left ignored stays
/// ignored. Call once, from main, before any other thread starts. It also removes the private
/// folders that killed runs left behind (remove_abandoned_private_folders).
void remove_private_folders_on_signal();

/// Removes the folders of earlier runs below the system's temporary folder that no running
/// program holds any more (a run killed with SIGKILL cannot remove its own), each noted on the
/// diagnostic log. Only folders of this user that no one else may enter are touched.
void remove_abandoned_private_folders();

/// A fresh folder below the system's temporary folder, readable by the owner only, removed
/// with everything in it when the object goes. It holds a file the run keeps open, which
/// tells a later run whether the folder's run still runs. MissingEntryError when none can be
/// made.
class PrivateFolder final {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::unique_ptr<platform::HeldFile> held_;
};

/// While it exists, an interruption also removes the temporaries of `file` that its write
/// leaves behind, so that an interrupted run leaves nothing beside the output.
class OutputInProgress final {
public:
    explicit OutputInProgress(std::filesystem::path file);
    ~OutputInProgress();
    OutputInProgress(const OutputInProgress&) = delete;
    OutputInProgress& operator=(const OutputInProgress&) = delete;

private:
    std::filesystem::path file_;
};

}  // namespace slik::cli

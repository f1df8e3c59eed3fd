#pragma once

// What differs between operating systems, behind one interface: platform_posix.cpp and
// platform_win.cpp hold the two sides, and no system header appears outside them (and lazy/).
// Everything else in the libraries uses std::filesystem or Qt.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slik::platform {

// ---- The program and its process

/// The running program's own file; `argv0` is what main() received, used where the system
/// has no better source.
std::filesystem::path executable_path(const char* argv0);

/// Gives every closed standard stream the null device, so that the next file opened does not
/// take its place. Whether standard output was open before.
bool fill_closed_standard_streams();

/// The standard streams carry the bytes as written: in Windows' text mode every "\n" written
/// became "\r\n" and a Ctrl-Z ended the input. Nothing to change elsewhere.
void binary_standard_streams();

/// The toolkit platform a program without windows draws with: Qt's offscreen platform, or
/// empty where the system's own platform draws without a window (Windows: Qt's offscreen
/// platform has no fonts there).
std::string windowless_toolkit_platform();

/// The file name of the program `name` (slikwijzer-report.exe on Windows).
std::string program_file(std::string_view name);

/// Keeps the allocator from holding one arena of freed memory per thread: large blocks go back
/// to the system and the threads share a few arenas. Nothing where the allocator has no such
/// settings.
void share_allocator_arenas();

/// Declares per-monitor DPI awareness (version 2) before any window exists; nothing on systems
/// without such a setting.
void declare_per_monitor_dpi_awareness();

/// The local time of `seconds` since the epoch (localtime_r, localtime_s).
std::tm local_time(std::time_t seconds);

/// Whether the folder lies where the system keeps installed programs (Program Files and the
/// per-user programs folder on Windows). A program there writes in the user's folder even when
/// it could write beside itself, as an administrator can. Elsewhere an installation is told by
/// its ../share folder instead, and this is false.
bool in_installed_programs_folder(const std::filesystem::path& folder);

/// The program's arguments after its name, in UTF-8: on Windows from the wide command line,
/// since the narrow argv holds the ANSI code page's approximation of a name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// An environment variable's value in UTF-8, nullopt when unset.
std::optional<std::string> utf8_environment(std::string_view name);

// ---- Access checks

/// Whether this process may read the file, as the system's access check says.
bool may_read(const std::filesystem::path& file);

/// Whether opening the existing file for writing would be refused for lack of permission (a
/// read-only file or folder, or a file another program holds).
bool write_refused(const std::filesystem::path& file);

/// Whether this process may run the file as a program.
bool may_execute(const std::filesystem::path& file);

/// The system's text for an error number of the C library.
std::string error_text(int error_number);

// ---- Mapped files

/// A file opened read-only whose bytes can be mapped into memory, shared with every process
/// that maps the same file.
class ReadOnlyFile final {
public:
    /// Never fails; is_open() tells, and why_not() why not.
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool is_open() const { return open_; }
    const std::string& why_not() const { return why_not_; }
    std::uint64_t size() const { return size_; }

    /// Bytes [offset, offset + length), with their pages faulted in at once when `populate`;
    /// the pointer keeps the mapping and points at `offset`. nullptr when the range lies
    /// outside the file or the system refuses the mapping, with the reason in why_not.
    std::shared_ptr<const std::byte> map(std::uint64_t offset, std::size_t length, bool populate,
                                         std::string& why_not) const;

private:
    bool open_ = false;
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::string why_not_;
};

// ---- Shared libraries

/// Opens the shared library `name` with every symbol bound now. nullptr with the loader's
/// reason in why_not when it cannot.
void* open_library(const std::string& name, std::string& why_not);

/// The address of `symbol` in a library open_library opened; nullptr with the reason.
void* library_symbol(void* library, const char* symbol, std::string& why_not);

/// The definition of `symbol` that the one in this program replaces (the runtime's own), or
/// nullptr where the system cannot tell.
void* replaced_symbol(const char* symbol);

// ---- Sockets, as the transfer library opens and closes them

/// A socket of the given family, type and protocol, or -1.
std::intptr_t open_socket(int family, int type, int protocol);
/// Ends both directions of a socket at once, so that a transfer blocked on it returns.
void shut_socket(std::intptr_t socket);
/// 0 on success.
int close_socket(std::intptr_t socket);

// ---- Child processes and signals

/// Runs `program` with `arguments` (after the program's own name) and the standard streams
/// and environment of this process, and waits for it. The child does not outlive this
/// process: it is ended when this process is killed, and a termination signal this process
/// takes (on_termination_signal) is passed on to it first. Its exit status, 128 + the signal
/// that ended it; nothing with the reason in why_not when it cannot be started or waited for.
std::optional<int> run_child(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments, std::string& why_not);

/// From here on an interruption (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl+C, Ctrl+Break and
/// closing the console) first passes the signal on to every child of run_child and waits for
/// them, then calls `clean_up` on a thread of its own and ends the process as the signal would
/// have. A signal the parent left ignored stays ignored. Call once, from main, before any other
/// thread starts.
void on_termination_signal(std::function<void()> clean_up);

// ---- Private folders and held files

/// The user's folder for temporary files; empty when the system names none.
std::filesystem::path temporary_folder();

enum class FolderMade { made, exists, failed };

/// Creates the folder readable and writable by the owner only. `exists` when the name is
/// taken; `failed` with the reason in why_not for anything else.
FolderMade make_private_folder(const std::filesystem::path& folder, std::string& why_not);

/// Whether the folder belongs to this user and lets no one else in: the test before
/// removing a folder of the shared temporary folder that this program did not make this run.
bool is_own_private_folder(const std::filesystem::path& folder);

/// A file created and held open by this process until the object goes; another process (or
/// this one) tells by file_is_held whether its holder still runs. The file is not removed.
class HeldFile final {
public:
    /// nullopt with the reason when the file cannot be created or held.
    static std::unique_ptr<HeldFile> create(const std::filesystem::path& file,
                                            std::string& why_not);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    explicit HeldFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

/// Whether a process still holds the existing file (HeldFile, or an atomic write's
/// temporary); false when the file is missing or no one holds it.
bool file_is_held(const std::filesystem::path& file);

// ---- The atomic write

/// The longest file name, in bytes of its UTF-8 form, that the folder's file system takes.
std::size_t longest_file_name(const std::filesystem::path& folder);

/// Writes bytes to the new temporary `temporary` in the folder of `file`, commits them to
/// disk and renames the temporary over `file` (a regular file or absent: the caller checked),
/// holding the temporary until then so that file_is_held tells a running write from a killed
/// one. The temporary has the permissions of the file it replaces from its first byte (a new
/// file gets 0666 less the umask); the old file stays intact on failure and the temporary is
/// removed. `exists` when the temporary's name is taken (the caller picks another);
/// `failed` with what failed (in Dutch) and the system's reason in why_not.
enum class WriteOutcome { written, exists, failed };
WriteOutcome write_through_temporary(const std::filesystem::path& file,
                                     const std::filesystem::path& temporary, std::string_view bytes,
                                     std::string& why_not);

/// Removes the file unless a process holds it; whether it was removed.
bool remove_unless_held(const std::filesystem::path& file);

}  // namespace slik::platform

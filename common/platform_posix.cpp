// The POSIX side of platform.hpp (Linux first; what Linux alone has is marked).
#include "common/platform.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <malloc.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace slik::platform {

namespace fs = std::filesystem;

// ---- The program and its process

fs::path executable_path(const char* argv0) {
    std::error_code ec;
#ifdef __linux__
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
#endif
    return fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
}

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

bool fill_closed_standard_streams() {
    const bool stdout_open = is_open(STDOUT_FILENO);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!is_open(fd)) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    return stdout_open;
}

void binary_standard_streams() {}

std::string program_file(std::string_view name) { return std::string(name); }

std::string windowless_toolkit_platform() { return "offscreen"; }

void share_allocator_arenas() {
#ifdef __linux__
    // Each glibc arena keeps what was freed in it, and with the threshold moving up as blocks
    // are freed it would keep such blocks too, so the peak would grow with the threads.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 8);
#endif
}

void declare_per_monitor_dpi_awareness() {}

std::tm local_time(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

bool in_installed_programs_folder(const fs::path&) { return false; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::optional<std::string> utf8_environment(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
}

// ---- Access checks

bool may_read(const fs::path& file) { return ::access(file.c_str(), R_OK) == 0; }

bool write_refused(const fs::path& file) {
    return ::access(file.c_str(), W_OK) != 0 && errno == EACCES;
}

bool may_execute(const fs::path& file) { return ::access(file.c_str(), X_OK) == 0; }

std::string error_text(int error_number) { return std::strerror(error_number); }

// ---- Mapped files

ReadOnlyFile::ReadOnlyFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why_not_ = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return;
    }
    handle_ = fd;
    open_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (open_) ::close(static_cast<int>(handle_));
}

std::shared_ptr<const std::byte> ReadOnlyFile::map(std::uint64_t offset, std::size_t length,
                                                   bool populate, std::string& why_not) const {
    if (!open_ || length == 0 || offset > size_ || size_ - offset < length) {
        why_not = "the range lies outside the file";
        return nullptr;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::size_t mapped = static_cast<std::size_t>(offset - start) + length;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    if (populate) flags |= MAP_POPULATE;
#else
    (void)populate;
#endif
    void* base = ::mmap(nullptr, mapped, PROT_READ, flags, static_cast<int>(handle_),
                        static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        why_not = std::string("the mapping is refused: ") + std::strerror(errno);
        return nullptr;
    }
    const std::shared_ptr<const void> mapping(
        base, [mapped](const void* p) { ::munmap(const_cast<void*>(p), mapped); });
    return {mapping, static_cast<const std::byte*>(base) + (offset - start)};
}

// ---- Shared libraries

namespace {

// Read at once: making an exception may call the loader itself (the throw recorder looks the
// runtime's functions up on the first throw), which clears the reason.
std::string loader_reason() {
    const char* reason = dlerror();
    return reason != nullptr ? std::string(reason) : std::string("geen reden opgegeven");
}

}  // namespace

void* open_library(const std::string& name, std::string& why_not) {
    // Every symbol bound now, so that a library that does not fit fails here with a message
    // rather than at some later call with the loader ending the process.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) why_not = loader_reason();
    return library;
}

void* library_symbol(void* library, const char* symbol, std::string& why_not) {
    dlerror();  // a null symbol is told from an error only by the error state
    void* address = dlsym(library, symbol);
    if (address == nullptr) why_not = loader_reason();
    return address;
}

void* replaced_symbol(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

// ---- Sockets

std::intptr_t open_socket(int family, int type, int protocol) {
    return ::socket(family, type, protocol);
}

void shut_socket(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

int close_socket(std::intptr_t socket) { return ::close(static_cast<int>(socket)); }

// ---- Child processes and signals

namespace {

struct Children {
    std::mutex mutex;
    std::vector<pid_t> running;
    // Set once the process is ending by a signal: a child started after that is ended at once.
    int ending_signal = 0;
};

// Never destroyed: the signal thread may still use it while the process exits.
Children& children() {
    static Children* c = new Children;
    return *c;
}

int shell_status(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return 128;
}

// Passes the signal on and waits for every child to end; one that has not ended after a few
// seconds is killed, so the process never hangs on its way out.
void end_children(int sig) {
    std::vector<pid_t> running;
    {
        std::lock_guard lock(children().mutex);
        children().ending_signal = sig;
        running = children().running;
    }
    for (const pid_t child : running) ::kill(child, sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (const pid_t child : running) {
        // The child is reaped by its own run_child; here only whether it still exists counts.
        while (::kill(child, 0) == 0) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                info.si_pid == child)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

std::optional<int> run_child(const fs::path& program, const std::vector<std::string>& arguments,
                             std::string& why_not) {
    std::vector<std::string> copies;
    copies.push_back(program.string());
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t child = 0;
    {
        std::lock_guard lock(children().mutex);
        if (children().ending_signal != 0) {
            why_not = "het programma wordt afgebroken";
            return std::nullopt;
        }
        // fork rather than posix_spawn: the child asks to be killed with its parent before it
        // runs the program, which only the child itself can. Between fork and exec only
        // async-signal-safe calls.
        child = ::fork();
        if (child == 0) {
#ifdef __linux__
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(128 + SIGKILL);
#else
            (void)parent;
#endif
            // The parent blocks the termination signals for its signal thread; the child
            // takes them as a program normally does.
            sigset_t none;
            sigemptyset(&none);
            ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        if (child < 0) {
            why_not = std::strerror(errno);
            return std::nullopt;
        }
        children().running.push_back(child);
    }
    int wstatus = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &wstatus, 0)) < 0 && errno == EINTR) {
    }
    const int wait_error = errno;
    bool ending = false;
    {
        std::lock_guard lock(children().mutex);
        auto& running = children().running;
        running.erase(std::remove(running.begin(), running.end(), child), running.end());
        ending = children().ending_signal != 0;
    }
    // The child was ended by this process's signal thread, which ends this process as the
    // signal would have once it has cleaned up: returning would end it with a status instead.
    while (ending) std::this_thread::sleep_for(std::chrono::hours(1));
    if (waited < 0) {
        why_not = std::strerror(wait_error);
        return std::nullopt;
    }
    return shell_status(wstatus);
}

void on_termination_signal(std::function<void()> clean_up) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&signals, sig);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, clean_up = std::move(clean_up)] {
        int sig = 0;
        while (sigwait(&signals, &sig) != 0) {
        }
        end_children(sig);
        if (clean_up) clean_up();
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        std::_Exit(128 + sig);
    }).detach();
}

// ---- Private folders and held files

fs::path temporary_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    return ec ? fs::path() : folder;
}

FolderMade make_private_folder(const fs::path& folder, std::string& why_not) {
    if (::mkdir(folder.c_str(), 0700) == 0) return FolderMade::made;
    if (errno == EEXIST) return FolderMade::exists;
    why_not = std::strerror(errno);
    return FolderMade::failed;
}

bool is_own_private_folder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::unique_ptr<HeldFile> HeldFile::create(const fs::path& file, std::string& why_not) {
    const int fd =
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        why_not = std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why_not = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(fd));
}

HeldFile::~HeldFile() { ::close(static_cast<int>(handle_)); }

// A holder keeps an exclusive lock on the file while it runs; the lock goes with the process.
bool file_is_held(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool remove_unless_held(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // Removed while locked, so that a writer that just made it finds it gone and makes another.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

// ---- The atomic write

std::size_t longest_file_name(const fs::path& folder) {
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

WriteOutcome write_through_temporary(const fs::path& file, const fs::path& temporary,
                                     std::string_view bytes, std::string& why_not) {
    // Created with the permissions of the file it replaces, as the spreadsheet application
    // keeps them: a private target never has a readable copy beside it.
    struct stat old_stat {};
    const bool replaces = ::stat(file.c_str(), &old_stat) == 0;
    const mode_t mode = replaces ? (old_stat.st_mode & 07777) : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return WriteOutcome::exists;
        why_not = "het tijdelijke bestand " + temporary.string() +
                  " kan niet gemaakt worden: " + std::strerror(errno);
        return WriteOutcome::failed;
    }
    // err is the errno of the failed call, taken before close() or unlink() can change it.
    auto fail = [&](const char* what, int err) {
        ::unlink(temporary.c_str());
        ::close(fd);
        why_not = std::string(what) + ": " + std::strerror(err);
        return WriteOutcome::failed;
    };
    if (::flock(fd, LOCK_EX) != 0) return fail("vergrendelen", errno);
    // Between creating the temporary and locking it, a clean-up of killed writes (another
    // thread's or process's) can take it for one and remove it: then another name is tried.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return fail("vergrendelen", errno);
    if (::stat(temporary.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        ::close(fd);
        return WriteOutcome::exists;
    }
    // The umask may have taken bits the target has; the mode only ever narrows above.
    if (replaces && ::fchmod(fd, mode) != 0) return fail("rechten zetten", errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("schrijven", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("naar schijf schrijven", errno);
    // Renamed while still locked, so that no one takes it for a killed write's; its bytes are
    // on disk already, so closing it cannot lose them.
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("hernoemen", errno);
    ::close(fd);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return WriteOutcome::written;
}

}  // namespace slik::platform

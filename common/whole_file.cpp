#include "common/whole_file.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace slik {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// On Windows the atomic write is in platform.cpp.
#ifndef _WIN32
namespace {

// The target name of a temporary ".NAME.N.tmp", or nothing for any other name.
std::optional<std::string> temporary_of(const std::string& name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 1 + 2 + suffix.size() || name.front() != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string inner = name.substr(1, name.size() - 1 - suffix.size());
    const auto dot = inner.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == inner.size()) return std::nullopt;
    for (std::size_t i = dot + 1; i < inner.size(); ++i)
        if (inner[i] < '0' || inner[i] > '9') return std::nullopt;
    return inner.substr(0, dot);
}

// A save holds an exclusive lock on its temporary until it is renamed; the lock goes with the
// process, so a temporary nobody holds belongs to a save that was killed.
void remove_stale(const std::filesystem::path& folder, const std::optional<std::string>& of) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto target = temporary_of(name);
        if (!target || (of && *target != *of)) continue;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != std::filesystem::file_type::regular) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(it->path().c_str()) == 0)
                diagnostic_log().info("removed {}, left behind by an interrupted save",
                                      it->path().string());
            else
                diagnostic_log().warn("cannot remove {}, left behind by an interrupted save: {}",
                                      it->path().string(), std::strerror(errno));
        }
        ::close(fd);
    }
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& folder) {
    remove_stale(folder, std::nullopt);
}

void write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    remove_stale(folder, file.filename().string());
    std::random_device rd;
    std::filesystem::path temp;
    // err is the errno of the failed call, taken before close() or unlink() can change it.
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        throw MissingEntryError("cannot save " + file.string() + ": " + what + ": " +
                                std::strerror(err));
    };
    // Created with the permissions of the file it replaces, as the spreadsheet application
    // keeps them: a private target never has a readable copy beside it.
    struct stat old_stat;
    const bool replaces = ::stat(file.c_str(), &old_stat) == 0;
    const mode_t mode = replaces ? (old_stat.st_mode & 07777) : 0666;
    int fd = -1;
    auto fail_open = [&](const std::string& what, int err) {
        ::close(fd);
        fail(what, err);
    };
    // Between creating the temporary and locking it, a clean-up of killed saves (another
    // thread's or process's) can take it for one and remove it: then a new one is made.
    for (int attempt = 0;; ++attempt) {
        temp = folder / ("." + file.filename().string() + "." + std::to_string(rd()) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            const int err = errno;
            throw MissingEntryError("cannot save " + file.string() + ": " + std::strerror(err));
        }
        if (::flock(fd, LOCK_EX) != 0) fail_open("lock", errno);
        struct stat held, named;
        if (::fstat(fd, &held) != 0) fail_open("lock", errno);
        if (::stat(temp.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            break;
        ::close(fd);
        if (attempt == 10) {
            fd = -1;
            throw MissingEntryError("cannot save " + file.string() +
                                    ": its temporary was removed each time it was made");
        }
    }
    // The umask may have taken bits the target has; the mode only ever narrows above.
    if (replaces && ::fchmod(fd, mode) != 0) fail_open("permissions", errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_open("write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail_open("flush", errno);
    // Renamed while still locked, so that no one takes it for a killed save's; its bytes are
    // flushed already, so closing it cannot lose them.
    if (::rename(temp.c_str(), file.c_str()) != 0) fail_open("rename", errno);
    ::close(fd);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#else

// A save holds its temporary open until it is renamed, and Windows refuses to delete an open
// file: what can be removed belongs to a save that was killed.
void remove_stale_temporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 7 || name.front() != '.' || !name.ends_with(".tmp")) continue;
        std::error_code remove_ec;
        if (std::filesystem::remove(it->path(), remove_ec))
            diagnostic_log().info("removed {}, left behind by an interrupted save",
                                  it->path().string());
    }
}

#endif

}  // namespace slik

#include "common/whole_file.hpp"

#include "common/errors.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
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
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::random_device rd;
    const std::filesystem::path temp =
        folder / ("." + file.filename().string() + "." + std::to_string(rd()) + ".tmp");
    // err is the errno of the failed call, taken before close() or unlink() can change it.
    auto fail = [&](const std::string& what, int err) {
        ::unlink(temp.c_str());
        throw MissingEntryError("cannot save " + file.string() + ": " + what + ": " +
                                std::strerror(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        throw MissingEntryError("cannot save " + file.string() + ": " + std::strerror(err));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail("write", err);
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the file we replace, as the spreadsheet application does.
    struct stat old_stat;
    if (::stat(file.c_str(), &old_stat) == 0) ::fchmod(fd, old_stat.st_mode & 07777);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("flush", err);
    }
    if (::close(fd) != 0) fail("close", errno);
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("rename", errno);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

}  // namespace slik

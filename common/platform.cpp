/*
 * Holds the Windows and POSIX versions of the same few calls, chosen when compiling. The Windows
 * build also gets write_file_atomically here, which writes a temporary file and moves it over the
 * target, so a failure before the move leaves the old contents in place.
 */
#include "common/platform.hpp"

#include "common/errors.hpp"
#include "common/whole_file.hpp"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <random>
#include <string>
#else
#include <unistd.h>
#endif

namespace slik::platform {

namespace fs = std::filesystem;

fs::path executable_path(const char* argv0) {
    std::error_code ec;
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length of 0 means failure, and one equal to the buffer size means the path was cut off;
    // both fall through to argv0.
    if (length > 0 && length < buffer.size()) return fs::path(buffer.substr(0, length));
#elif defined(__linux__)
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
#endif
    // A relative argv0 is resolved against the current folder, so call this before the program
    // changes it.
    return fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
}

#ifdef _WIN32

bool may_read(const fs::path& file) { return _waccess(file.c_str(), 4) == 0; }

bool write_refused(const fs::path& file) {
    return _waccess(file.c_str(), 2) != 0 && errno == EACCES;
}

#else

bool may_read(const fs::path& file) { return ::access(file.c_str(), R_OK) == 0; }

// A missing file fails with another errno (ENOENT) and so does not count as refused.
bool write_refused(const fs::path& file) {
    return ::access(file.c_str(), W_OK) != 0 && errno == EACCES;
}

#endif

}  // namespace slik::platform

#ifdef _WIN32

namespace slik {

// The POSIX version lies in whole_file.cpp. Here the file is written beside its target,
// committed to disk, and moved over the target in one step (MoveFileEx replaces it).
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    namespace fs = std::filesystem;
    // The temporary file goes in the target's own folder, because a move within one volume needs
    // no copying.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::random_device rd;
    const fs::path temp =
        folder / ("." + file.filename().string() + "." + std::to_string(rd()) + ".tmp");
    auto fail = [&](const std::string& what) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw MissingEntryError("cannot save " + file.string() + ": " + what);
    };
    // "x" refuses an existing file. That failure does not go through fail(), which would delete a
    // file that this call did not make.
    FILE* out = _wfopen(temp.c_str(), L"wbx");
    if (!out)
        throw MissingEntryError("cannot save " + file.string() + ": cannot create " +
                                temp.string());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                         std::fflush(out) == 0 && _commit(_fileno(out)) == 0;
    // fclose comes first in the condition so that the file is closed even after a failed write;
    // Windows does not normally delete or move an open file.
    if (std::fclose(out) != 0 || !written) fail("write");
    std::error_code ec;
    const auto old = fs::status(file, ec);
    if (!ec && fs::exists(old)) fs::permissions(temp, old.permissions(), ec);
    if (!MoveFileExW(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("rename");
}

}  // namespace slik

#endif

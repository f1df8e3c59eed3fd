#include "scoring/mapped_file.hpp"

#include "scoring/value_checksum.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace slik::scoring {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        why_not_ = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::span<const std::byte> ReadOnlyFile::map(std::uint64_t offset, std::size_t length,
                                             std::shared_ptr<const void>& keeper,
                                             std::string& why_not, bool populate) const {
    if (length == 0 || offset > size_ || size_ - offset < length) {
        why_not = "the range lies outside the file";
        return {};
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::size_t mapped = static_cast<std::size_t>(offset - start) + length;
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd_,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        why_not = std::string("the mapping is refused: ") + std::strerror(errno);
        return {};
    }
    keeper = std::shared_ptr<const void>(
        base, [mapped](const void* p) { ::munmap(const_cast<void*>(p), mapped); });
    return {static_cast<const std::byte*>(base) + (offset - start), length};
}

std::optional<std::uint64_t> ReadOnlyFile::checksum(std::string& why_not) const {
    constexpr std::size_t window = std::size_t{4} << 20;
    ValueChecksum checksum;
    for (std::uint64_t at = 0; at < size_; at += window) {
        std::shared_ptr<const void> keeper;
        const auto bytes =
            map(at, static_cast<std::size_t>(std::min<std::uint64_t>(window, size_ - at)), keeper,
                why_not);
        if (bytes.empty()) return std::nullopt;
        checksum.update(bytes);
    }
    return checksum.digest();
}

}  // namespace slik::scoring

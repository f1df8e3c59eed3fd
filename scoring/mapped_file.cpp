/*
 * Maps ranges of a read-only file for callers and hashes the whole file through a series of
 * short-lived mappings made with the same call.
 */
#include "scoring/mapped_file.hpp"

#include "scoring/value_checksum.hpp"

#include <algorithm>

namespace slik::scoring {

std::span<const std::byte> ReadOnlyFile::map(std::uint64_t offset, std::size_t length,
                                             std::shared_ptr<const void>& keeper,
                                             std::string& why_not, bool populate) const {
    auto bytes = file_.map(offset, length, populate, why_not);
    if (!bytes) return {};
    // Taken before the move, which leaves bytes null.
    const std::byte* first = bytes.get();
    keeper = std::move(bytes);
    return {first, length};
}

std::optional<std::uint64_t> ReadOnlyFile::checksum(std::string& why_not) const {
    constexpr std::size_t window = std::size_t{4} << 20;
    ValueChecksum checksum;
    // The keeper dies with each pass, so one window is held at a time: 10 MiB go through as 4, 4
    // and 2.
    for (std::uint64_t at = 0; at < size(); at += window) {
        std::shared_ptr<const void> keeper;
        const auto bytes =
            map(at, static_cast<std::size_t>(std::min<std::uint64_t>(window, size() - at)), keeper,
                why_not);
        if (bytes.empty()) return std::nullopt;
        checksum.update(bytes);
    }
    return checksum.digest();
}

}  // namespace slik::scoring

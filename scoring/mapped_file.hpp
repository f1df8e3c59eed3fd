#pragma once

// A file opened read-only whose bytes are mapped into memory, shared with every process that
// maps the same file.

#include "common/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace slik::scoring {

class ReadOnlyFile final {
public:
    /// Never fails; is_open() tells, and why_not() why not.
    explicit ReadOnlyFile(const std::filesystem::path& path) : file_(path) {}
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool is_open() const { return file_.is_open(); }
    const std::string& why_not() const { return file_.why_not(); }
    std::uint64_t size() const { return file_.size(); }

    /// Bytes [offset, offset + length), with their pages faulted in at once unless several
    /// threads are to fault them in as they read; the pointer keeps the mapping. Empty when the
    /// system refuses it, with the reason in why_not.
    std::span<const std::byte> map(std::uint64_t offset, std::size_t length,
                                   std::shared_ptr<const void>& keeper, std::string& why_not,
                                   bool populate = true) const;

    /// The XXH3_64 of the whole file, read through mappings of a few MiB at a time so that the
    /// file never stays resident for it. Nothing when a mapping is refused (why_not).
    std::optional<std::uint64_t> checksum(std::string& why_not) const;

private:
    platform::ReadOnlyFile file_;
};

}  // namespace slik::scoring

#pragma once

// The OLE compound file (structured storage) an encrypted workbook is wrapped in. One
// implementation per system: libgsf where there is one, the system's structured storage
// (ole32) on Windows.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::xlsx::compound {

/// A stream of the file, or a storage when it has children.
struct Entry {
    std::string name;
    std::string data;
    std::vector<Entry> children;
};

/// A compound file read from memory; `bytes` must outlive it.
class Reader {
public:
    /// Throws FormatError when `bytes` is not a readable compound file.
    explicit Reader(std::string_view bytes);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// The top-level stream `name`, nullopt when there is none. Throws FormatError when it
    /// is larger than `max_bytes` or cut off.
    std::optional<std::string> stream(const char* name, std::size_t max_bytes) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The compound file holding `entries`. Throws FormatError when it cannot be written.
std::string write(const std::vector<Entry>& entries);

}  // namespace slik::xlsx::compound

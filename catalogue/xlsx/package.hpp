#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace slik::xlsx {

/// Limits that keep a hostile package from exhausting memory or time.
struct PackageLimits {
    std::size_t max_file_bytes = 64u << 20;
    std::size_t max_part_bytes = 64u << 20;
    std::size_t max_total_bytes = 256u << 20;
    std::size_t max_parts = 10000;
    /// Uncompressed over compressed size, checked once a part passes 1 MiB.
    std::size_t max_ratio = 200;
    /// Password hash iterations of an encrypted package; ECMA-376 allows no more.
    std::uint32_t max_spin_count = 10'000'000;
};

/// One entry of the zip container, its name and uncompressed content.
struct Part {
    std::string name;
    std::string data;
};

/// The zip container of an Office Open XML document, held whole in memory in its original
/// entry order so that a save carries every part it did not change over unchanged.
class Package {
public:
    /// Reads a package; FormatError for anything that is not a sound zip within the limits,
    /// EncryptedError for an encrypted document or encrypted zip entries.
    static Package read(std::string_view bytes, const PackageLimits& limits = {});
    static Package read_file(const std::filesystem::path& file, const PackageLimits& limits = {});

    /// The part's content, or nullptr. Names compare without regard to case, as in OPC.
    const std::string* find(std::string_view name) const;
    /// Replaces or appends a part.
    void put(std::string_view name, std::string data);
    const std::vector<Part>& parts() const { return parts_; }

    /// The zip bytes.
    std::string serialize() const;
    /// Writes a temporary file in the target's folder, flushes it and renames it over the
    /// target; the old file stays intact when anything fails.
    void save_atomically(const std::filesystem::path& file) const;

private:
    std::vector<Part> parts_;
    /// Positions in parts_ by ascii_lower(name): a package may hold thousands of parts.
    std::unordered_map<std::string, std::size_t> index_;
};

/// slik::write_file_atomically, failing with the engine's FormatError.
void write_file_atomically(const std::filesystem::path& file, const std::string& bytes);

/// True for an OLE compound file, the wrapper of an encrypted Office document.
bool is_compound_file(std::string_view bytes);

}  // namespace slik::xlsx

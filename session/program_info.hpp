#pragma once

// What identifies the program and the catalogue an assessment was made with.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::session {

/// The program's version, from the project version of the build.
std::string_view program_version();

/// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits; nothing when the file
/// cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);
/// The same of bytes in memory.
std::string sha256_of(std::string_view bytes);

/// The fingerprint of one workbook the assessment read.
struct WorkbookFingerprint {
    /// The file name as the program names it.
    std::string file;
    /// Nothing when the file is missing from the program directory or unreadable.
    std::optional<std::string> sha256;
    bool operator==(const WorkbookFingerprint&) const = default;
};

/// The catalogue working copy and the variables workbook of a program directory, in this
/// order: the two files whose values the parameter matrix comes from.
std::vector<WorkbookFingerprint> workbook_fingerprints(const std::filesystem::path& program_dir);

}  // namespace slik::session

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slik {

/// The path a UTF-8 text names. On Windows the narrow constructor of std::filesystem::path
/// reads the ANSI code page, which cannot hold "Bagger één" in every locale; this reads UTF-8
/// on every system.
std::filesystem::path path_from_utf8(std::string_view text);

/// The path as UTF-8 text, for messages, logs and files: on Windows path::string() converts to
/// the ANSI code page and fails on a name it cannot hold.
std::string utf8_of(const std::filesystem::path& path);

/// The text with its ASCII letters in lower case; other bytes, UTF-8 included, unchanged.
std::string ascii_lower(std::string_view text);

/// Whether two texts are equal when ASCII letters are compared without regard to case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

/// A regular file in `folder` whose name equals `name` without regard to case, as the
/// spreadsheet application and the program directory's readers match names: the exact name
/// first. Nothing when there is none or the folder cannot be read.
std::optional<std::filesystem::path> find_file_ignoring_case(const std::filesystem::path& folder,
                                                             std::string_view name);

}  // namespace slik

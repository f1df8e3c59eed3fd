#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slik {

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

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slik {

/// The bytes of a file, read whole; nothing when it cannot be opened or the read fails.
/// Callers name the file in their own error.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

/// Writes bytes to a temporary file in the target's folder, flushes it and renames it over
/// the target (keeping the target's permissions); the old file stays intact on failure and
/// no temporary file remains. MissingEntryError naming the file when a step fails.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace slik

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace slik {

/// The bytes of a file, read whole; nothing when it cannot be opened or the read fails.
/// Callers name the file in their own error.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace slik

#pragma once

#include <filesystem>
#include <string_view>

namespace slik::datagen {

/// Writes a whole file under a temporary name beside it and renames it into place, so a
/// failed run never leaves a half-written output.
void write_text_file(const std::filesystem::path& file, std::string_view content);

}  // namespace slik::datagen

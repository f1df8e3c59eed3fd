/*
 * Writes output text files, creating missing parent directories first so the folder need not
 * exist.
 */
#include "datagen/output_file.hpp"

#include "common/whole_file.hpp"

namespace slik::datagen {

void write_text_file(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    write_file_atomically(file, content);
}

}  // namespace slik::datagen

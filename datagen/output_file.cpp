#include "datagen/output_file.hpp"

#include "common/errors.hpp"

#include <fstream>
#include <string>

namespace slik::datagen {

void write_text_file(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw MissingEntryError("cannot write " + file.string());
        }
    }
    std::filesystem::rename(temporary, file);
}

}  // namespace slik::datagen

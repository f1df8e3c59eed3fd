// slik_datagen_workbooks: the catalogue and the variables workbook.

#include "datagen/catalogue_source.hpp"
#include "datagen/workbook_writer.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>

// Returns 2 for a wrong argument count, 1 for an exception and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR PROGRAM_DIR\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path data = argv[1], out = argv[2];
        const auto catalogue = slik::datagen::load_catalogue(data / "catalogue.json");
        // Made after loading, so a faulty catalogue leaves no new folder behind.
        std::filesystem::create_directories(out);
        slik::datagen::write_catalogue_workbook(catalogue, out / "Catalogus_outline.xlsx");
        // Built from the loaded catalogue, not from the file just saved; if this fails, that file
        // stays.
        slik::datagen::write_variables_workbook(catalogue,
                                                out / "Invul_tabel_bdvariabelen_V9.xlsx");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slik_datagen_workbooks: %s\n", e.what());
        return 1;
    }
    return 0;
}

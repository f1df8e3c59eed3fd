// slik_datagen_tables: the reference tables file, the chain template table, the ranges of
// the catalogue values and the domains of the parameters.

#include "scoring/benchmark_loading.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/catalogue_ranges.hpp"
#include "catalogue/reference_tables.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"
#include "datagen/output_file.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

// Exit status is 2 for a wrong argument count, 1 for an exception, whose text goes to stderr, and
// 0 once the four files are written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path data = argv[1], out = argv[2];
        // Both sources are loaded and checked before the first write, so bad input leaves the
        // output directory untouched.
        const auto catalogue = slik::datagen::load_catalogue(data / "catalogue.json");
        const auto chains = slik::datagen::load_chains(data / "chains.json");
        // The four file names are built from this one version, which keeps the files of a run
        // together as a set.
        const std::string_view version = slik::scoring::data_version_date;
        // The files are written one after another, so an error in a later one leaves the earlier
        // ones already replaced.
        slik::datagen::write_text_file(out / slik::catalogue::reference_tables_file_name(version),
                                       slik::datagen::reference_tables(catalogue).dump() + "\n");
        slik::datagen::write_text_file(out / slik::assessment::chain_template_file_name(version),
                                       slik::datagen::chain_table_json(chains).dump() + "\n");
        slik::datagen::write_text_file(
            out / slik::assessment::catalogue_ranges_file_name(version),
            slik::datagen::catalogue_ranges_table(catalogue).dump() + "\n");
        slik::datagen::write_text_file(
            out / slik::assessment::catalogue_domains_file_name(version),
            slik::datagen::catalogue_domains_table(catalogue).dump() + "\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slik_datagen_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}

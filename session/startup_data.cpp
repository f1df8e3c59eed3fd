/*
 * Loads everything a start needs into one StartupData; the two shorter overloads end in the first.
 * Tables and benchmark are held through shared pointers to const, so copies of the value share one
 * loaded set. No exception is caught, so a caller gets a complete value or none.
 */
#include "session/startup_data.hpp"

namespace slik::session {

namespace fs = std::filesystem;

StartupData load_startup_data(const ProgramPaths& paths, Settings settings,
                              const StartupOptions& options) {
    const fs::path& program_dir = paths.data_dir;
    StartupData data;
    // Must precede the benchmark load, since benchmark_dir() builds its path from data.paths.
    data.paths = paths;
    data.settings = std::move(settings);
    // The reference file is read first, as the start-up sequence opens it before anything else.
    data.catalogus_matrix = std::make_shared<const catalogue::ReferenceTable>(
        catalogue::load_catalogus_matrix(scoring::benchmark_folder_file(
            program_dir, catalogue::reference_tables_file_name(data.version_date))));
    data.chain_table = std::make_shared<const assessment::ChainTemplateTable>(
        assessment::load_chain_template_table(
            assessment::chain_template_path(program_dir, data.version_date)));
    data.catalogue_ranges = std::make_shared<const assessment::CatalogueRanges>(
        assessment::load_catalogue_ranges_and_domains(program_dir, data.version_date));
    data.emission_sed = options.emission_sed;
    // Set from the same option as the benchmark below, so the recorded switch value and the loaded
    // variant agree.
    data.prev_check_state = options.emission_sed ? 1 : 0;
    // The last argument is the reverse of the switch: without sediment emissions the call passes
    // false, true.
    data.benchmark = std::make_shared<const scoring::Benchmark>(scoring::load_benchmark(
        data.benchmark_dir(), data.version_date, options.emission_sed, !options.emission_sed));
    return data;
}

StartupData load_startup_data(const fs::path& program_dir, Settings settings,
                              const StartupOptions& options) {
    return load_startup_data(ProgramPaths::in_place(program_dir), std::move(settings), options);
}

StartupData load_startup_data(const fs::path& program_dir) {
    return load_startup_data(program_dir, load_settings(program_dir));
}

}  // namespace slik::session

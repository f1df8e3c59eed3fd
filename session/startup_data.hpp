#pragma once

// What start-up loads, as one value: the screens, the CLI and every test or benchmark world
// start from it.

#include "scoring/benchmark_loading.hpp"
#include "assessment/application_chains.hpp"
#include "assessment/catalogue_ranges.hpp"
#include "catalogue/reference_tables.hpp"
#include "common/program_paths.hpp"
#include "common/settings.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace slik::session {

/// The start-up data of a program directory, and the benchmark state the refresh changes
/// when the sediment switch changed.
struct StartupData {
    /// Where the shipped data are read and the program's own files written.
    ProgramPaths paths;
    Settings settings;
    std::string version_date{scoring::data_version_date};
    /// The benchmark folder, relative to the data folder.
    std::filesystem::path benchmark_folder{scoring::benchmark_folder};
    /// The reference parameter table, element 0 of the reference tables file.
    std::shared_ptr<const catalogue::ReferenceTable> catalogus_matrix;
    std::shared_ptr<const assessment::ChainTemplateTable> chain_table;
    /// The low, central and high estimate of the catalogue values the chains use.
    std::shared_ptr<const assessment::CatalogueRanges> catalogue_ranges;
    /// Whether emissions from the sediment itself are included, in the loaded benchmark and
    /// in the chain evaluation.
    bool emission_sed = true;
    /// The sediment switch value the loaded benchmark was made for.
    int prev_check_state = 1;
    /// data_benchmark and df_all_sum; replaced whole by the refresh. Shared, so that a
    /// stability run on another thread keeps the set it samples against.
    std::shared_ptr<const scoring::Benchmark> benchmark;

    std::filesystem::path benchmark_dir() const { return paths.data_dir / benchmark_folder; }
};

struct StartupOptions {
    /// false: the variant without sediment emissions, in single precision, as a refresh
    /// after the switch was turned off loads it.
    bool emission_sed = true;
};

/// Loads the reference tables, the chain template table, the ranges of the catalogue values
/// and the benchmark of the data folder, with the settings read already. MissingEntryError
/// naming the file that is missing or unreadable (and for the ranges the row).
StartupData load_startup_data(const ProgramPaths& paths, Settings settings,
                              const StartupOptions& options = {});
/// The same for a program directory that holds everything (ProgramPaths::in_place).
StartupData load_startup_data(const std::filesystem::path& program_dir, Settings settings,
                              const StartupOptions& options = {});
/// The same, reading the settings from the program directory first.
StartupData load_startup_data(const std::filesystem::path& program_dir);

}  // namespace slik::session

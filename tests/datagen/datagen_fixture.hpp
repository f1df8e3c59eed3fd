#pragma once

#include "datagen/benchmark_generator.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace slik::test {

/// The committed data folder.
std::filesystem::path data_dir();

datagen::Catalogue shipped_catalogue();
datagen::ChainSource shipped_chains();

/// A grid of a few thousand scenarios that still runs every chain, every parameter set and
/// layer thicknesses below, inside and above each application's range.
datagen::ScenarioGrid small_grid(std::size_t chain_count, std::size_t par_count);

/// Writes the reference tables and the chain table into dir/Local_scripts/Benchmarks.
void write_tables(const std::filesystem::path& program_dir);

/// Runs a command and gives back its standard output and exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult run_command(const std::string& command);

/// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

/// Debian's interpreter, where python3-xarray, -netcdf4 and -openpyxl live.
inline constexpr const char* debian_python = "/usr/bin/python3";

}  // namespace slik::test

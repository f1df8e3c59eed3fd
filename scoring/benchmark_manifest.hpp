#pragma once

// The manifest beside the benchmark datasets: the size and checksum of each whole file, so that
// a damaged or foreign file is refused before a netCDF or HDF5 reader parses a byte of it, and
// where the sum dataset keeps its aspects, so that a verified file is mapped without asking
// the library. Its format is described in data/README.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::scoring {

/// Where the sum dataset stores one aspect: a run of little-endian doubles in grid order.
struct MappedAspect {
    std::uint64_t offset = 0;
    std::uint64_t checksum = 0;       ///< of the run's bytes, as the variable's checksum attribute
    double minimum = 0, maximum = 0;  ///< over its numbers; NaN when it has none
};

/// The sum dataset's scenario grid and its four aspects, in the order of the table's columns.
struct MappedSums {
    std::array<std::size_t, 9> grid{};
    std::array<MappedAspect, 4> aspects{};

    std::size_t points() const;
};

struct ManifestEntry {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t checksum = 0;  ///< XXH3_64 of the whole file
    std::optional<MappedSums> mapped_sums;
};

struct BenchmarkManifest {
    std::filesystem::path path;
    std::vector<ManifestEntry> files;

    /// The entry of a file name, compared without regard to case; nullptr when absent.
    const ManifestEntry* find(std::string_view name) const;
};

/// "<version>_scens_ds_manifest_demo_emissions_from_sed_<True|False>.json"
std::string benchmark_manifest_name(const std::string& version_date, bool emissions_from_sed);

/// Reads and checks a manifest: its own checksum, every field's type, and mapped aspects that
/// lie inside their file. MissingEntryError naming the manifest and what is wrong with it.
BenchmarkManifest read_benchmark_manifest(const std::filesystem::path& path);

/// The manifest's text, its checksum included.
std::string benchmark_manifest_text(const std::vector<ManifestEntry>& files);

/// Size and whole-file checksum of a file as it is now, for the writers of a manifest.
ManifestEntry describe_benchmark_file(const std::filesystem::path& path);

/// Where a sum dataset keeps its aspects and their extremes, read through netCDF and HDF5, for
/// the writers of a manifest. Nothing, with the reason, when they are not all stored as
/// contiguous, aligned little-endian doubles in grid order.
std::optional<MappedSums> describe_mapped_sums(const std::filesystem::path& sum,
                                               std::string& why_not);

}  // namespace slik::scoring

#pragma once

// The benchmark loading: the seven datasets of a variant and the benchmark table.

#include "scoring/benchmark_manifest.hpp"
#include "scoring/benchmark_table.hpp"
#include "scoring/chain_table.hpp"
#include "scoring/parameter_matrix.hpp"
#include "common/value.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace slik::scoring {

/// One benchmark dataset, checked against its manifest entry. Opened now, it is verified
/// whole and then held open as a netCDF dataset until the object goes. Verified, its bytes are
/// those the manifest vouches for, a netCDF-4 file its generator wrote, and no library parses
/// it (nothing reads it). Opened when read (the sum dataset), only its presence and size are
/// checked here, and the reader verifies its bytes in the same pass that reads them.
class NetcdfDataset final {
public:
    enum class Open { now, verified, when_read };
    NetcdfDataset(const std::filesystem::path& path, const ManifestEntry& entry, Open when);
    ~NetcdfDataset();
    NetcdfDataset(NetcdfDataset&& other) noexcept;
    NetcdfDataset& operator=(NetcdfDataset&&) = delete;
    NetcdfDataset(const NetcdfDataset&) = delete;
    NetcdfDataset& operator=(const NetcdfDataset&) = delete;

    /// The netCDF id; -1 unless opened now.
    int id() const { return ncid_; }
    const std::filesystem::path& path() const { return path_; }
    const ManifestEntry& entry() const { return entry_; }

private:
    int ncid_ = -1;
    std::filesystem::path path_;
    ManifestEntry entry_;
};

/// The seven datasets of one variant, held until the set is replaced.
struct BenchmarkSet {
    static constexpr std::array<std::string_view, 7> dataset_names = {
        "sum", "baggeren", "transport1", "tussenstation", "transport2", "toepassing", "norm"};
    bool emissions_from_sed = true;
    std::vector<NetcdfDataset> datasets;

    const NetcdfDataset& sum() const { return datasets.front(); }
};

/// The program directory's folder of the benchmark datasets, the reference tables and the
/// chain template table.
inline constexpr std::string_view benchmark_folder = "Local_scripts/Benchmarks";

/// More scenarios than any benchmark holds (the largest grid has about 3·10^7); a header that
/// claims more is damaged.
inline constexpr std::size_t max_benchmark_rows = std::size_t{1} << 32;

/// A data file of the program directory's benchmark folder, its name matched without regard
/// to case (the name as given when there is no such file).
std::filesystem::path benchmark_folder_file(const std::filesystem::path& program_dir,
                                            std::string_view name);

/// The data version of this release; it prefixes the names of every data file in the
/// benchmark folder.
inline constexpr std::string_view data_version_date = "20210618";

/// "<version>_scens_ds_<name>_demo_emissions_from_sed_<True|False>.nc"
std::string benchmark_file_name(const std::string& version_date, std::string_view dataset,
                                bool emissions_from_sed);

/// The seven datasets of one variant, each checked against the variant's manifest
/// (benchmark_manifest.hpp): the six that nothing reads verified whole, the sum dataset when
/// it is reduced. MissingEntryError naming the file when the manifest or
/// a file is missing, a file is not in the manifest, differs from it, or is not a netCDF
/// dataset.
BenchmarkSet load_benchmark_data(const std::filesystem::path& storage_path,
                                 const std::string& version_date, bool emissions_from_sed);

/// Flattens the sum dataset into the benchmark table, last coordinate fastest, optionally
/// in single precision. The file's bytes are verified against its manifest entry while they
/// are read. Where the manifest records the aspects' runs, they are mapped (in the file's
/// precision) or converted in slabs on worker threads (single precision) and no library reads
/// the file; their checksums and ranges are those of the verified bytes. Otherwise the file is
/// read through netCDF and every aspect is verified against the checksum of its stored doubles
/// and its valid_min/valid_max attributes (value_checksum.hpp). MissingEntryError, naming the
/// file and, where one is at fault, the variable, when a coordinate or aspect variable is
/// absent, a checksum or range is missing or does not hold, or the values cannot be read.
BenchmarkTable reduce_benchmark_sum(const NetcdfDataset& sum, bool single_precision);

/// The loaded benchmark, replaced as a pair.
struct Benchmark {
    BenchmarkSet data_benchmark;
    BenchmarkTable df_all_sum;
};

/// Opens one variant and flattens its sum dataset: start-up keeps the file's precision, a
/// reload after the switch changed reads single precision.
Benchmark load_benchmark(const std::filesystem::path& storage_path, const std::string& version_date,
                         bool emissions_from_sed, bool single_precision);

}  // namespace slik::scoring

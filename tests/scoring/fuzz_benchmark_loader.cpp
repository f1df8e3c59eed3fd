// libFuzzer target for the benchmark loader's checks. The loader opens its datasets by path,
// so the input becomes a file of a benchmark folder whose other files are small valid ones
// written once, with their manifest: an input that starts with '{' is the manifest beside the
// seed's sum dataset, any other input is the sum dataset beside the seed's manifest, as a user
// would place a file beside the shipped manifest. A set that loads is flattened in both
// precisions. Set SLIK_FUZZ_WRITE_SEEDS to a folder to write the seeds there and stop.
#include "scoring/benchmark_loading.hpp"
#include "common/errors.hpp"
#include "tests/support/netcdf_fixture.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace slik;

namespace {

const std::string version(scoring::data_version_date);

test::SumDatasetShape seed_shape() {
    test::SumDatasetShape shape;
    shape.lengths = {2, 1, 1, 2, 1, 1, 1, 1, 1};
    return shape;
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_whole(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) std::abort();
}

void write_whole(const fs::path& path, const std::string& text) {
    write_whole(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The seed's folder: the sum dataset and the six others, netCDF-4 as the loader requires,
// and the manifest of all seven.
fs::path make_folder() {
    std::string name = (fs::temp_directory_path() / "fuzz_benchmark_loader.XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    const fs::path folder(name);
    for (std::string_view dataset : scoring::BenchmarkSet::dataset_names) {
        const fs::path path = folder / scoring::benchmark_file_name(version, dataset, true);
        if (dataset == "sum") {
            test::write_sum_dataset(path, seed_shape());
            continue;
        }
        int nc = -1, dim = -1;
        if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc) != NC_NOERR ||
            nc_def_dim(nc, "x", 1, &dim) != NC_NOERR || nc_close(nc) != NC_NOERR)
            std::abort();
    }
    return folder;
}

struct Folder {
    fs::path path = make_folder();
    fs::path sum = path / scoring::benchmark_file_name(version, "sum", true);
    fs::path manifest = path / scoring::benchmark_manifest_name(version, true);
    std::string seed_sum = read_whole(sum);
    std::string seed_manifest = manifest_text(true);
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string manifest_text(bool map_sums) const {
        test::write_benchmark_manifest(path, true, map_sums);
        return read_whole(manifest);
    }
};

// The seed sum dataset, the manifest that vouches for it with its mapped sums, and the one
// that leaves it to netCDF.
void write_seeds(const fs::path& seeds) {
    fs::create_directories(seeds);
    const Folder folder;
    write_whole(seeds / "sum_netcdf4.nc", folder.seed_sum);
    write_whole(seeds / "manifest_mapped.json", folder.seed_manifest);
    write_whole(seeds / "manifest_read_through_netcdf.json", folder.manifest_text(false));
}

// The libraries that read the formats carry no coverage counters; a branch per format here
// keeps a seed of each in the corpus.
volatile int format_seen = 0;
void note_format(const std::uint8_t* data, std::size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data),
                                std::min<std::size_t>(size, 8));
    if (head == std::string_view("\x89HDF\r\n\x1a\n", 8))
        format_seen = 4;
    else if (head.starts_with("CDF\x01"))
        format_seen = 1;
    else if (head.starts_with("CDF\x02"))
        format_seen = 2;
    else if (head.starts_with("CDF\x05"))
        format_seen = 5;
    else
        format_seen = 0;
}

}  // namespace

// HDF5 leaks a few bytes on some damaged files; ours must still not.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }

// netCDF-C allocates what a damaged classic header declares (a name of 4 GiB, 150 million
// dimensions) before it finds the file too short. Without the sanitizer that memory is never
// touched; under it each such input takes seconds and more than a gigabyte. Allocations beyond
// 2 GiB fail instead, as under a memory limit; ours, with operator new, still stop the fuzzer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SLIK_FUZZ_WRITE_SEEDS")) {
        write_seeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    note_format(data, size);
    if (size > 0 && data[0] == '{') {
        write_whole(folder.manifest, data, size);
        write_whole(folder.sum, folder.seed_sum);
    } else {
        write_whole(folder.sum, data, size);
        write_whole(folder.manifest, folder.seed_manifest);
    }
    try {
        const scoring::BenchmarkSet set = scoring::load_benchmark_data(folder.path, version, true);
        for (const bool single : {false, true}) {
            const scoring::BenchmarkTable table = scoring::reduce_benchmark_sum(set.sum(), single);
            (void)table;
        }
    } catch (const MissingEntryError&) {
    } catch (const ValueError&) {
    } catch (const TypeError&) {
    }
    return 0;
}

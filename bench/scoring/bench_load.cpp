// The benchmark load (check the seven datasets against their manifest and reduce the sum
// dataset) beside its floor, the same XXH3 (the library's, with its vector dispatch) over the
// same seven files mapped from the page cache, which is the least the load must do since it
// hashes every file it opens; the single-precision
// reload beside the same floor (it hashes the same files and converts the four columns), and
// beside nc_get_var_double of the four columns. The peak resident memory each load adds
// beyond its table. Medians of interleaved repetitions with their spread, on the shipped data
// and, when given, a larger grid.
//
//   bench_load [BENCHMARK_DIR...]     (default: the program directory's benchmark folder)

#include "scoring/benchmark_loading.hpp"
#include "scoring/value_checksum.hpp"
#include "bench/support/timings.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace slik::scoring;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 4> aspects = {"kosten_baten", "emissies", "volumes",
                                                "natuur_sys"};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Runs {
    std::uint64_t offset = 0;
    std::size_t bytes = 0;
};

// Where each aspect lies in the file, for the floor; the loader finds the same.
std::array<Runs, 4> runs_of(const std::filesystem::path& file) {
    std::array<Runs, 4> runs{};
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (std::size_t a = 0; a < 4; ++a) {
        const hid_t d = H5Dopen2(f, aspects[a], H5P_DEFAULT);
        runs[a] = {H5Dget_offset(d), static_cast<std::size_t>(H5Dget_storage_size(d))};
        H5Dclose(d);
    }
    H5Fclose(f);
    return runs;
}

// Resident set now and at its peak since the last reset, in KiB.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void bench(const std::filesystem::path& folder) {
    const auto sum_file = folder / benchmark_file_name("20210618", "sum", true);
    if (!std::filesystem::exists(sum_file)) {
        std::printf("%s: no sum dataset, skipped\n", folder.c_str());
        return;
    }
    const auto runs = runs_of(sum_file);
    std::size_t rows = runs[0].bytes / sizeof(double);
    // Destinations faulted in once, outside the timings: the floors copy into them.
    std::array<std::vector<double>, 4> into;
    for (auto& v : into) v.assign(rows, 1.0);

    // The seven files of the variant, as the load opens them.
    std::vector<std::filesystem::path> files;
    for (const char* dataset :
         {"sum", "baggeren", "transport1", "tussenstation", "transport2", "toepassing", "norm"})
        files.push_back(folder / benchmark_file_name("20210618", dataset, true));
    volatile std::uint64_t sink = 0;
    // Timed up to the digests: as the load's table keeps its mapping, the unmapping is not
    // part of it.
    const auto floor_hash = [&](slik::bench::Timings& timings) {
        std::vector<std::pair<void*, std::size_t>> mapped;
        timings.time([&] {
            for (const auto& file : files) {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st {};
                ::fstat(fd, &st);
                const auto size = static_cast<std::size_t>(st.st_size);
                void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
                ::close(fd);
                sink = sink + bytes_checksum({static_cast<const std::byte*>(base), size});
                mapped.emplace_back(base, size);
            }
        });
        for (const auto& [base, size] : mapped) ::munmap(base, size);
    };
    const auto nc_get_var = [&] {
        int nc = -1;
        nc_open(sum_file.c_str(), NC_NOWRITE, &nc);
        for (std::size_t a = 0; a < 4; ++a) {
            int var = -1;
            nc_inq_varid(nc, aspects[a], &var);
            nc_get_var_double(nc, var, into[a].data());
        }
        nc_close(nc);
    };
    // The time to a usable table; releasing it belongs to the next reload, not this one.
    const auto load = [&](bool single) {
        const auto t0 = Clock::now();
        const auto b = load_benchmark(folder, "20210618", true, single);
        const double seconds = seconds_since(t0);
        if (b.df_all_sum.rows() != rows) std::printf("unexpected row count\n");
        return seconds;
    };

    constexpr int repetitions = 7;
    slik::bench::Timings t_floor, t_nc, t_double, t_single;
    load(false);  // the files in the page cache, as at every start after the first
    for (int r = 0; r < repetitions; ++r) {
        floor_hash(t_floor);
        t_double.add(load(false));
        t_nc.time(nc_get_var);
        t_single.add(load(true));
    }
    into = {};

    // Peak resident memory a load adds, beside the bytes of the table it makes.
    const auto peak_added = [&](bool single) {
        const long before = status_kib("VmRSS:");
        reset_peak();
        load(single);
        return static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
    };
    const double mib = 1024.0 * 1024.0;
    const double double_table = static_cast<double>(rows) * 32 / mib;
    const double peak_double = peak_added(false), peak_single = peak_added(true);

    std::printf("%s: %zu rows, medians of %d (fastest-slowest)\n", folder.c_str(), rows,
                repetitions);
    std::printf("  hash floor (XXH3 of the seven files)  %s\n", t_floor.text().c_str());
    std::printf("  load+reduce (double)                  %s = %s the hash floor (target <= 1.2)\n",
                t_double.text().c_str(), slik::bench::ratio_text(t_double, t_floor).c_str());
    std::printf(
        "  reload in single precision            %s = %s the hash floor, %s the double "
        "load\n",
        t_single.text().c_str(), slik::bench::ratio_text(t_single, t_floor).c_str(),
        slik::bench::ratio_text(t_single, t_double).c_str());
    std::printf("  nc_get_var_double of the four columns %s\n", t_nc.text().c_str());
    std::printf(
        "  peak resident growth: double load %.1f MiB (table %.1f MiB, mapped pages of "
        "the page cache), single %.1f MiB (table %.1f MiB allocated; beyond it %.1f MiB, "
        "the file's mapped pages of the page cache, no allocated column of doubles)\n",
        peak_double, double_table, peak_single, double_table / 2, peak_single - double_table / 2);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) folders.emplace_back(argv[i]);
    if (folders.empty())
        folders.emplace_back(std::filesystem::path(SLIK_APP_DIR) / benchmark_folder);
    for (const auto& f : folders) bench(f);
    return 0;
}

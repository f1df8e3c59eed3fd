// The benchmark load (check the seven datasets against their manifest and reduce the sum
// dataset, checksumming its whole file in the same pass) beside its floor,
// a memcpy of the four columns' bytes out of a mapping of the file into memory that is
// already faulted in, and beside nc_get_var_double into such memory; the single-precision
// reload beside the double load, with the peak resident memory each adds beyond its table.
// Medians of interleaved repetitions, on the shipped data and, when given, a larger grid.
//
//   bench_load [BENCHMARK_DIR...]     (default: the program directory's benchmark folder)

#include "scoring/benchmark_loading.hpp"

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    const auto floor_memcpy = [&] {
        const int fd = ::open(sum_file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::size_t>(st.st_size);
        void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        for (std::size_t a = 0; a < 4; ++a)
            std::memcpy(into[a].data(), static_cast<const char*>(base) + runs[a].offset,
                        runs[a].bytes);
        ::munmap(base, size);
        ::close(fd);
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
    std::vector<double> t_floor, t_nc, t_double, t_single;
    load(false);  // the file in the page cache, as at every start after the first
    for (int r = 0; r < repetitions; ++r) {
        auto t0 = Clock::now();
        floor_memcpy();
        t_floor.push_back(seconds_since(t0));
        t0 = Clock::now();
        nc_get_var();
        t_nc.push_back(seconds_since(t0));
        t_double.push_back(load(false));
        t_single.push_back(load(true));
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

    const double floor = median(t_floor), nc = median(t_nc), dbl = median(t_double),
                 sgl = median(t_single);
    std::printf("%s: %zu rows, medians of %d\n", folder.c_str(), rows, repetitions);
    std::printf(
        "  load+reduce (double): %7.1f ms = %.2fx the mapped memcpy floor (%.1f ms; "
        "target <= 1.5), %.2fx nc_get_var (%.1f ms)\n",
        dbl * 1e3, dbl / floor, floor * 1e3, dbl / nc, nc * 1e3);
    std::printf("  reload in single precision: %7.1f ms = %.2fx the double load (target <= 1)\n",
                sgl * 1e3, sgl / dbl);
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

// Chain evaluations per second for each application, and the benchmark load next to a raw
// read of the same variables.

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "Local_scripts/Scripts/value_checksum.hpp"
#include "tests/support/netcdf_fixture.hpp"
#include "tests/support/scoring_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <benchmark/benchmark.h>
#include <netcdf.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace slik::scoring;

struct Application {
    const char* key;
    std::array<const char*, 5> chain;
    double d_layer;
};

constexpr std::array<Application, 5> applications = {{
    {"storten", {"draadkraan", "schip", nullptr, nullptr, "storten"}, 0.5},
    {"kant", {"graafmachine", "leiding", nullptr, nullptr, "kant"}, 0.2},
    {"oever", {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "oever"}, 1.0},
    {"dijk", {"snijkopzuiger", "leiding", "doorgangsdepot", "as", "dijk"}, 1.0},
    {"weiland", {"snijkopzuiger", "leiding", nullptr, nullptr, "weiland"}, 0.5},
}};

void BM_calc_keten_vals(benchmark::State& state) {
    const auto& app = applications[static_cast<std::size_t>(state.range(0))];
    const auto pars = slik::test::fixture_matrix();
    std::array<StepKey, 5> keys;
    for (std::size_t i = 0; i < 5; ++i)
        if (app.chain[i]) keys[i] = app.chain[i];
    for (auto _ : state) {
        auto table = ChainTable::from_keys(keys);
        benchmark::DoNotOptimize(calc_keten_vals(18, 30, 50, pars, 7.5, 5, 1200,
                                                 slik::Value(app.d_layer), table, true, false));
    }
    state.SetLabel(app.key);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_calc_keten_vals)->DenseRange(0, 4);

struct Fixture {
    slik::test::TempDir dir;
    std::size_t rows = 0;
    Fixture() {
        slik::test::SumDatasetShape shape;
        shape.lengths = {5, 2, 2, 10, 5, 10, 10, 10, 1};  // 1,000,000 scenarios
        rows = 1;
        for (auto l : shape.lengths) rows *= l;
        for (std::string_view name : BenchmarkSet::dataset_names) {
            const auto path = dir / benchmark_file_name("20210618", name, true);
            if (name == "sum")
                slik::test::write_sum_dataset(path, shape);
            else
                slik::test::write_dummy_dataset(path);
        }
    }
    std::filesystem::path sum_path() const {
        return dir / benchmark_file_name("20210618", "sum", true);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void load_and_reduce() {
    const auto set = load_benchmark_data(fixture().dir.path(), "20210618", true);
    benchmark::DoNotOptimize(reduce_benchmark_sum(set.sum(), false));
}

// The floor: the four columns read straight into memory that is kept, as any loader must.
void raw_read() {
    int nc = -1;
    nc_open(fixture().sum_path().c_str(), NC_NOWRITE, &nc);
    std::array<std::vector<double>, 4> columns;
    std::size_t i = 0;
    for (const char* name : {"kosten_baten", "emissies", "volumes", "natuur_sys"}) {
        auto& v = columns[i++];
        v.resize(fixture().rows);
        int var = -1;
        nc_inq_varid(nc, name, &var);
        nc_get_var_double(nc, var, v.data());
        benchmark::DoNotOptimize(v.data());
    }
    nc_close(nc);
}

void BM_load_and_reduce(benchmark::State& state) {
    for (auto _ : state) load_and_reduce();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(fixture().rows));
}
BENCHMARK(BM_load_and_reduce)->Unit(benchmark::kMillisecond);

void BM_raw_nc_get_var(benchmark::State& state) {
    for (auto _ : state) raw_read();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(fixture().rows));
}
BENCHMARK(BM_raw_nc_get_var)->Unit(benchmark::kMillisecond);

template <typename F>
double best_of(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Interleaved best-of runs, so that drift of the machine hits both paths alike.
    double load = 1e300, raw = 1e300;
    for (int i = 0; i < 5; ++i) {
        load = std::min(load, best_of(1, load_and_reduce));
        raw = std::min(raw, best_of(1, raw_read));
    }
    // What verifying the checksums adds: XXH3 over the four loaded columns.
    double checksum = 0;
    {
        const auto table = reduce_benchmark_sum(
            load_benchmark_data(fixture().dir.path(), "20210618", true).sum(), false);
        checksum = best_of(5, [&] {
            for (const auto& column : table.columns)
                column.visit([](auto values) {
                    if constexpr (std::is_same_v<typename decltype(values)::value_type, double>) {
                        ValueChecksum c;
                        c.update(values);
                        benchmark::DoNotOptimize(c.digest());
                    }
                });
        });
    }
    const double open = best_of(5, [] {
        benchmark::DoNotOptimize(load_benchmark_data(fixture().dir.path(), "20210618", true));
    });
    {
        const auto set = load_benchmark_data(fixture().dir.path(), "20210618", true);
        const double reduce =
            best_of(5, [&] { benchmark::DoNotOptimize(reduce_benchmark_sum(set.sum(), false)); });
        const double reduce_single =
            best_of(5, [&] { benchmark::DoNotOptimize(reduce_benchmark_sum(set.sum(), true)); });
        std::printf("reduce alone: %.1f ms, in single precision: %.1f ms\n", reduce * 1e3,
                    reduce_single * 1e3);
    }
    std::printf("opening the seven datasets alone: %.1f ms\n", open * 1e3);
    std::printf(
        "load+reduce of %zu scenarios: %.1f ms, raw nc_get_var: %.1f ms, ratio %.2f (target <= "
        "1.5)\n",
        fixture().rows, load * 1e3, raw * 1e3, load / raw);
    std::printf("of which the checksums of the four columns: %.1f ms (%.0f %% of the load)\n",
                checksum * 1e3, 100 * checksum / load);
    return 0;
}

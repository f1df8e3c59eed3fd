// The label stability of one batch, 1,000 samples, beside the brute-force path that scores
// every sample in full against the benchmark, in the same run: on the program directory's
// benchmark and, when given, on a larger grid (the program directory's catalogue and chains
// with that grid's sum dataset). Medians of repeated runs; the brute force runs fewer samples
// and is scaled to the same count, as the output says.
//
//   bench_label_stability [LARGE_BENCHMARK_DIR]

#include "scoring/benchmark_loading.hpp"
#include "cli/batch_session.hpp"
#include "common/settings.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using slik::assessment::StabilityOptions;
using slik::assessment::StabilityResult;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double median_seconds(int runs, F&& f) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return median(t);
}

void bench(slik::session::RefreshController& refresh, const char* name, std::size_t brute_samples,
           int runs) {
    constexpr std::size_t samples = 1000;
    const std::size_t rows = refresh.data().benchmark->df_all_sum.rows();
    StabilityResult fast_result, brute_result;
    // With the caches named here, not the controller's: the pass that finds the edges counts.
    slik::WorkerPool pool;
    const auto inputs = refresh.stability_inputs();
    auto stability = [&](StabilityOptions options, slik::assessment::LabelEdgeCache* cache) {
        return slik::session::run_stability(inputs, options, cache, &pool);
    };
    // A fresh cache each run: the pass that finds the scores near the label edges counts.
    const double fast = median_seconds(runs, [&] {
        slik::assessment::LabelEdgeCache cache;
        fast_result = *stability(StabilityOptions{.samples = samples}, &cache);
    });
    slik::assessment::LabelEdgeCache warm_cache;
    stability(StabilityOptions{.samples = 1}, &warm_cache);
    const double warm = median_seconds(
        runs, [&] { fast_result = *stability(StabilityOptions{.samples = samples}, &warm_cache); });
    const double brute = median_seconds(runs, [&] {
        brute_result = *stability(StabilityOptions{.samples = brute_samples, .brute_force = true},
                                  &warm_cache);
    });
    const double brute_scaled = brute * static_cast<double>(samples) / brute_samples;
    std::printf("%s: %zu benchmark rows, median of %d runs\n", name, rows, runs);
    std::printf("  %zu samples, shortcut       %9.1f ms  (%zu of them scored in full)\n", samples,
                fast * 1e3, fast_result.full_computations);
    std::printf("  %zu samples, edge scores kept %7.1f ms\n", samples, warm * 1e3);
    std::printf("  brute force, %zu samples   %9.1f ms  -> %.0f ms scaled to %zu samples\n",
                brute_samples, brute * 1e3, brute_scaled * 1e3, samples);
    std::printf("  speed-up %.1fx (edge scores kept: %.1fx)\n", brute_scaled / fast,
                brute_scaled / warm);
    for (const auto& a : fast_result.applications)
        std::printf("    %-16s %-3s %5.1f %% zeker, score %.4f .. %.4f, plaats %zu houdt %.0f %%\n",
                    a.toepassing.c_str(), a.label ? a.label->c_str() : "-",
                    100 * a.label_probability, a.score_low, a.score_high, a.rank,
                    100 * a.rank_probability);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path app = SLIK_APP_DIR;
    slik::cli::BatchSession session(app, slik::cli::BatchSettings{});
    session.score(slik::test::typical_batch(), [&](slik::session::RefreshController& refresh,
                                                   const slik::catalogue::CatalogueState&,
                                                   const std::vector<std::string>&) {
        bench(refresh, "shipped data", 100, 5);
        if (argc > 1) {
            const fs::path large = argv[1];
            if (!fs::exists(large /
                            slik::scoring::benchmark_file_name(
                                std::string(slik::scoring::data_version_date), "sum", true))) {
                std::printf("%s: no sum dataset, large grid skipped\n", large.c_str());
                return;
            }
            refresh.data().benchmark.reset();
            refresh.data().benchmark =
                std::make_unique<slik::scoring::Benchmark>(slik::scoring::load_benchmark(
                    large, std::string(slik::scoring::data_version_date), true, false));
            bench(refresh, "large grid", 10, 5);
        }
    });
}

// The label stability, 1,000 samples, of a batch inside the benchmark's ranges (1,500 m3),
// of one beyond them (200,000 m3, whose samples each bring a normalisation of their own) and
// of five batches of a realistic mix (volumes 500-500,000 m3, distances 1-60 km, organic
// 1-20 %), all in the same run, beside the brute-force path that scores every sample in full
// against the benchmark: on the program directory's benchmark and, when given, on a larger
// grid (the program directory's catalogue and chains with that grid's sum dataset). Medians
// of repeated runs with their spread; the brute force runs fewer samples and is scaled to the
// same count, as the output says.
//
//   bench_label_stability [LARGE_BENCHMARK_DIR]

#include "scoring/benchmark_loading.hpp"
#include "cli/batch_session.hpp"
#include "common/settings.hpp"
#include "common/worker_pool.hpp"
#include "session/background_stability.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"
#include "bench/support/timings.hpp"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using slik::assessment::StabilityOptions;
using slik::assessment::StabilityResult;

// With the caches named here, not the controller's: the pass that finds the edges counts.
std::optional<StabilityResult> stability_with(slik::session::RefreshController& refresh,
                                              StabilityOptions options,
                                              slik::assessment::LabelEdgeCache* cache) {
    static slik::WorkerPool pool;
    return slik::session::run_stability(refresh.stability_inputs(), options, cache, &pool);
}

// A fresh cache each run: the passes that find the scores near the label edges count.
slik::bench::Timings time_stability(slik::session::RefreshController& refresh, int runs,
                                    StabilityResult& result) {
    slik::bench::Timings t;
    for (int r = 0; r < runs; ++r)
        t.time([&] {
            slik::assessment::LabelEdgeCache cache;
            result = *stability_with(refresh, StabilityOptions{.samples = 1000}, &cache);
        });
    return t;
}

void bench_brute(slik::session::RefreshController& refresh, const char* name,
                 std::size_t brute_samples, int runs) {
    constexpr std::size_t samples = 1000;
    const std::size_t rows = refresh.data().benchmark->df_all_sum.rows();
    StabilityResult fast_result, brute_result;
    const slik::bench::Timings fast = time_stability(refresh, runs, fast_result);
    slik::assessment::LabelEdgeCache warm_cache;
    stability_with(refresh, StabilityOptions{.samples = 1}, &warm_cache);
    slik::bench::Timings warm, brute;
    for (int r = 0; r < runs; ++r) {
        warm.time([&] {
            fast_result =
                *stability_with(refresh, StabilityOptions{.samples = samples}, &warm_cache);
        });
        brute.time([&] {
            brute_result = *stability_with(
                refresh, StabilityOptions{.samples = brute_samples, .brute_force = true},
                &warm_cache);
        });
    }
    const double brute_scaled = brute.median() * static_cast<double>(samples) / brute_samples;
    std::printf("%s: %zu benchmark rows, medians of %d runs (fastest-slowest)\n", name, rows, runs);
    std::printf("  %zu samples, shortcut        %s  (%zu of them outside the ranges)\n", samples,
                fast.text().c_str(), fast_result.full_computations);
    std::printf("  %zu samples, edge scores kept %s\n", samples, warm.text().c_str());
    std::printf("  brute force, %zu samples     %s -> %.0f ms scaled to %zu samples\n",
                brute_samples, brute.text().c_str(), brute_scaled * 1e3, samples);
    std::printf("  speed-up %.1fx (edge scores kept: %.1fx)\n", brute_scaled / fast.median(),
                brute_scaled / warm.median());
    for (const auto& a : fast_result.applications)
        std::printf("    %-16s %-3s %5.1f %% zeker, score %.4f .. %.4f, plaats %zu houdt %.0f %%\n",
                    a.toepassing.c_str(), a.label ? a.label->c_str() : "-",
                    100 * a.label_probability, a.score_low, a.score_high, a.rank,
                    100 * a.rank_probability);
    std::fflush(stdout);
}

slik::assessment::ProjectAnswers batch_of(double volume, double landfill, double depot,
                                          double organic) {
    slik::assessment::ProjectAnswers a = slik::test::typical_batch();
    const auto text = [](double x) { return std::to_string(static_cast<long long>(x)); };
    a.put("Hoeveelheid vrijkomende baggerspecie", text(volume));
    a.put("Transportafstand naar de dichtstbijzijnde stort", text(landfill));
    a.put("Transportafstand naar het dichtstbijzijnde doorgangsdepot", text(depot));
    a.put("Organische fractie", text(organic));
    return a;
}

// The in-range, the out-of-range and the mixed batches, one after the other in this run.
void bench_batches(slik::cli::BatchSession& session, int runs) {
    struct Named {
        std::string name;
        slik::assessment::ProjectAnswers answers;
        double target_seconds;
    };
    std::vector<Named> batches = {
        {"1,500 m3 (inside the ranges)", batch_of(1500, 25, 12, 5), 0},
        {"200,000 m3 (beyond the ranges)", batch_of(200000, 25, 12, 5), 0.3}};
    std::mt19937_64 rng(20210618);
    std::uniform_real_distribution<double> log_volume(std::log(500.0), std::log(500000.0));
    std::uniform_real_distribution<double> km(1, 60), organic(1, 20);
    for (int i = 0; i < 5; ++i) {
        const double v = std::exp(log_volume(rng));
        batches.push_back({"mix " + std::to_string(i + 1) + ": " +
                               std::to_string(static_cast<long long>(v)) + " m3",
                           batch_of(v, km(rng), km(rng), organic(rng)), 0});
    }
    std::printf("label stability, 1,000 samples, medians of %d runs (fastest-slowest)\n", runs);
    for (const Named& b : batches)
        session.score(b.answers,
                      [&](slik::session::RefreshController& refresh,
                          const slik::catalogue::CatalogueState&, const std::vector<std::string>&) {
                          StabilityResult result;
                          const slik::bench::Timings t = time_stability(refresh, runs, result);
                          std::printf("  %-34s %s, %4zu samples outside the ranges", b.name.c_str(),
                                      t.text().c_str(), result.full_computations);
                          if (b.target_seconds > 0)
                              std::printf(" (target < %.1f s: %s)", b.target_seconds,
                                          t.median() < b.target_seconds ? "met" : "NOT met");
                          std::printf("\n");
                          std::fflush(stdout);
                      });
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path app = SLIK_APP_DIR;
    slik::cli::BatchSession session(app, slik::cli::BatchSettings{});
    bench_batches(session, 5);
    session.score(slik::test::typical_batch(), [&](slik::session::RefreshController& refresh,
                                                   const slik::catalogue::CatalogueState&,
                                                   const std::vector<std::string>&) {
        bench_brute(refresh, "shipped data", 100, 5);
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
            bench_brute(refresh, "large grid", 10, 5);
        }
    });
}

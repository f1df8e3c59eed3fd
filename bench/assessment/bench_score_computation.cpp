// The score computation against the benchmark table, on the shipped data and on the large
// grid when `make bench` has generated it, each as start-up loads it and as the reload after
// the sediment switch does. Its floor is one plain pass that sums the four columns, the least
// any computation over every row must do, run on the same kept pool of threads with the same
// spans handed out, interleaved with the computation so that both see the same caches and the
// same load of the machine; both on all threads and on one. Beside them, timed apart, the
// straightforward copy-and-sort path; the passes needed, the heap beyond the loaded table, and
// the labels against the simple path's on every weighting. Medians of interleaved repetitions
// with their spread.
//
//   bench_score_computation [REPETITIONS]     (default 7)

#include "scoring/benchmark_loading.hpp"
#include "assessment/benchmark_blocks.hpp"
#include "assessment/benchmark_scoring.hpp"
#include "common/worker_pool.hpp"
#include "bench/support/timings.hpp"
#include "tests/assessment/reference_scoring.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>

namespace {

std::atomic<std::size_t> live_bytes{0}, peak_bytes{0};

void note_alloc(std::size_t n) {
    const std::size_t now = live_bytes.fetch_add(n) + n;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation carries its size in front so the live total stays exact.
void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!p) throw std::bad_alloc();
    *p = n;
    note_alloc(n);
    return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
    live_bytes.fetch_sub(*base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using slik::assessment::AspectValues;
using slik::scoring::AspectColumn;
using slik::scoring::BenchmarkTable;
using Clock = std::chrono::steady_clock;

// The same spans handed out the same way as the score computation's pass, on the same pool.
double column_sum_pass(slik::WorkerPool& pool, const BenchmarkTable& t, unsigned threads) {
    std::vector<double> partial(threads, 0.0);
    const std::size_t n = t.rows(), span = 32 * 1024;
    std::atomic<std::size_t> next{0};
    slik::parallel_ranges(pool, threads, threads, [&](unsigned th, std::size_t, std::size_t) {
        double s = 0.0;
        for (std::size_t b = next.fetch_add(span); b < n; b = next.fetch_add(span)) {
            const std::size_t e = std::min(n, b + span);
            for (const auto& col : t.columns)
                col.visit([&](auto v) {
                    double acc = 0.0;
                    for (std::size_t i = b; i < e; ++i) acc += static_cast<double>(v[i]);
                    s += acc;
                });
        }
        partial[th] = s;
    });
    double s = 0.0;
    for (double x : partial) s += x;
    return s;
}

const char* attempt_name(slik::assessment::LabelAttempt a) {
    return a == slik::assessment::LabelAttempt::six_bins    ? "six bins"
           : a == slik::assessment::LabelAttempt::five_bins ? "five bins"
                                                            : "ranks";
}

// User rows inside the benchmark's ranges, as most batches' chains give them: rows of the
// table itself, spread over it.
std::vector<AspectValues> user_rows_of(const BenchmarkTable& t) {
    std::vector<AspectValues> user;
    for (const std::size_t at : {7u, 31u, 53u, 71u, 97u}) {
        const std::size_t row = t.rows() / 100 * at;
        AspectValues v;
        for (std::size_t c = 0; c < 4; ++c)
            v[c] =
                t.columns[c].visit([&](auto values) { return static_cast<double>(values[row]); });
        user.push_back(v);
    }
    return user;
}

void run(const std::string& name, const BenchmarkTable& t, int repetitions) {
    const std::size_t rows = t.rows();
    const bool single = t.single_precision();
    const double table_bytes = static_cast<double>(rows) * (single ? 16.0 : 32.0);
    const std::vector<AspectValues> user = user_rows_of(t);
    const AspectValues w{0.25, 0.25, 0.25, 0.25};

    // Held as a refresh holds it: the threads start once, not for every computation.
    slik::WorkerPool pool;
    const slik::assessment::ScoringOptions all{.pool = &pool};
    const slik::assessment::ScoringOptions one{.threads = 1, .pool = &pool};
    slik::assessment::ScoringResult result_all, result_one;
    slik::bench::Timings fast_all, fast_one, floor_all, floor_one, simple;
    volatile double sink = 0.0;
    const unsigned threads_all = slik::assessment::detail::pass_threads(rows, all);
    for (int r = 0; r < repetitions; ++r) {
        floor_all.time([&] { sink = sink + column_sum_pass(pool, t, threads_all); });
        fast_all.time(
            [&] { result_all = slik::assessment::score_against_benchmark(t, user, w, all); });
        floor_one.time([&] { sink = sink + column_sum_pass(pool, t, 1); });
        fast_one.time(
            [&] { result_one = slik::assessment::score_against_benchmark(t, user, w, one); });
    }
    // The simple path sweeps the caches; it is timed after the others, never between them.
    slik::test::ReferenceScores ref;
    std::size_t simple_heap = 0;
    for (int r = 0; r < std::min(repetitions, 5); ++r) {
        const std::size_t before_simple = live_bytes.load();
        peak_bytes.store(before_simple);
        simple.time([&] { ref = slik::test::reference_scores(t, user, w); });
        simple_heap = peak_bytes.load() - before_simple;
    }

    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    result_all = slik::assessment::score_against_benchmark(t, user, w, all);
    const double extra = static_cast<double>(peak_bytes.load() - before);

    // 1.5x at ten million rows, 2x at a million, where the fixed cost of a call weighs more.
    const double target = rows >= 5'000'000 ? 1.5 : 2.0;
    std::printf("%s: rows %zu, %s, medians of %d (fastest-slowest)\n", name.c_str(), rows,
                single ? "float" : "double", repetitions);
    std::printf("  score computation   %s on %2u threads (%zu pass%s, labels by %s)\n",
                fast_all.text().c_str(), threads_all, result_all.passes,
                result_all.passes == 1 ? "" : "es", attempt_name(result_all.attempt));
    std::printf(
        "  column-sum floor    %s on %2u threads, same pool -> ratio %s (target <= %.1f): "
        "%s\n",
        floor_all.text().c_str(), threads_all, slik::bench::ratio_text(fast_all, floor_all).c_str(),
        target, slik::bench::median_ratio(fast_all, floor_all) <= target ? "met" : "NOT met");
    std::printf("  score computation   %s on  1 thread  (%zu pass%s, labels by %s)\n",
                fast_one.text().c_str(), result_one.passes, result_one.passes == 1 ? "" : "es",
                attempt_name(result_one.attempt));
    std::printf("  column-sum floor    %s on  1 thread  -> ratio %s\n", floor_one.text().c_str(),
                slik::bench::ratio_text(fast_one, floor_one).c_str());
    std::printf("  heap above table    %8.2f MB  = %.2f %% of the table's %.0f MB\n", extra / 1e6,
                100.0 * extra / table_bytes, table_bytes / 1e6);
    const auto labels = [](const slik::assessment::ScoringResult& r) {
        std::vector<std::optional<std::string>> l;
        for (const auto& row : r.rows) l.push_back(row.label);
        return l;
    };
    std::printf("  simple path         %s -> %.1fx slower, heap %.0f MB, labels %s\n",
                simple.text().c_str(), simple.median() / fast_all.median(),
                static_cast<double>(simple_heap) / 1e6,
                ref.label == labels(result_all) && ref.label == labels(result_one) ? "identical"
                                                                                   : "DIFFER");
    // The sample is drawn from the same rows whatever the split, so one pass should suffice
    // on one thread as on all, for any weights.
    const AspectValues weight_sets[] = {{0.25, 0.25, 0.25, 0.25},
                                        {1, 0, 0, 0},
                                        {0, 1, 0, 0},
                                        {0.4, 0.3, 0.2, 0.1},
                                        {0.1, 0.2, 0.3, 0.4}};
    std::printf("  passes, all threads / one thread, labels against the simple path:");
    for (const AspectValues& ws : weight_sets) {
        const auto a = slik::assessment::score_against_benchmark(t, user, ws, all);
        const auto o = slik::assessment::score_against_benchmark(t, user, ws, one);
        const auto reference = slik::test::reference_scores(t, user, ws);
        std::printf(
            " %zu/%zu %s", a.passes, o.passes,
            reference.label == labels(a) && reference.label == labels(o) ? "identical" : "DIFFER");
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    namespace fs = std::filesystem;
    struct Grid {
        const char* name;
        fs::path dir;
    };
    std::vector<Grid> grids = {
        {"shipped data", fs::path(SLIK_APP_DIR) / slik::scoring::benchmark_folder}};
    if (fs::exists(fs::path(SLIK_LARGE_GRID_DIR) / ".complete"))
        grids.push_back({"large grid", SLIK_LARGE_GRID_DIR});
    for (const Grid& g : grids)
        for (const bool single : {false, true}) {
            // Start-up keeps the file's precision; switching sediment emissions off reloads
            // the other variant in single precision.
            const auto b = slik::scoring::load_benchmark(g.dir, "20210618", !single, single);
            run(std::string(g.name) +
                    (single ? ", sediment emissions off (reloaded)" : ", as at start-up"),
                b.df_all_sum, repetitions);
        }
}

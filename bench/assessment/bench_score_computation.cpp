// The score computation against the benchmark table: its time beside one plain pass that
// sums the four columns (the memory floor) and beside the straightforward copy-and-sort
// path, and the heap it needs beyond the loaded table.

#include "assessment/benchmark_scoring.hpp"
#include "common/worker_pool.hpp"
#include "tests/assessment/reference_scoring.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

template <typename T>
BenchmarkTable make_table(std::size_t rows) {
    std::mt19937_64 rng(rows);
    std::array<std::vector<T>, 4> cols;
    // Grid-like sums with many ties, as flattened scenario grids give.
    std::uniform_int_distribution<int> a(0, 4000), b(0, 900), c(0, 300), d(0, 100);
    for (auto& col : cols) col.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        cols[0].push_back(static_cast<T>(-5000.0 + 2.5 * a(rng)));
        cols[1].push_back(static_cast<T>(100.0 + 1.75 * b(rng)));
        cols[2].push_back(static_cast<T>(-0.3 + 0.002 * c(rng)));
        cols[3].push_back(static_cast<T>(1.0 + 0.05 * d(rng)));
    }
    BenchmarkTable t;
    for (std::size_t k = 0; k < 4; ++k) t.columns[k] = AspectColumn(std::move(cols[k]));
    slik::scoring::compute_extremes(t);
    return t;
}

// The same spans handed out the same way as the score computation's pass.
double column_sum_pass(const BenchmarkTable& t, unsigned threads) {
    std::vector<double> partial(threads, 0.0);
    const std::size_t n = t.rows(), span = 32 * 1024;
    std::atomic<std::size_t> next{0};
    auto work = [&](unsigned th) {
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
    };
    std::vector<std::thread> pool;
    for (unsigned th = 1; th < threads; ++th) pool.emplace_back(work, th);
    work(0);
    for (auto& p : pool) p.join();
    double s = 0.0;
    for (double x : partial) s += x;
    return s;
}

template <typename F>
double best_of(int runs, F&& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void run(std::size_t rows, bool single, bool with_simple) {
    const BenchmarkTable t = single ? make_table<float>(rows) : make_table<double>(rows);
    const double table_bytes = static_cast<double>(rows) * (single ? 16.0 : 32.0);
    const std::vector<AspectValues> user = {{-1200, 800, -0.1, 3},
                                            {400, 300, 0.2, 5},
                                            {-3000, 1500, 0.0, 2},
                                            {2000, 200, 0.1, 4},
                                            {0, 600, -0.2, 3.5}};
    const AspectValues w{0.25, 0.25, 0.25, 0.25};
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());

    volatile double sink = 0.0;
    const double floor_threads = best_of(7, [&] { sink = sink + column_sum_pass(t, hw); });
    const double floor_single = best_of(3, [&] { sink = sink + column_sum_pass(t, 1); });

    // Held as a refresh holds it: the threads start once, not for every computation.
    slik::WorkerPool pool;
    const slik::assessment::ScoringOptions options{.pool = &pool};
    slik::assessment::ScoringResult result;
    const double fast = best_of(
        7, [&] { result = slik::assessment::score_against_benchmark(t, user, w, options); });

    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    result = slik::assessment::score_against_benchmark(t, user, w, options);
    const double extra = static_cast<double>(peak_bytes.load() - before);

    std::printf("rows %zu, %s, %u threads\n", rows, single ? "float" : "double", hw);
    std::printf("  score computation   %8.2f ms  (%zu pass%s, labels by %s)\n", fast * 1e3,
                result.passes, result.passes == 1 ? "" : "es",
                result.attempt == slik::assessment::LabelAttempt::six_bins    ? "six bins"
                : result.attempt == slik::assessment::LabelAttempt::five_bins ? "five bins"
                                                                              : "ranks");
    std::printf("  plain column sum    %8.2f ms  on %u threads -> ratio %.2f\n",
                floor_threads * 1e3, hw, fast / floor_threads);
    std::printf("  plain column sum    %8.2f ms  on 1 thread   -> ratio %.2f\n", floor_single * 1e3,
                fast / floor_single);
    std::printf("  heap above table    %8.2f MB  = %.2f %% of the table's %.0f MB\n", extra / 1e6,
                100.0 * extra / table_bytes, table_bytes / 1e6);
    if (with_simple) {
        slik::test::ReferenceScores ref;
        const std::size_t before_simple = live_bytes.load();
        peak_bytes.store(before_simple);
        const double simple = best_of(1, [&] { ref = slik::test::reference_scores(t, user, w); });
        const bool same =
            ref.label == std::vector<std::optional<std::string>>{
                             result.rows[0].label, result.rows[1].label, result.rows[2].label,
                             result.rows[3].label, result.rows[4].label};
        std::printf("  simple path         %8.2f ms  -> %.1fx slower, heap %.0f MB, labels %s\n",
                    simple * 1e3, simple / fast,
                    static_cast<double>(peak_bytes.load() - before_simple) / 1e6,
                    same ? "identical" : "DIFFER");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    for (const std::size_t rows : {std::size_t{1'000'000}, std::size_t{10'000'000}}) {
        if (quick && rows > 1'000'000) break;
        run(rows, false, true);
        run(rows, true, true);
    }
}

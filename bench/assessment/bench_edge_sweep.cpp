// The label edges of many normalisations (batches beyond the benchmark's ranges, each with
// its own) found by one sweep over the benchmark table beside finding them one after the
// other by their own passes, interleaved, on the shipped data and on the large grid when
// `make bench` has generated it; and, as the floor of a sweep, the column-sum pass on the same
// kept pool. Medians with their spread.
//
//   bench_edge_sweep [REPETITIONS]     (default 7)

#include "scoring/benchmark_loading.hpp"
#include "assessment/edge_sweep.hpp"
#include "common/worker_pool.hpp"
#include "bench/support/timings.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace slik::assessment;
using slik::scoring::BenchmarkTable;

// Threads draw spans of 32,768 rows from one shared counter until it passes the last row, so a
// slow thread simply takes fewer. With 100,000 rows the spans start at 0, 32,768, 65,536 and
// 98,304, and the last is cut to 1,696 rows. The range arguments of the callback are ignored; its
// thread number picks the slot in partial.
double column_sum_pass(slik::WorkerPool& pool, const BenchmarkTable& t, unsigned threads) {
    std::vector<double> partial(threads, 0.0);
    const std::size_t n = t.rows(), span = 32 * 1024;
    std::atomic<std::size_t> next{0};
    slik::parallel_ranges(pool, threads, threads, [&](unsigned th, std::size_t, std::size_t) {
        // Summed locally and stored once at the end, so threads do not keep writing to
        // neighbouring elements of partial.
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
    // The slots are added after the parallel part, and returning the total gives the caller
    // something to use, so the work cannot be dropped as unused.
    double s = 0.0;
    for (double x : partial) s += x;
    return s;
}

// For each number of requests, times the floor, the sweep and the separate searches, then checks
// the sweep's results against the separate ones outside the timing.
void run(const std::string& name, const BenchmarkTable& t, int repetitions) {
    // One pool serves every measurement in this run, so starting threads is not part of the times.
    slik::WorkerPool pool;
    const ScoringOptions options{.pool = &pool};
    const unsigned threads = detail::pass_threads(t.rows(), options);
    std::mt19937_64 rng(7);
    std::printf("%s: %zu rows, %u threads, medians of %d (fastest-slowest)\n", name.c_str(),
                t.rows(), threads, repetitions);
    for (const std::size_t k : {std::size_t{1}, std::size_t{8}, max_sweep_requests}) {
        std::vector<EdgeRequest> requests;
        for (std::size_t i = 0; i < k; ++i) {
            // Each batch beyond the table's costs and volumes by an amount of its own.
            std::vector<AspectValues> user(5);
            // Row 0 exceeds the table's maxima by a factor that grows with i, 1.50 for the first
            // request and 1.57 for the eighth, so no two requests share a normalisation. The other
            // four rows sit at the minima and do not widen the range.
            for (std::size_t c = 0; c < 4; ++c)
                user[0][c] = t.maximum[c] * (1.5 + 0.01 * static_cast<double>(i));
            for (std::size_t u = 1; u < 5; ++u)
                for (std::size_t c = 0; c < 4; ++c) user[u][c] = t.minimum[c];
            const detail::Normaliser nm =
                detail::make_normaliser(t, user, {0.25, 0.25, 0.25, 0.25});
            // The user scores must come from the same normaliser as their request, since both
            // searches receive them together with it.
            std::vector<double> counted;
            for (const auto& row : user) counted.push_back(nm.score(row));
            requests.push_back({nm, counted});
        }
        slik::bench::Timings swept, one_by_one, floor;
        // Volatile, so the compiler must keep the results and with them the work being timed.
        volatile double sink = 0;
        std::size_t found = 0;
        // All three are timed in every repetition, so a change in the machine's load touches each
        // of them alike.
        for (int r = 0; r < repetitions; ++r) {
            floor.time([&] { sink = sink + column_sum_pass(pool, t, threads); });
            swept.time([&] {
                const auto out = sweep_edge_neighbourhoods(t, requests, pool, options);
                // Reset inside the timed call, so the printed number is that of one sweep and not
                // a total over the repetitions.
                found = 0;
                for (const auto& o : out) found += o.has_value();
            });
            one_by_one.time([&] {
                for (const auto& q : requests)
                    sink = sink +
                           static_cast<double>(
                               find_edge_neighbourhood(t, q.nm, options, false, q.counted).numbers);
            });
        }
        // Every placed neighbourhood is the one its own passes find.
        bool identical = true;
        // An empty entry is a request the sweep did not place. It lowers the placed count but is
        // not compared, so "identical" speaks for the placed ones alone.
        const auto out = sweep_edge_neighbourhoods(t, requests, pool, options);
        for (std::size_t i = 0; i < k; ++i) {
            if (!out[i]) continue;
            const auto own =
                find_edge_neighbourhood(t, requests[i].nm, options, false, requests[i].counted);
            // The sizes are compared before the counts, and the loop below runs only while
            // everything matched, so it cannot index past a shorter list. Once false, the flag
            // stays false for the remaining requests.
            identical = identical && out[i]->numbers == own.numbers &&
                        out[i]->by_rank == own.by_rank &&
                        out[i]->counts.size() == own.counts.size();
            for (std::size_t c = 0; identical && c < own.counts.size(); ++c)
                identical = out[i]->counts[c].below == own.counts[c].below &&
                            out[i]->counts[c].equal == own.counts[c].equal;
        }
        std::printf(
            "  %2zu normalisations: sweep %s (%zu placed, %s), one by one %s -> %s "
            "faster\n",
            k, swept.text().c_str(), found, identical ? "identical" : "DIFFER",
            one_by_one.text().c_str(), slik::bench::ratio_text(one_by_one, swept).c_str());
        // The milliseconds are the sweep's median shared over k requests: 0.016 s for 8 gives 2
        // ms. The ratio compares the whole sweep with one floor pass and is not divided by k.
        std::printf("     per normalisation: sweep %.3f ms = %s the column-sum floor (%s)\n",
                    swept.median() * 1e3 / static_cast<double>(k),
                    slik::bench::ratio_text(swept, floor).c_str(), floor.text().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // At least five repetitions: an argument of 3, or one that is not a number, gives 5.
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> grids = {
        {"shipped data", fs::path(SLIK_APP_DIR) / slik::scoring::benchmark_folder}};
    // The large grid joins only when its folder holds the .complete marker; otherwise the shipped
    // data runs alone.
    if (fs::exists(fs::path(SLIK_LARGE_GRID_DIR) / ".complete"))
        grids.emplace_back("large grid", SLIK_LARGE_GRID_DIR);
    for (const auto& [name, dir] : grids) {
        // Loaded inside the loop, so one grid's tables are released before the next are read.
        const auto b = slik::scoring::load_benchmark(dir, "20210618", true, false);
        run(name, b.df_all_sum, repetitions);
    }
}

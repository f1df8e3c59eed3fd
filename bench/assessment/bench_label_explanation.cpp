// The explanation of the labels after a weight change, on the shipped data and on the large
// grid when `make bench` has generated it. As a refresh runs it: the score computation finds
// the benchmark scores near the label edges for the new normalisation (with the user scores
// counted), and the explanation reads them. Beside it the explanation with a selection of its
// own, the same explanation again from its kept population, and a new population alone. Five
// chain sums spread over the benchmark's own rows. Medians of repetitions, each with weights
// of its own.
//
//   bench_label_explanation [REPETITIONS]     (default 15)

#include "scoring/benchmark_loading.hpp"
#include "assessment/benchmark_blocks.hpp"
#include "assessment/label_edge_cache.hpp"
#include "assessment/label_explanation.hpp"
#include "common/worker_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace slik;
using assessment::AspectValues;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void run(const std::string& name, const scoring::BenchmarkTable& t, int repetitions) {
    std::array<AspectValues, assessment::scored_application_count> sums{};
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const std::size_t row = (k + 1) * t.rows() / (sums.size() + 2);
        for (std::size_t c = 0; c < 4; ++c) sums[k][c] = t.columns[c][row];
    }
    const std::array<scoring::ChainTable, assessment::scored_application_count> tables{};
    WorkerPool pool;
    assessment::ScoringOptions options;
    options.pool = &pool;
    std::vector<double> score_computation, after_scoring, own_selection, kept, population_alone;
    std::size_t sorted = 0;
    for (int i = 0; i < repetitions; ++i) {
        AspectValues w{0.25, 0.25, 0.25, 0.25};
        w[static_cast<std::size_t>(i % 4)] = 0.1 + 0.05 * (i % 13);

        assessment::LabelEdgeCache edges;
        assessment::PopulationCache cache;
        assessment::ScoringOptions refresh = options;
        refresh.edge_cache = &edges;
        const Clock::time_point t0 = Clock::now();
        const assessment::ScoringResult scored =
            assessment::score_against_benchmark(t, sums, w, refresh);
        const Clock::time_point t1 = Clock::now();
        const assessment::Explanation e =
            assessment::explain_labels(t, sums, tables, w, refresh, &cache);
        const Clock::time_point t2 = Clock::now();
        assessment::explain_labels(t, sums, tables, w, refresh, &cache);
        const Clock::time_point t3 = Clock::now();
        assessment::PopulationCache own_cache;
        assessment::explain_labels(t, sums, tables, w, options, &own_cache);
        const Clock::time_point t4 = Clock::now();
        score_computation.push_back(ms(t1 - t0));
        after_scoring.push_back(ms(t2 - t1));
        kept.push_back(ms(t3 - t2));
        own_selection.push_back(ms(t4 - t3));
        if (e.applications[0].label != scored.rows[0].label) std::printf("?");

        // The population of a normalisation not seen before, without the searches.
        assessment::PopulationCache own;
        w[static_cast<std::size_t>((i + 1) % 4)] += 0.01;
        const auto nm = assessment::detail::make_normaliser(t, sums, w);
        const Clock::time_point t5 = Clock::now();
        const auto population = own.get(t, nm, &pool, std::vector<double>{0.2, 0.4, 0.5});
        population_alone.push_back(ms(Clock::now() - t5));
        sorted += population->sorted_all();
    }
    std::printf("%s (%zu rows), medians of %d\n", name.c_str(), t.rows(), repetitions);
    std::printf("  score computation against the benchmark:   %7.1f ms (keeps the edges)\n",
                median(score_computation));
    std::printf("  explanation after it:                      %7.1f ms\n", median(after_scoring));
    std::printf("  explanation with a selection of its own:   %7.1f ms\n", median(own_selection));
    std::printf("  the same explanation again:                %7.1f ms (its populations kept)\n",
                median(kept));
    std::printf(
        "  a new population alone:                    %7.1f ms (edges and three counts)%s\n",
        median(population_alone), sorted ? ", sorted in full" : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 15;
    namespace fs = std::filesystem;
    struct Grid {
        const char* name;
        fs::path dir;
    };
    std::vector<Grid> grids = {
        {"shipped data", fs::path(SLIK_APP_DIR) / scoring::benchmark_folder}};
    if (fs::exists(fs::path(SLIK_LARGE_GRID_DIR) / ".complete"))
        grids.push_back({"large grid", SLIK_LARGE_GRID_DIR});
    for (const Grid& g : grids) {
        if (!fs::exists(g.dir)) {
            std::printf("bench_label_explanation: no benchmark in %s\n", g.dir.string().c_str());
            continue;
        }
        const auto b =
            scoring::load_benchmark(g.dir, std::string(scoring::data_version_date), true, false);
        run(g.name, b.df_all_sum, repetitions);
    }
}

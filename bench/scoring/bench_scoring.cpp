// Chain evaluations per second for each application; the benchmark load is in bench_load.

#include "scoring/benchmark_loading.hpp"
#include "scoring/chain_evaluation.hpp"
#include "tests/support/scoring_fixture.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace slik::scoring;

// A nullptr in chain marks a slot that the application leaves empty; key becomes the label of its
// result line.
struct Application {
    const char* key;
    std::array<const char*, 5> chain;
    double d_layer;
};

// The benchmark argument is an index into this array, so the range 0 to 4 registered below has to
// change along with its length.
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
    // An empty slot keeps the default StepKey: "storten" sets keys 0, 1 and 4 and leaves 2 and 3
    // untouched.
    for (std::size_t i = 0; i < 5; ++i)
        if (app.chain[i]) keys[i] = app.chain[i];
    for (auto _ : state) {
        // The table is built inside the loop, so its construction counts in the measured time
        // along with the evaluation.
        auto table = ChainTable::from_keys(keys);
        benchmark::DoNotOptimize(calc_keten_vals(18, 30, 50, pars, 7.5, 5, 1200,
                                                 slik::Value(app.d_layer), table, true, false));
    }
    state.SetLabel(app.key);
    // One iteration evaluates one chain, so the items per second reported are chain evaluations
    // per second.
    state.SetItemsProcessed(state.iterations());
}
// Medians of five runs, beside the mean and spread, as the other benches give them.
BENCHMARK(BM_calc_keten_vals)->DenseRange(0, 4)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

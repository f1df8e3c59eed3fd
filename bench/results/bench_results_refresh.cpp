// The refresh of the results page with the shipped program-directory data, through the real
// page offscreen: without a workbook read, with one, and the score computation alone for
// the share the page itself adds.

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "assessment/project_answers.hpp"
#include "catalogue/answers_access.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/reference_tables.hpp"
#include "catalogue/variables_reader.hpp"
#include "screens/results/assessment_calls.hpp"
#include "screens/results/result_page.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using namespace slik;
namespace fs = std::filesystem;

struct World {
    test::TempDir temp;
    fs::path dir = temp.path() / "app";
    std::shared_ptr<assessment::ProjectAnswers> answers =
        std::make_shared<assessment::ProjectAnswers>(test::typical_batch());
    screens::ResultShared shared;
    catalogue::CatalogueState catalogue;
    catalogue::ReaderContext reader;
    std::ostringstream progress;
    std::unique_ptr<QWidget> window;
    screens::ResultPage2* page = nullptr;
    QString screen = QStringLiteral("Result");

    World() {
        fs::copy(SLIK_APP_DIR, dir, fs::copy_options::recursive);
        // The start-up's working copy of the catalogue, which the variables workbook links to.
        fs::copy_file(dir / catalogue::kCatalogueWorkbook, dir / "Catalogus_outline_edit.xlsx",
                      fs::copy_options::overwrite_existing);
        shared.benchmark = std::make_unique<scoring::Benchmark>(scoring::load_benchmark(
            dir / shared.benchmark_folder, shared.version_date, true, false));

        reader.program_dir = dir;
        reader.catalogus_matrix =
            std::make_shared<const catalogue::ReferenceTable>(catalogue::load_catalogus_matrix(
                dir / shared.benchmark_folder / "20210618_ref_scens.json"));
        reader.answers = catalogue::answers_access(answers);
        reader.state = &catalogue;
        reader.progress = &progress;

        window = std::make_unique<QWidget>();
        window->resize(1920, 1050);
        screens::ResultPageHost host;
        host.program_dir = dir;
        host.answers = answers;
        host.shared = &shared;
        host.catalogue = &catalogue;
        host.read_parameter_matrix = [this] { catalogue::step_to_catalogus_read_write(reader); };
        host.show_screen = [this](const QString& s) { screen = s; };
        host.current_screen = [this] { return screen; };
        host.initial_window_size = window->size();
        page = new screens::ResultPage2(std::move(host), window.get());
        page->setGeometry(0, 0, 1920, 2100);
        window->show();
        page->refresh();  // the first read and the first charts
    }
};

// Made and destroyed inside main, while the application object exists.
std::unique_ptr<World> the_world;
World& world() { return *the_world; }

void BM_refresh_without_read(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) w.page->refresh();
    state.SetLabel("rows: " + std::to_string(w.shared.benchmark->df_all_sum.rows()));
}
BENCHMARK(BM_refresh_without_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_refresh_with_read(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.answers->set_bb_trigger(0.0);  // as after "Berekenen"
        w.page->refresh();
    }
}
BENCHMARK(BM_refresh_with_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_score_computation_alone(benchmark::State& state) {
    World& w = world();
    screens::ScoreComputation computation;
    screens::ScoreComputation::Inputs in;
    in.answers = w.answers.get();
    in.catalogue = &w.catalogue;
    in.benchmark = w.shared.benchmark.get();
    in.asp_weights = {0.25, 0.25, 0.25, 0.25};
    in.ketens = &w.page->ketens();
    in.chain_table_file =
        w.dir / w.shared.benchmark_folder / assessment::chain_template_file_name("20210618");
    for (auto _ : state) benchmark::DoNotOptimize(computation.compute(in));
}
BENCHMARK(BM_score_computation_alone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double best_ms(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!fs::exists(fs::path(SLIK_APP_DIR) / "Invul_tabel_bdvariabelen_V9.xlsx")) {
        std::printf(
            "bench_results_refresh: no program-directory data in %s (configure with "
            "SLIK_APPDATA=ON)\n",
            SLIK_APP_DIR);
        return 0;
    }
    the_world = std::make_unique<World>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    World& w = world();
    const double plain = best_ms(7, [&] { w.page->refresh(); });
    const double read = best_ms(5, [&] {
        w.answers->set_bb_trigger(0.0);
        w.page->refresh();
    });
    std::printf("refresh without workbook read: %.1f ms (target 150 ms)\n", plain);
    std::printf("refresh with workbook read:    %.1f ms (target 500 ms)\n", read);
    std::printf("workbook read share: %.2f of a refresh with read\n", (read - plain) / read);
    the_world.reset();
    return 0;
}

// The refresh of the results page with the shipped program-directory data, through the real
// page offscreen: without a workbook read, with one, and the score computation alone for
// the share the page itself adds.

#include "assessment/project_answers.hpp"
#include "screens/results/result_page.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/live_refresh.hpp"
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
    std::unique_ptr<test::LiveRefresh> live;
    std::unique_ptr<QWidget> window;
    screens::ResultPage2* page = nullptr;
    QString screen = QStringLiteral("Result");

    World() {
        fs::copy(SLIK_APP_DIR, dir, fs::copy_options::recursive);
        test::make_catalogue_working_copy(dir);
        live = std::make_unique<test::LiveRefresh>(dir, test::typical_batch());

        window = std::make_unique<QWidget>();
        window->resize(1920, 1050);
        screens::ResultPageHost host;
        host.refresh = live->refresh.get();
        host.show_screen = [this](const QString& s) { screen = s; };
        host.current_screen = [this] { return screen; };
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
    state.SetLabel("rows: " + std::to_string(w.live->data.benchmark->df_all_sum.rows()));
}
BENCHMARK(BM_refresh_without_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_refresh_with_read(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.live->answers->set_bb_trigger(0.0);  // as after "Berekenen"
        w.page->refresh();
    }
}
BENCHMARK(BM_refresh_with_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The refresh steps without the page: the score computation and its inputs.
void BM_score_computation_alone(benchmark::State& state) {
    World& w = world();
    const session::RefreshRequest request;
    for (auto _ : state) benchmark::DoNotOptimize(w.live->refresh->refresh(request));
}
BENCHMARK(BM_score_computation_alone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// From the start of a refresh until the stability of its computation is on screen: the
// refresh itself returns first, the samples follow on the worker thread.
void wait_for_stability(World& w) {
    while (!w.page->stability() && w.page->stability_failure().isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_refresh_until_stability(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.page->refresh();
        wait_for_stability(w);
    }
}
BENCHMARK(BM_refresh_until_stability)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
        w.live->answers->set_bb_trigger(0.0);
        w.page->refresh();
    });
    std::printf("refresh without workbook read: %.1f ms (target 150 ms)\n", plain);
    std::printf("refresh with workbook read:    %.1f ms (target 500 ms)\n", read);
    std::printf("workbook read share: %.2f of a refresh with read\n", (read - plain) / read);
    const double sure = best_ms(5, [&] {
        w.page->refresh();
        wait_for_stability(w);
    });
    std::printf("refresh until its stability is in: %.1f ms (the refresh alone: %.2f of it)\n",
                sure, plain / sure);
    the_world.reset();
    return 0;
}

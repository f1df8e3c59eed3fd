// The refresh of the results page with the shipped program-directory data, through the real
// page offscreen: without a workbook read beside the score computation alone (its anchor),
// the parts of that refresh, the time until its chart files are on disk, and a refresh with
// a workbook read. Medians of repeated runs, all from one run of this program.

#include "assessment/project_answers.hpp"
#include "screens/results/result_page.hpp"
#include "screens/ui/text_input.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/live_refresh.hpp"
#include "tests/support/temp_dir.hpp"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace {

using namespace slik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int repetitions = 15;
constexpr int repetitions_with_read = 7;

struct World {
    test::TempDir temp;
    fs::path dir = temp.path() / "app";
    std::unique_ptr<test::LiveRefresh> live;
    std::unique_ptr<QWidget> window;
    screens::ResultPage2* page = nullptr;
    QString screen = QStringLiteral("Result");

    explicit World(const assessment::ProjectAnswers& answers = test::typical_batch()) {
        fs::copy(SLIK_APP_DIR, dir, fs::copy_options::recursive);
        test::make_catalogue_working_copy(dir);
        live = std::make_unique<test::LiveRefresh>(dir, answers);

        window = std::make_unique<QWidget>();
        window->resize(1920, 1050);
        screens::ResultPageHost host;
        host.refresh = live->refresh.get();
        host.go_to_screen = [this](const QString& s) { screen = s; };
        host.screen_in_view = [this] { return screen; };
        page = new screens::ResultPage2(std::move(host), window.get());
        page->setGeometry(0, 0, 1920, 2100);
        window->show();
        page->refresh();  // the first read and the first charts
        page->finish_chart_files();
    }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One refresh's parts in milliseconds and as shares of that refresh. The parts are disjoint
// spans of the whole on one clock, so the rest is never negative, and neither is a share.
struct Parts {
    std::vector<double> total, score, charts, rest;
    std::vector<double> score_share, charts_share, rest_share;

    void add(const screens::RefreshTimings& t) {
        const Clock::duration rest_of_page = t.total - t.score - t.charts;
        total.push_back(ms(t.total));
        score.push_back(ms(t.score));
        charts.push_back(ms(t.charts));
        rest.push_back(ms(rest_of_page));
        const double whole = static_cast<double>(t.total.count());
        score_share.push_back(static_cast<double>(t.score.count()) / whole);
        charts_share.push_back(static_cast<double>(t.charts.count()) / whole);
        rest_share.push_back(static_cast<double>(rest_of_page.count()) / whole);
    }
};

// Until the label stability of the refresh on screen is in: the samples follow the refresh on
// the worker thread.
void wait_for_stability(screens::ResultPage2& page) {
    while (!page.stability() && page.stability_failure().isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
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
    auto world = std::make_unique<World>();
    screens::ResultPage2& page = *world->page;

    // The chart files of one refresh are written before the next starts, as a user's
    // refreshes are seconds apart; the time they take is measured on its own.
    Parts plain;
    std::vector<double> files_done;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point t0 = Clock::now();
        page.refresh();
        plain.add(page.last_refresh_timings());
        page.finish_chart_files();
        files_done.push_back(ms(Clock::now() - t0));
        wait_for_stability(page);
    }

    // A weight typed in between: the benchmark's scores near the label edges are selected
    // afresh for the score computation, and the explanation of the labels reads them.
    Parts reweighed;
    // Each set of weights new, so that no normalisation kept from before serves it; a weight
    // input takes three characters, and a refresh builds the inputs anew.
    for (int i = 0; i < repetitions; ++i) {
        auto* weight = page.findChild<ui::TextInput*>(QString::number(i % 4));
        if (!weight) break;
        page.number_input(weight, QStringLiteral("0.") + QString::number(1 + i % 9));
        page.refresh();
        reweighed.add(page.last_refresh_timings());
        page.finish_chart_files();
        wait_for_stability(page);
    }

    std::vector<double> until_stability;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point t0 = Clock::now();
        page.refresh();
        wait_for_stability(page);
        until_stability.push_back(ms(Clock::now() - t0));
        page.finish_chart_files();
    }

    // Each with weights of its own: with the same inputs the benchmark's scores near the
    // label edges are kept from the last computation, and the anchor would be no pass at all.
    std::vector<double> score_alone;
    session::RefreshRequest request;
    for (int i = 0; i < repetitions; ++i) {
        request.asp_weights[3] = 0.25 + 0.001 * (i + 1);
        const Clock::time_point t0 = Clock::now();
        const session::RefreshOutcome outcome = world->live->refresh->refresh(request);
        score_alone.push_back(ms(Clock::now() - t0));
        if (outcome.failure != session::RefreshFailure::none) {
            std::printf("bench_results_refresh: the score computation failed: %s\n",
                        outcome.message.c_str());
            return 1;
        }
    }

    // The weight intervals of an open label detail, which the refresh draws again.
    std::vector<double> sensitivity;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point t0 = Clock::now();
        const assessment::WeightSensitivity s = world->live->refresh->weight_sensitivity();
        sensitivity.push_back(ms(Clock::now() - t0));
        if (!s.top) std::printf("bench_results_refresh: no application first\n");
    }

    Parts read;
    for (int i = 0; i < repetitions_with_read; ++i) {
        world->live->answers->set_bb_trigger(0.0);  // as after "Berekenen"
        page.refresh();
        read.add(page.last_refresh_timings());
        page.finish_chart_files();
        wait_for_stability(page);
    }

    // A batch beyond the benchmark's ranges: its samples each bring a normalisation of their
    // own. Beside the same measurement for the batch inside, in this run.
    std::vector<double> until_stability_beyond;
    {
        assessment::ProjectAnswers beyond = test::typical_batch();
        beyond.put("Hoeveelheid vrijkomende baggerspecie", std::string("200000"));
        World far(beyond);
        for (int i = 0; i < 7; ++i) {
            const Clock::time_point t0 = Clock::now();
            far.page->refresh();
            wait_for_stability(*far.page);
            until_stability_beyond.push_back(ms(Clock::now() - t0));
            far.page->finish_chart_files();
        }
    }

    const double total = median(plain.total), anchor = median(score_alone);
    std::printf("results refresh, shipped data (%zu rows), medians of %d\n",
                world->live->data.benchmark->df_all_sum.rows(), repetitions);
    std::printf(
        "  refresh without workbook read: %6.1f ms (target < 25 ms) = %.1fx the score "
        "computation alone (%.1f ms)\n",
        total, total / anchor, anchor);
    std::printf("    %-26s %6.1f ms  share %.2f\n", "score computation", median(plain.score),
                median(plain.score_share));
    std::printf("    %-26s %6.1f ms  share %.2f\n", "bar charts drawn", median(plain.charts),
                median(plain.charts_share));
    std::printf("    %-26s %6.1f ms  share %.2f\n", "rest of the page", median(plain.rest),
                median(plain.rest_share));
    std::printf(
        "  chart files on disk:           %6.1f ms after the refresh started (written off "
        "the UI thread)\n",
        median(files_done));
    std::printf(
        "  refresh with workbook read:    %6.1f ms (target 500 ms), the read and score "
        "computation %.1f ms, share %.2f (medians of %d)\n",
        median(read.total), median(read.score), median(read.score_share), repetitions_with_read);
    if (!reweighed.total.empty())
        std::printf(
            "  refresh after a weight change:  %6.1f ms (target < 25 ms), of which the score "
            "computation %.1f ms, which selects the benchmark's scores near the label edges "
            "anew for the explanation too\n",
            median(reweighed.total), median(reweighed.score));
    std::printf("  weight intervals of the first application: %6.2f ms\n", median(sensitivity));
    std::printf(
        "  refresh until its label stability is on screen: %6.1f ms (1,000 samples on the "
        "worker thread after the refresh)\n",
        median(until_stability));
    const double beyond = median(until_stability_beyond);
    std::printf(
        "  the same for a batch of 200,000 m3, beyond the ranges: %6.1f ms (%.1f-%.1f, medians "
        "of 7; target < 300 ms: %s)\n",
        beyond, *std::min_element(until_stability_beyond.begin(), until_stability_beyond.end()),
        *std::max_element(until_stability_beyond.begin(), until_stability_beyond.end()),
        beyond < 300 ? "met" : "NOT met");
    world.reset();
    return 0;
}

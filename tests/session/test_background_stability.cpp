// The label stability on a worker thread, beside the thread that refreshes: the run reads a
// snapshot of the last computation, a benchmark switch stops it before the old set goes, and
// only a run that was not cancelled reports. Run under ThreadSanitizer too.

#include "session/background_stability.hpp"

#include "assessment/project_answers.hpp"
#include "catalogue/catalogue_state.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/program_data.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace slik::session {
namespace {

using namespace std::chrono_literals;

struct World {
    StartupData data = load_startup_data(test::program_data().dir, default_settings());
    catalogue::CatalogueState state;
    std::shared_ptr<assessment::ProjectAnswers> answers =
        std::make_shared<assessment::ProjectAnswers>(test::typical_batch());
    BackgroundStability background;
    std::unique_ptr<RefreshController> refresh;
    /// Whether the old benchmark was still alive when the other variant was loaded.
    std::vector<bool> old_set_alive_at_load;
    std::weak_ptr<const scoring::Benchmark> old_set;

    World() {
        RefreshServices services;
        services.read_parameter_matrix = [this] {
            test::publish_catalogue(state);
            answers->set_bb_trigger(answers->get(assessment::keys::volume));
        };
        services.before_benchmark_release = [this] {
            old_set = data.benchmark;
            background.release_benchmark();
        };
        services.before_benchmark_load = [this] {
            old_set_alive_at_load.push_back(!old_set.expired());
        };
        refresh = std::make_unique<RefreshController>(data, state, answers, std::move(services));
    }
    void run(std::array<double, 4> weights = {0.25, 0.25, 0.25, 0.25}, bool sediment = true) {
        ASSERT_EQ(refresh->refresh({weights, sediment}).failure, RefreshFailure::none);
    }
};

// What the worker reported, handed to the test thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::uint64_t> generations;
    std::optional<assessment::StabilityResult> last;
    std::string failure;

    BackgroundStability::Done done() {
        return
            [this](std::uint64_t g, std::optional<assessment::StabilityResult> r, std::string f) {
                std::lock_guard lock(mutex);
                generations.push_back(g);
                last = std::move(r);
                failure = std::move(f);
                arrived.notify_all();
            };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 120s, [&] { return generations.size() >= count; });
    }
};

assessment::StabilityOptions samples(std::size_t n) {
    assessment::StabilityOptions o;
    o.samples = n;
    return o;
}

void expect_same(const assessment::StabilityResult& a, const assessment::StabilityResult& b) {
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.full_computations, b.full_computations);
    for (std::size_t u = 0; u < a.applications.size(); ++u) {
        EXPECT_EQ(a.applications[u].label_probabilities, b.applications[u].label_probabilities);
        EXPECT_EQ(a.applications[u].score_low, b.applications[u].score_low);
        EXPECT_EQ(a.applications[u].score_high, b.applications[u].score_high);
        EXPECT_EQ(a.applications[u].rank_probability, b.applications[u].rank_probability);
    }
}

TEST(BackgroundStability, ARunOnASnapshotGivesWhatTheControllerGives) {
    World w;
    w.run();
    Reports reports;
    w.background.start(w.refresh->stability_inputs(), 7, samples(300), reports.done());
    // Meanwhile the refreshing thread explains and samples with its own cache and threads.
    const auto& explanation = w.refresh->explanation();
    EXPECT_EQ(explanation.applications.size(), assessment::scored_application_count);
    const auto expected = w.refresh->stability(samples(300));
    ASSERT_TRUE(reports.wait_for(1));
    w.background.cancel_and_join();
    ASSERT_TRUE(expected);
    ASSERT_TRUE(reports.last) << reports.failure;
    EXPECT_EQ(reports.generations, std::vector<std::uint64_t>{7});
    expect_same(*reports.last, *expected);
}

TEST(BackgroundStability, ARefreshMeanwhileLeavesTheRunItsOwnInputs) {
    World w;
    w.run();
    Reports reports;
    w.background.start(w.refresh->stability_inputs(), 1, samples(400), reports.done());
    const auto first = w.refresh->stability(samples(400));
    // New chain storage and other weights for the next computation; the run goes on with
    // the old ones.
    auto& chain = w.refresh->ketens()[2];
    chain = std::vector<std::string>(chain);
    w.run({0.7, 0.1, 0.1, 0.1});
    ASSERT_TRUE(reports.wait_for(1));
    w.background.cancel_and_join();
    ASSERT_TRUE(reports.last) << reports.failure;
    expect_same(*reports.last, *first);
}

TEST(BackgroundStability, TheBenchmarkSwitchStopsTheRunBeforeTheOldSetGoes) {
    World w;
    w.run();
    Reports reports;
    w.background.start(w.refresh->stability_inputs(), 1, samples(200'000), reports.done());
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(w.background.running());
    w.run({0.25, 0.25, 0.25, 0.25}, false);
    EXPECT_FALSE(w.background.running());
    // The run held the old set only until it was stopped: the other was loaded without it.
    EXPECT_EQ(w.old_set_alive_at_load, std::vector<bool>{false});
    // A cancelled run never reports.
    {
        std::lock_guard lock(reports.mutex);
        EXPECT_TRUE(reports.generations.empty());
    }
    // The next run samples against the new set, as the controller does.
    w.background.start(w.refresh->stability_inputs(), 2, samples(300), reports.done());
    ASSERT_TRUE(reports.wait_for(1));
    w.background.cancel_and_join();
    EXPECT_EQ(reports.generations, std::vector<std::uint64_t>{2});
    const auto expected = w.refresh->stability(samples(300));
    ASSERT_TRUE(expected && reports.last);
    expect_same(*reports.last, *expected);
}

TEST(BackgroundStability, AStartCancelsTheRunBeforeAndItsOwnerJoinsTheLast) {
    World w;
    w.run();
    Reports reports;
    {
        BackgroundStability background;
        background.start(w.refresh->stability_inputs(), 1, samples(200'000), reports.done());
        background.start(w.refresh->stability_inputs(), 2, samples(200), reports.done());
        ASSERT_TRUE(reports.wait_for(1));
        background.start(w.refresh->stability_inputs(), 3, samples(200'000), reports.done());
    }
    EXPECT_EQ(reports.generations, std::vector<std::uint64_t>{2});
}

}  // namespace
}  // namespace slik::session

#pragma once

// The label stability of the last computation, sampled on a thread of its own so that the
// refresh that made the computation returns and draws before the samples are in.

#include "assessment/label_edge_cache.hpp"
#include "assessment/label_stability.hpp"
#include "common/worker_pool.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace slik::scoring {
struct Benchmark;
}

namespace slik::session {

/// Everything one stability run reads, held by shared ownership or by copy: a refresh that
/// replaces the matrix, the chains or the benchmark meanwhile leaves the run's inputs alone.
struct StabilityInputs {
    std::shared_ptr<const assessment::ProjectAnswers> answers;
    std::shared_ptr<const scoring::ParameterMatrix> idx_cat;
    std::shared_ptr<const assessment::Laagdiktes> laagdiktes;
    assessment::Ketens ketens;
    std::shared_ptr<const assessment::ChainTemplateTable> chain_table;
    std::shared_ptr<const scoring::Benchmark> benchmark;
    std::shared_ptr<const assessment::CatalogueRanges> ranges;
    bool emission_sed = true;
    assessment::ScoreState distances;
    std::array<double, 4> asp_weights{};
};

/// label_stability on a snapshot; nothing when cancelled. Throws what label_stability throws.
std::optional<assessment::StabilityResult> run_stability(const StabilityInputs& in,
                                                         assessment::StabilityOptions options,
                                                         assessment::LabelEdgeCache* cache,
                                                         WorkerPool* pool);

/// One stability run at a time on a worker thread, with its own threads for the samples and
/// its own benchmark scores kept near the label edges, so that it shares nothing with the
/// thread that started it.
class BackgroundStability final {
public:
    /// Called on the worker thread when a run ends that was not cancelled: its result, or
    /// the reason it failed (in Dutch) and no result.
    using Done =
        std::function<void(std::uint64_t generation,
                           std::optional<assessment::StabilityResult> result, std::string failure)>;

    BackgroundStability() = default;
    BackgroundStability(const BackgroundStability&) = delete;
    BackgroundStability& operator=(const BackgroundStability&) = delete;
    ~BackgroundStability();

    /// Cancels a run still going, waits for it and starts one on `inputs`.
    void start(StabilityInputs inputs, std::uint64_t generation,
               assessment::StabilityOptions options, Done done);
    /// Asks the run going to stop between two samples; returns at once.
    void cancel();
    /// Cancels and waits: afterwards no Done call is running and none will come.
    void cancel_and_join();
    /// Before the benchmark is replaced: waits for the run and forgets the scores kept for
    /// the old set, so that the old set can go before the new one is loaded.
    void release_benchmark();
    /// Whether a run was started and has not ended yet.
    bool running() const { return running_.load(); }

private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::atomic<bool> running_{false};
    // Used by the worker thread alone; the UI thread touches them only after a join.
    assessment::LabelEdgeCache edges_;
    const scoring::Benchmark* cached_for_ = nullptr;
    WorkerPool pool_;
};

}  // namespace slik::session

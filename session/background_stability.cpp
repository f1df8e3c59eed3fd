/*
 * Runs the label sampling on one worker thread and hands its outcome to a callback. Each start
 * first ends the previous run, then drops the kept edge scores if the benchmark differs, and only
 * then launches the thread. The worker and its owner share the cancel flag, the running flag, the
 * edge cache and the pool; joining before the cache is touched is what keeps it free of locks.
 */
#include "session/background_stability.hpp"

#include "scoring/benchmark_loading.hpp"
#include "assessment/project_answers.hpp"
#include "common/diagnostic_log.hpp"

namespace slik::session {

std::optional<assessment::StabilityResult> run_stability(const StabilityInputs& s,
                                                         assessment::StabilityOptions options,
                                                         assessment::LabelEdgeCache* cache,
                                                         WorkerPool* pool) {
    assessment::ScoreInputs in{
        *s.answers,     *s.idx_cat,    *s.laagdiktes, s.benchmark->df_all_sum,
        s.emission_sed, s.asp_weights, s.ketens,      *s.chain_table};
    in.scoring_options.pool = pool;
    // A pool the caller already chose for the sampling wins.
    if (!options.scoring.pool) options.scoring.pool = pool;
    return assessment::label_stability(in, s.distances, *s.ranges, options, cache);
}

BackgroundStability::~BackgroundStability() { cancel_and_join(); }

void BackgroundStability::start(StabilityInputs inputs, std::uint64_t generation,
                                assessment::StabilityOptions options, Done done) {
    cancel_and_join();
    // The scores kept near the label edges belong to one benchmark; a new set may reuse the
    // old one's address.
    if (cached_for_ != inputs.benchmark.get()) {
        edges_.clear();
        cached_for_ = inputs.benchmark.get();
    }
    // A fresh flag per run, since the old one stays true once cancelled. The thread's own copy
    // keeps the raw pointer in the options valid.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    options.cancel = cancel_.get();
    options.scoring.pool = &pool_;
    running_ = true;
    thread_ = std::thread([this, inputs = std::move(inputs), generation, options,
                           done = std::move(done), flag = cancel_] {
        std::optional<assessment::StabilityResult> result;
        std::string failure;
        try {
            result = run_stability(inputs, options, &edges_, &pool_);
        } catch (const std::exception& e) {
            failure = e.what();
            diagnostic_log().warn("Labelzekerheid niet berekend: {}", failure);
        }
        // A cancelled run reports nothing, even if it failed.
        if (!flag->load() && (result || !failure.empty()))
            done(generation, std::move(result), std::move(failure));
        // Cleared after the callback, so running() is still true inside it.
        running_ = false;
    });
}

void BackgroundStability::cancel() {
    if (cancel_) cancel_->store(true);
}

void BackgroundStability::cancel_and_join() {
    cancel();
    // A finished thread stays joinable until joined, and assigning over it would terminate the
    // program. Calling this from the callback would make the thread join itself.
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

void BackgroundStability::release_benchmark() {
    cancel_and_join();
    edges_.clear();
    cached_for_ = nullptr;
}

}  // namespace slik::session

/*
 * Tests a pool that splits a job into numbered parts, runs part 0 on the calling thread and keeps
 * its worker threads for later jobs. Counters per part or per index show that nothing is skipped
 * or done twice. A run comes back, normally or by exception, after its parts have ended, which is
 * what lets the lambdas here capture locals by reference.
 */
#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace slik {
namespace {

TEST(WorkerPool, EveryPartRunsOnceAndTheWorkersAreKeptBetweenJobs) {
    WorkerPool pool;
    for (const unsigned parts : {1u, 5u, 3u, 8u, 8u}) {
        std::vector<std::atomic<int>> runs(parts);
        std::set<std::thread::id> threads;
        std::mutex m;
        pool.run(parts, [&](unsigned p) {
            ++runs[p];
            // Parts run at the same time and std::set is not thread-safe; the atomic counters need
            // no lock.
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        });
        for (unsigned p = 0; p < parts; ++p) EXPECT_EQ(runs[p].load(), 1) << parts << " " << p;
        EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "part 0 runs on the caller";
    }
    // The largest job has 8 parts, one of them on the caller, so 7 workers are enough and the
    // repeated job added none.
    EXPECT_EQ(pool.workers(), 7u);
}

TEST(WorkerPool, RangesCoverTheWholeSpanWithoutOverlap) {
    WorkerPool pool;
    // Includes an empty span, where no index may be touched, and fewer items than parts, as with 1
    // item over 4.
    for (const auto& [n, parts] :
         {std::pair<std::size_t, unsigned>{0, 4}, {1, 4}, {10, 3}, {1000, 7}, {5, 1}}) {
        std::vector<std::atomic<int>> hits(n);
        parallel_ranges(pool, n, parts, [&](unsigned, std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) ++hits[i];
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1) << n << " " << i;
    }
}

TEST(WorkerPool, AFailingPartReachesTheCallerAfterTheOthersFinished) {
    WorkerPool pool;
    for (const unsigned failing : {0u, 3u}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(pool.run(6,
                              [&](unsigned p) {
                                  if (p == failing) throw std::runtime_error("part failed");
                                  // The delay keeps the other parts busy when the failure happens,
                                  // so a run that rethrew at once would show fewer than 5
                                  // finished.
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  ++finished;
                              }),
                     std::runtime_error);
        EXPECT_EQ(finished.load(), 5);
    }
    // The pool stays usable.
    std::atomic<int> runs{0};
    pool.run(6, [&](unsigned) { ++runs; });
    EXPECT_EQ(runs.load(), 6);
}

TEST(WorkerPool, JobsFromSeveralThreadsRunOneAtATime) {
    WorkerPool pool;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                pool.run(3, [&](unsigned p) {
                    // Only one part per job is counted, so parts of the same job running side by
                    // side do not raise the number.
                    if (p != 0) return;
                    const int now = ++inside;
                    most = std::max(most.load(), now);
                    std::this_thread::yield();
                    --inside;
                });
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace slik

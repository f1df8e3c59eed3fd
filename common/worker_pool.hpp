#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace slik {

/// Worker threads kept between jobs: a refresh runs several short parallel steps, and
/// starting threads for each would cost as much as a step. The threads start when a job
/// first needs them and are joined when the pool is destroyed. One job runs at a time; a
/// second caller waits for the first.
class WorkerPool final {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    /// Runs job(part) for every part in [0, parts), part 0 on the calling thread, and returns
    /// when all have finished. The first exception a part throws is rethrown here.
    void run(unsigned parts, const std::function<void(unsigned)>& job);

    /// Threads started so far.
    std::size_t workers() const;

private:
    void work();

    std::mutex job_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(unsigned)>* job_ = nullptr;
    unsigned parts_ = 0, next_part_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
};

/// Splits [0, n) into `parts` ranges of equal size; f(part, begin, end) runs once for each.
/// One part, or nothing to split, runs on the calling thread without the pool.
template <typename F>
void parallel_ranges(WorkerPool& pool, std::size_t n, unsigned parts, F&& f) {
    if (parts <= 1 || n == 0) {
        f(0u, std::size_t{0}, n);
        return;
    }
    const std::size_t size = (n + parts - 1) / parts;
    const std::function<void(unsigned)> job = [&](unsigned p) {
        const std::size_t b = std::min(n, p * size), e = std::min(n, b + size);
        f(p, b, e);
    };
    pool.run(parts, job);
}

}  // namespace slik

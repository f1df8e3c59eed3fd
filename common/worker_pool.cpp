/*
 * Shares the parts of one job among kept threads. run() publishes the job under mutex_, raises
 * generation_ and wakes the workers, which draw part numbers until none is left. The caller runs
 * part 0 and then waits until pending_ is zero.
 */
#include "common/worker_pool.hpp"

namespace slik {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
}

std::size_t WorkerPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void WorkerPool::run(unsigned parts, const std::function<void(unsigned)>& job) {
    if (parts == 0) return;
    std::lock_guard serial(job_mutex_);
    {
        std::lock_guard lock(mutex_);
        while (workers_.size() + 1 < parts) workers_.emplace_back([this] { work(); });
        job_ = &job;
        parts_ = parts;
        next_part_ = 1;
        pending_ = parts - 1;
        failure_ = nullptr;
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr own;
    try {
        job(0);
    } catch (...) {
        own = std::current_exception();
    }
    // The workers hold a reference to job until the last part is done.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
    // An exception from part 0 takes precedence over one from a worker.
    if (!own) own = failure_;
    failure_ = nullptr;
    lock.unlock();
    if (own) std::rethrow_exception(own);
}

void WorkerPool::work() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A worker that wakes after the others have drawn all parts finds next_part_ equal to
        // parts_ and sleeps on, so it does not pick up a job_ that run() has already cleared.
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && next_part_ < parts_); });
        if (stopping_) return;
        seen = generation_;
        while (next_part_ < parts_) {
            const unsigned part = next_part_++;
            const auto* job = job_;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                (*job)(part);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown && !failure_) failure_ = thrown;
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

}  // namespace slik

#pragma once

// Batches scored on several threads at once and taken back in the order they came in. At
// most `window` are held, done or not, so memory stays that of a few batches however many
// the input holds.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace slik::cli {

template <typename Result>
class OrderedBatches final {
public:
    OrderedBatches(unsigned threads, std::size_t window) : window_(window) {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }
    OrderedBatches(const OrderedBatches&) = delete;
    OrderedBatches& operator=(const OrderedBatches&) = delete;
    // What runs finishes, what waits never starts; the results are dropped.
    ~OrderedBatches() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }

    bool full() const {
        std::lock_guard lock(mutex_);
        return held_.size() >= window_;
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return held_.empty();
    }

    /// Queues a batch. `job` must not throw.
    void add(std::function<Result()> job) {
        auto slot = std::make_shared<Slot>();
        slot->job = std::move(job);
        {
            std::lock_guard lock(mutex_);
            held_.push_back(slot);
            waiting_.push_back(std::move(slot));
        }
        wake_.notify_one();
    }

    /// The result of the oldest batch held, once it is done. Only when not empty().
    Result take_oldest() {
        std::unique_lock lock(mutex_);
        const std::shared_ptr<Slot> slot = held_.front();
        done_.wait(lock, [&] { return slot->result.has_value(); });
        held_.pop_front();
        return std::move(*slot->result);
    }

private:
    struct Slot {
        std::function<Result()> job;
        std::optional<Result> result;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            const std::shared_ptr<Slot> slot = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            Result r = slot->job();
            slot->job = nullptr;
            lock.lock();
            slot->result.emplace(std::move(r));
            done_.notify_all();
        }
    }

    const std::size_t window_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<Slot>> held_;     // in input order
    std::deque<std::shared_ptr<Slot>> waiting_;  // not yet started
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace slik::cli

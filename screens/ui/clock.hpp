#pragma once

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace slik::ui {

namespace detail {
struct TimerState;
}

/// A scheduled call. Copies refer to the same timer; an empty event refers to none.
class TimerEvent {
public:
    TimerEvent() = default;
    explicit TimerEvent(std::shared_ptr<detail::TimerState> state);

    /// Stops the timer; a cancelled one-shot timer never fires, a repeating one fires no more.
    void cancel();
    /// True while the timer may still fire.
    bool is_pending() const;

private:
    std::shared_ptr<detail::TimerState> state_;
};

/// The UI thread's timers. Pages receive one, so that tests can drive time instead of
/// sleeping through the delays the program uses.
class Clock {
public:
    virtual ~Clock() = default;

    /// Calls `callback` once, `seconds` from now. The timer dies with `context`.
    virtual TimerEvent schedule_once(QObject* context, double seconds,
                                     std::function<void()> callback) = 0;
    /// Calls `callback` every `seconds` until cancelled or until `context` is destroyed.
    virtual TimerEvent schedule_interval(QObject* context, double seconds,
                                         std::function<void()> callback) = 0;
};

/// The clock of the running program: Qt timers on the UI thread.
Clock& system_clock();

/// A clock that moves only when told to. Timers fire in order of their due time
/// (ties in order of scheduling) while `advance` runs.
class ManualClock final : public Clock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimerEvent schedule_once(QObject* context, double seconds,
                             std::function<void()> callback) override;
    TimerEvent schedule_interval(QObject* context, double seconds,
                                 std::function<void()> callback) override;

    /// Moves time forward, firing every timer that falls due on the way, including timers
    /// that the callbacks schedule within the interval.
    void advance(double seconds);
    /// Seconds since the clock was made.
    double now() const { return now_; }
    /// Number of timers that may still fire.
    int pending_count() const;

private:
    TimerEvent add(QObject* context, double seconds, bool repeating, std::function<void()> cb);

    double now_ = 0.0;
    unsigned long long next_sequence_ = 0;
    std::vector<std::shared_ptr<detail::TimerState>> timers_;
};

}  // namespace slik::ui

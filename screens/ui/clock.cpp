/*
 * Runs delayed and repeated callbacks behind one interface, either on Qt timers or on a simulated
 * time that moves when advance() is called. Both clocks describe a scheduled call in a shared
 * TimerState, and the TimerEvent given to the caller points at that same state. Cancelling
 * therefore sets a flag that the clock checks before it fires. A one-shot timer sets the same flag
 * on itself just before its callback runs, so it already reads as no longer pending inside that
 * callback.
 */
#include "screens/ui/clock.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace slik::ui {

namespace detail {
// What a clock and the copies of a TimerEvent share. has_context is kept apart from context
// because a QPointer is null both when no context was given and when the context has been
// destroyed; just the second case ends the timer.
struct TimerState {
    bool cancelled = false;
    bool repeating = false;
    double interval = 0.0;
    double due = 0.0;
    unsigned long long sequence = 0;
    bool has_context = false;
    bool uses_qt = false;
    QPointer<QObject> context;
    QPointer<QTimer> qt_timer;
    std::function<void()> callback;

    bool alive() const { return !cancelled && (!has_context || !context.isNull()); }
};
}  // namespace detail

TimerEvent::TimerEvent(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}

// May be called from inside the timer's own callback, hence deleteLater() instead of delete. The
// QPointer is null once the QTimer has gone with its context, and then setting the flag is enough.
void TimerEvent::cancel() {
    if (!state_) return;
    state_->cancelled = true;
    if (state_->qt_timer) {
        state_->qt_timer->stop();
        state_->qt_timer->deleteLater();
    }
}

// For a Qt timer the QTimer must still exist as well, since the flag is not set when the QTimer is
// destroyed from outside.
bool TimerEvent::is_pending() const {
    if (!state_ || !state_->alive()) return false;
    return !state_->uses_qt || !state_->qt_timer.isNull();
}

namespace {

class QtClock final : public Clock {
public:
    TimerEvent schedule_once(QObject* context, double seconds,
                             std::function<void()> callback) override {
        return start(context, seconds, false, std::move(callback));
    }
    TimerEvent schedule_interval(QObject* context, double seconds,
                                 std::function<void()> callback) override {
        return start(context, seconds, true, std::move(callback));
    }

private:
    static TimerEvent start(QObject* context, double seconds, bool repeating,
                            std::function<void()> callback) {
        auto state = std::make_shared<detail::TimerState>();
        state->repeating = repeating;
        state->interval = seconds;
        state->has_context = context != nullptr;
        state->context = context;
        state->uses_qt = true;
        state->callback = std::move(callback);
        auto* timer = new QTimer(context);
        timer->setSingleShot(!repeating);
        timer->setTimerType(Qt::PreciseTimer);
        // Qt counts whole milliseconds: 0.25 s becomes 250, and a negative delay becomes 0, which
        // fires on a coming pass of the event loop.
        timer->setInterval(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
        state->qt_timer = timer;
        // The connection, owned by the timer, keeps the state alive while the timer exists.
        QObject::connect(timer, &QTimer::timeout, timer, [state, timer] {
            if (!state->alive()) {
                timer->deleteLater();
                return;
            }
            if (!state->repeating) {
                state->cancelled = true;
                timer->deleteLater();
            }
            auto callback = state->callback;  // the callback may cancel its own timer
            callback();
        });
        timer->start();
        return TimerEvent(state);
    }
};

}  // namespace

Clock& system_clock() {
    static QtClock clock;
    return clock;
}

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

TimerEvent ManualClock::schedule_once(QObject* context, double seconds,
                                      std::function<void()> callback) {
    return add(context, seconds, false, std::move(callback));
}

TimerEvent ManualClock::schedule_interval(QObject* context, double seconds,
                                          std::function<void()> callback) {
    return add(context, seconds, true, std::move(callback));
}

// The due time counts from now_, which during advance() is the due time of the timer being fired.
// A callback at 0.2 that schedules another 0.3 later thus gets 0.5, and one advance(0.5) from zero
// fires both.
TimerEvent ManualClock::add(QObject* context, double seconds, bool repeating,
                            std::function<void()> cb) {
    auto state = std::make_shared<detail::TimerState>();
    state->repeating = repeating;
    state->interval = std::max(0.0, seconds);
    state->due = now_ + state->interval;
    state->sequence = next_sequence_++;
    state->has_context = context != nullptr;
    state->context = context;
    state->callback = std::move(cb);
    timers_.push_back(state);
    return TimerEvent(state);
}

// Fires one timer per pass and searches the list afresh each time, because a callback may add or
// cancel timers.
void ManualClock::advance(double seconds) {
    const double end = now_ + std::max(0.0, seconds);
    // Absorbs rounding in summed intervals: the third firing of a 0.1 s timer falls due at
    // 0.30000000000000004, yet advance(0.3) must still reach it.
    constexpr double slack = 1e-9;
    for (;;) {
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                     [](const auto& s) { return !s->alive(); }),
                      timers_.end());
        std::shared_ptr<detail::TimerState> next;
        for (const auto& s : timers_) {
            if (s->due > end + slack) continue;
            if (!next || s->due < next->due - slack ||
                (std::abs(s->due - next->due) <= slack && s->sequence < next->sequence))
                next = s;
        }
        if (!next) break;
        // Time moves before the callback runs, so now() and new timers inside it see the moment of
        // firing.
        now_ = std::max(now_, next->due);
        if (next->repeating) {
            // A zero interval would fire forever within one advance.
            next->due = now_ + std::max(next->interval, 1e-3);
            // A new number puts the repeating timer behind those already waiting for the same
            // instant: a 1 s interval that fires at 1 comes after a one-shot scheduled earlier for
            // 2.
            next->sequence = next_sequence_++;
        } else {
            next->cancelled = true;
        }
        auto callback = next->callback;
        callback();
    }
    now_ = end;
}

int ManualClock::pending_count() const {
    // Dead timers stay in the list until the next advance() drops them, so its size would count
    // too many.
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& s) { return s->alive(); }));
}

}  // namespace slik::ui

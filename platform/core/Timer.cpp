/*
 * Runs a callback on the main event loop once or repeatedly after an interval, keeping its state
 * in a shared State that the posted task reaches only through a weak pointer. A repeating timer
 * posts its next firing before the callback runs. invalidate() cancels the pending post, and the
 * destructor also clears the owner, so a task that still runs later finds no timer and does
 * nothing.
 */
#include "platform/core/Timer.h"

namespace sondrift::core {

struct Timer::State {
    Timer* owner = nullptr;
    double start = 0;
    long fired = 0;
    bool valid = true;
    TimerId pending = 0;
    std::function<void(Timer&)> fire;
};

std::unique_ptr<Timer> Timer::scheduled(double intervalSeconds, Repeat repeat,
                                        std::function<void(Timer&)> fire) {
    std::unique_ptr<Timer> timer(new Timer(intervalSeconds, repeat, std::move(fire)));
    timer->state_->start = EventLoop::main().now();
    timer->schedule(timer->state_->start + timer->interval_);
    return timer;
}

// A negative interval is taken as 0.
Timer::Timer(double interval, Repeat repeat, std::function<void(Timer&)> fire)
    : state_(std::make_shared<State>()), interval_(interval > 0 ? interval : 0), repeat_(repeat) {
    state_->owner = this;
    state_->fire = std::move(fire);
}

Timer::~Timer() {
    invalidate();
    state_->owner = nullptr;
}

void Timer::schedule(double due) {
    std::weak_ptr<State> weak = state_;
    double delay = due - EventLoop::main().now();
    state_->pending = EventLoop::main().postAfter(delay, [weak] {
        auto state = weak.lock();
        if (!state || !state->valid || !state->owner) return;
        Timer* timer = state->owner;
        state->pending = 0;
        if (timer->repeat_ == Repeat::Repeating) {
            // Scheduled from the due time, not from now, so a repeating timer does not drift.
            double interval = timer->interval_ > 0 ? timer->interval_ : 1e-3;
            ++state->fired;
            // With start 10 and interval 2 the first firing is due at 12; fired then becomes 1 and
            // the next is due at 14, whenever the loop actually ran this one.
            timer->schedule(state->start + interval * static_cast<double>(state->fired + 1));
        } else {
            state->valid = false;
        }
        auto fire = state->fire;  // the callback may destroy the timer
        fire(*timer);
    });
}

void Timer::invalidate() {
    if (!state_->valid) return;
    state_->valid = false;
    if (state_->pending) EventLoop::main().cancel(state_->pending);
    state_->pending = 0;
}

bool Timer::isValid() const { return state_->valid; }

}  // namespace sondrift::core

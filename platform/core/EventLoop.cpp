/*
 * A single-threaded task loop. post() queues immediate tasks and postAfter() files timers in a map
 * ordered by due time, then by sequence; takeReady() hands out queued tasks before any due timer.
 * run() sleeps on one condition variable in between, while runUntilIdle() and advance() drive the
 * loop in tests, waiting for the background-work counter to reach zero and stepping a manual
 * clock. One mutex guards the queue, the timers, the clock, the counter and the bound thread.
 */
#include "platform/core/EventLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/core/MainQueue.h"

namespace sondrift::core {
namespace {
// Timers due within a nanosecond of now count as due, so sums of intervals that round a
// hair past a moment still fire at it.
constexpr double kEpsilon = 1e-9;
}  // namespace

EventLoop& EventLoop::main() {
    // Never destroyed: background threads may still post while the process exits.
    static EventLoop* loop = new EventLoop();
    return *loop;
}

// The loop starts on a steady clock, bound to the thread that constructs it, which for main() is
// the first caller.
EventLoop::EventLoop() : clock_(std::make_shared<SteadyClock>()), thread_(std::this_thread::get_id()) {}

void EventLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::shared_ptr<Clock> EventLoop::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

double EventLoop::now() const { return clock()->now(); }

void EventLoop::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
}

bool EventLoop::isLoopThread() const {
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void EventLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++posted_;
    }
    wake_.notify_all();
}

std::uint64_t EventLoop::postedTasks() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

TimerId EventLoop::postAfter(double seconds, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        // Negative, zero and NaN delays all become 0, since NaN fails the comparison, so such a
        // timer is due at once.
        if (!(seconds > 0)) seconds = 0;
        // The id doubles as the key's sequence, so timers with equal due times fire in the order
        // they were posted; timerKeys_ maps the id back to its key so cancel() can erase it from
        // the map.
        id = nextSequence_++;
        TimerKey key{clock_->now() + seconds, id};
        timers_.emplace(key, std::move(task));
        timerKeys_.emplace(id, key);
    }
    wake_.notify_all();
    return id;
}

void EventLoop::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = timerKeys_.find(id);
    // An unknown, already fired or already cancelled id is ignored.
    if (it == timerKeys_.end()) return;
    timers_.erase(it->second);
    timerKeys_.erase(it);
}

bool EventLoop::takeReady(Task& task) {
    std::lock_guard lock(mutex_);
    // Posted tasks always go first; only the earliest timer is checked on each call.
    if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        return true;
    }
    if (!timers_.empty()) {
        auto first = timers_.begin();
        if (first->first.due <= clock_->now() + kEpsilon) {
            task = std::move(first->second);
            timerKeys_.erase(first->first.sequence);
            timers_.erase(first);
            return true;
        }
    }
    return false;
}

bool EventLoop::runReadyTasks() {
    bool ran = false;
    Task task;
    while (takeReady(task)) {
        ran = true;
        // The task runs outside the lock, so it may post or cancel freely; clearing it afterwards
        // releases what it captured before the next take.
        if (task) task();
        task = nullptr;
    }
    return ran;
}

void EventLoop::run() {
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    for (;;) {
        runReadyTasks();
        std::unique_lock lock(mutex_);
        if (quit_) return;
        // Tasks posted while running are taken at once, without sleeping.
        if (!tasks_.empty()) continue;
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            double wait = timers_.begin()->first.due - clock_->now();
            if (wait > 0) {
                // A manual clock does not move by itself: wait for a post instead.
                if (clock_->isManual()) wait = 0.05;
                // A post, quit or spurious wake-up ends the wait early; the loop re-checks
                // everything on each pass.
                wake_.wait_for(lock, std::chrono::duration<double>(wait));
            }
        }
    }
}

void EventLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void EventLoop::runUntilIdle() {
    for (;;) {
        runReadyTasks();
        std::unique_lock lock(mutex_);
        if (!tasks_.empty()) continue;
        // A timer that is due now counts as ready work, but later timers do not keep the loop
        // going.
        if (!timers_.empty() && timers_.begin()->first.due <= clock_->now() + kEpsilon) continue;
        if (background_ == 0) return;
        // Background work is real work on other threads, not a clock: wait for its outcome.
        bool woke = wake_.wait_for(lock, std::chrono::minutes(5), [this] {
            return !tasks_.empty() || background_ == 0;
        });
        // When neither a task nor a zero count arrives within five minutes, it reports and returns
        // rather than hanging.
        if (!woke) {
            std::fprintf(stderr, "runUntilIdle: background work did not finish within 5 minutes\n");
            return;
        }
    }
}

void EventLoop::advance(double seconds) {
    auto manual = std::dynamic_pointer_cast<ManualClock>(clock());
    if (!manual) {
        std::fprintf(stderr, "EventLoop::advance needs a manual clock\n");
        std::abort();
    }
    // Example: at 10.0 with timers at 10.5 and 11.0, advance(0.8) runs idle work, sets the clock
    // to 10.5 and fires that timer, stops because 11.0 is past 10.8, then sets the clock to 10.8.
    double target = manual->now() + seconds;
    for (;;) {
        runUntilIdle();
        double due;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first.due > target + kEpsilon) break;
            due = timers_.begin()->first.due;
        }
        manual->setNow(due);
    }
    manual->setNow(target);
    runUntilIdle();
}

void EventLoop::beginBackgroundWork() {
    std::lock_guard lock(mutex_);
    ++background_;
}

void EventLoop::endBackgroundWork() {
    {
        std::lock_guard lock(mutex_);
        --background_;
    }
    // The notify wakes a runUntilIdle that is waiting for the count to reach zero.
    wake_.notify_all();
}

void EventLoop::reset() {
    std::lock_guard lock(mutex_);
    // The background count is left as it is, so jobs still in flight are awaited as before.
    tasks_.clear();
    timers_.clear();
    timerKeys_.clear();
}

void assertMainThread(const char* where) {
    if (!MainQueue::isMainThread()) {
        std::fprintf(stderr, "not on the main thread: %s\n", where ? where : "(unknown)");
        std::abort();
    }
}

}  // namespace sondrift::core

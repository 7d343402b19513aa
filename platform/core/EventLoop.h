#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/core/Clock.h"

namespace sondrift::core {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// The main thread's event loop. Every view, controller and user-default write lives on the
// thread the loop is bound to; other threads hand work to it with post() and postAfter().
//
// Thread safety: post, postAfter, cancel, quit and the background-work counters may be
// called from any thread; run, runUntilIdle and advance only on the loop's thread.
class EventLoop {
public:
    // The process's main loop, bound to the first thread that asks for it.
    static EventLoop& main();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    double now() const;

    // Makes the calling thread the loop's thread (tests and the executable call this once).
    void bindToCurrentThread();
    bool isLoopThread() const;

    void post(Task task);
    // How many tasks post() has taken since the process started (tests count the tasks a job
    // sends to the main loop).
    std::uint64_t postedTasks() const;
    // Runs the task once the clock has moved the given number of seconds on.
    TimerId postAfter(double seconds, Task task);
    void cancel(TimerId id);

    // Runs until quit() is called, sleeping until the next task or timer is due.
    void run();
    void quit();

    // Runs every task that is ready now (and those they post), and waits for work that
    // background queues still have under way so that its completions run too. Timers due
    // later are left alone. Used by tests and by the benchmark drivers.
    void runUntilIdle();
    // With a manual clock: moves time forward, firing due timers in time order, each at its
    // own time, and runs everything they cause.
    void advance(double seconds);

    // Background queues count the jobs they hold, so runUntilIdle can wait for them.
    void beginBackgroundWork();
    void endBackgroundWork();

    // Drops every pending task and timer (tests call this between cases).
    void reset();

private:
    EventLoop();
    bool runReadyTasks();
    bool takeReady(Task& task);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Clock> clock_;
    std::deque<Task> tasks_;
    struct TimerKey {
        double due;
        std::uint64_t sequence;
        bool operator<(const TimerKey& o) const {
            return due < o.due || (due == o.due && sequence < o.sequence);
        }
    };
    std::map<TimerKey, Task> timers_;
    std::unordered_map<TimerId, TimerKey> timerKeys_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t posted_ = 0;
    int background_ = 0;
    bool quit_ = false;
    std::thread::id thread_;
};

}  // namespace sondrift::core

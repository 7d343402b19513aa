#pragma once

#include <functional>
#include <memory>

#include "platform/core/EventLoop.h"

namespace sondrift::core {

// A timer on the main loop, driven by the injected clock. Destroying the timer cancels it,
// so a timer held as a member never fires into a destroyed owner. Main thread only.
class Timer {
public:
    enum class Repeat { Once, Repeating };

    static std::unique_ptr<Timer> scheduled(double intervalSeconds, Repeat repeat,
                                            std::function<void(Timer&)> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }

private:
    Timer(double interval, Repeat repeat, std::function<void(Timer&)> fire);
    void schedule(double due);

    struct State;
    std::shared_ptr<State> state_;
    double interval_;
    Repeat repeat_;
};

}  // namespace sondrift::core

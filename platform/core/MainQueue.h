#pragma once

#include "platform/core/EventLoop.h"

namespace sondrift::core {

// The main queue: work posted here runs on the main thread's event loop, in order.
struct MainQueue {
    static void async(Task task) { EventLoop::main().post(std::move(task)); }
    static TimerId asyncAfter(double seconds, Task task) {
        return EventLoop::main().postAfter(seconds, std::move(task));
    }
    static void cancel(TimerId id) { EventLoop::main().cancel(id); }
    static bool isMainThread() { return EventLoop::main().isLoopThread(); }
    static double now() { return EventLoop::main().now(); }
};

// Guards code that must run on the main thread; aborts with a message otherwise.
void assertMainThread(const char* where = nullptr);

}  // namespace sondrift::core

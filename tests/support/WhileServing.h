#pragma once

#include <exception>
#include <future>
#include <thread>

#include "platform/core/EventLoop.h"
#include "platform/core/MainQueue.h"

namespace sondrift::testing {

// Runs a client on its own thread while this (the main) thread runs the event loop, as the
// application does; the loop stops once the client is done. Answers what the client answers
// and rethrows what it throws.
template <typename F>
auto whileServing(F client) -> decltype(client()) {
    using Result = decltype(client());
    std::promise<Result> promise;
    auto future = promise.get_future();
    std::thread thread([&] {
        try {
            promise.set_value(client());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        core::MainQueue::async([] { core::EventLoop::main().quit(); });
    });
    core::EventLoop::main().run();
    thread.join();
    return future.get();
}

}  // namespace sondrift::testing

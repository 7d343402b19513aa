#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/EventLoop.h"

namespace sondrift::core {

// Background queues. A serial queue runs its jobs one at a time in order; a global queue
// runs them side by side. Both draw their threads from one process-wide pool that grows
// when every thread is busy, so a long job never holds up another queue.
//
// Every job is counted as background work of the main loop until it has run, so tests can
// wait for it with EventLoop::runUntilIdle(). Results go back with MainQueue::async.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Priority { High, Default, Low, Background };
    enum class Kind { Serial, Concurrent };

    // The one serial queue of the label: every call with the same label answers the same
    // queue, so work sent under one label runs one job at a time, in order.
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
    // A new serial queue of its own (one a conversion, one a take): work on two such queues
    // runs side by side even when they share a label.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    // Any thread. The job runs on a pool thread; the queue stays alive until it has run.
    void async(Task job);

    DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

private:
    void drain();

    std::string label_;
    Kind kind_;
    std::mutex mutex_;
    std::deque<Task> jobs_;
    bool draining_ = false;
};

// The label of the queue whose job is running on this thread ("" elsewhere).
const std::string& currentQueueLabel();

}  // namespace sondrift::core

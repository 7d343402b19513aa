/*
 * Runs queued work on a shared pool of detached threads. A concurrent queue hands each job
 * straight to the pool. A serial queue keeps its own list and submits one drain task at a time,
 * which runs the jobs in order. Each job is counted with the main event loop's beginBackgroundWork
 * when it is queued and with endBackgroundWork after it has run. While a job runs, a thread-local
 * pointer names its queue's label.
 */
#include "platform/core/DispatchQueue.h"

#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace sondrift::core {
namespace {

// Points at the running queue's label_, which stays alive through the shared_ptr the job captures;
// null outside queue work.
thread_local const std::string* tCurrentLabel = nullptr;

// Threads are made on demand and kept; the pool is never destroyed, so a job still running
// while the process exits does not meet a destroyed pool.
class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool();
        return *pool;
    }

    void submit(Task job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // A new thread starts only when queued jobs outnumber idle threads. With 2 idle threads
        // and a third job queued, one thread is added, up to 64; past that limit, jobs wait for a
        // free thread.
        if (static_cast<int>(jobs_.size()) > idle_ && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        }
        lock.unlock();
        wake_.notify_one();
    }

private:
    static constexpr int kMaxThreads = 64;

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            // idle_ counts the threads blocked here, and submit reads it to decide whether to
            // start a thread.
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            Task job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // The job's captures are released before the lock is taken again.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> jobs_;
    int threads_ = 0;
    int idle_ = 0;
};

}  // namespace

const std::string& currentQueueLabel() {
    static const std::string empty;
    // A thread that is not running queue work answers the empty string.
    return tCurrentLabel ? *tCurrentLabel : empty;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
    // Kept for the whole process: the labels are a few fixed names.
    static std::mutex mutex;
    static auto* queues = new std::map<std::string, std::shared_ptr<DispatchQueue>>();
    std::lock_guard lock(mutex);
    auto& queue = (*queues)[label];
    // The same label always answers the same queue, so all work sent under one name runs one job
    // at a time.
    if (!queue) queue = makeSerial(label);
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label) {
    return std::make_shared<DispatchQueue>(std::move(label), Kind::Serial);
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    static auto high = std::make_shared<DispatchQueue>("global.high", Kind::Concurrent);
    static auto normal = std::make_shared<DispatchQueue>("global.default", Kind::Concurrent);
    static auto low = std::make_shared<DispatchQueue>("global.low", Kind::Concurrent);
    static auto background = std::make_shared<DispatchQueue>("global.background", Kind::Concurrent);
    switch (priority) {
        case Priority::High: return high;
        case Priority::Low: return low;
        case Priority::Background: return background;
        // Any other priority goes to the default queue.
        default: return normal;
    }
}

void DispatchQueue::async(Task job) {
    // Counted before the job is queued. The matching endBackgroundWork follows each job, either in
    // the pool lambda or in drain.
    EventLoop::main().beginBackgroundWork();
    auto self = shared_from_this();
    if (kind_ == Kind::Concurrent) {
        ThreadPool::shared().submit([self, job = std::move(job)]() mutable {
            tCurrentLabel = &self->label_;
            job();
            job = nullptr;
            tCurrentLabel = nullptr;
            EventLoop::main().endBackgroundWork();
        });
        return;
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // draining_ allows at most one drain task per serial queue, which keeps that queue's jobs
    // running one after another in order.
    if (!draining_) {
        draining_ = true;
        ThreadPool::shared().submit([self] { self->drain(); });
    }
}

void DispatchQueue::drain() {
    tCurrentLabel = &label_;
    for (;;) {
        Task job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                // Cleared under the same lock that async takes, so a job pushed after this point
                // starts a new drain.
                draining_ = false;
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        job = nullptr;
        EventLoop::main().endBackgroundWork();
    }
    tCurrentLabel = nullptr;
}

}  // namespace sondrift::core

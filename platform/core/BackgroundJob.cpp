/*
 * Implements JobOwner's bookkeeping around a single shared anchor object. Jobs and posted tasks
 * hold the anchor only weakly, so resetting or destroying it silences all of them at once.
 */
#include "platform/core/BackgroundJob.h"

#include <algorithm>

namespace sondrift::core {

const std::shared_ptr<JobOwner::Anchor>& JobOwner::anchor() {
    assertMainThread("JobOwner");
    // The anchor is made lazily, so a fresh one replaces the one that cancelAll dropped.
    if (!anchor_) anchor_ = std::make_shared<Anchor>();
    return anchor_;
}

void JobOwner::forgetFinished() {
    // Called from start before each new job is added, so the list keeps only jobs that have not
    // yet answered.
    std::erase_if(jobs_, [](const std::weak_ptr<BackgroundJob>& job) {
        auto alive = job.lock();
        return !alive || alive->isFinished();
    });
}

void JobOwner::post(Task task) {
    std::weak_ptr<Anchor> weak = anchor();
    MainQueue::async([weak, task = std::move(task)] {
        // The anchor is checked when the task runs, not when it is posted.
        if (weak.lock() && task) task();
    });
}

void JobOwner::after(double seconds, Task task) {
    std::weak_ptr<Anchor> weak = anchor();
    MainQueue::asyncAfter(seconds, [weak, task = std::move(task)] {
        if (weak.lock() && task) task();
    });
}

void JobOwner::cancelAll() {
    for (const auto& job : jobs_)
        if (auto alive = job.lock()) alive->cancel();
    jobs_.clear();
    // Everything handed out so far held the old anchor: none of it runs any more.
    anchor_.reset();
}

bool JobOwner::isBusy() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const std::weak_ptr<BackgroundJob>& job) {
        auto alive = job.lock();
        return alive && !alive->isFinished();
    });
}

}  // namespace sondrift::core

#pragma once

// BackgroundJob: the one way application code leaves the main thread. It runs work on a
// background queue with a cancel token and a progress callback, and brings its result (a value
// or a reason, never both) back to the main loop exactly once. Three forms, by who hears the
// answer:
//
// 1. A view or a controller that owns its jobs (JobOwner, a member): the callbacks may use the
//    owner's `this`; they run only while the owner lives, and its jobs are cancelled when it
//    goes.
//
//   core::JobOwner jobs_;                                               // a member
//   jobs_.start<std::int64_t>(core::DispatchQueue::makeSerial("ImportQueue"),
//       [path](core::JobContext& job) -> core::Result<std::int64_t> {   // on the queue
//           for (...) {
//               if (job.isCancelled()) return core::Result<std::int64_t>::cancelled();
//               job.progress(done, total);  // posted only when the percentage changes
//           }
//           return core::Result<std::int64_t>::success(frames);
//       },
//       [this](int percent) { showPercent(percent); },                    // may be empty
//       [this](core::Result<std::int64_t> result) { ... });               // exactly once
//   jobs_.after(0.4, [this] { ... });  // main-loop tasks that also end with the owner
//
// 2. An owner held by a shared pointer (a screen, a flow), held weakly:
//
//   job_ = core::BackgroundJob::start<MyScreen, std::int64_t>(queue, shared_from_this(), work,
//       [](MyScreen& screen, int percent) { ... }, [](MyScreen& screen, auto result) { ... });
//   job_->cancel();  // the work sees isCancelled(); pending progress is dropped
//
// 3. Fire and forget: work whose answer goes to whoever is still there (an overlay, a list
//    reloaded by identifier, a store written whether or not the screen is left), or to nobody:
//
//   core::BackgroundJob::run<Movie>(queue, work, {}, [](core::Result<Movie> movie) { ... });
//   core::BackgroundJob::run<core::Done>(queue, work);
//
// Progress reaches the main loop only when the reported value differs from the last one
// posted, so a job reporting percentages posts at most 101 progress tasks, however many
// blocks it works through. The result is posted once even when the work throws (as a failure
// carrying the exception's text) or was cancelled. Once the owner is gone, neither progress
// nor the result is delivered (the result's task still runs once, doing nothing).
//
// Thread safety: start, cancel and the accessors on any thread (a JobOwner on the main thread
// only); the callbacks run on the main loop; the work's JobContext is used by the work's own
// thread only.

#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Result.h"

namespace sondrift::core {

// Shared between a job's handle, its work and whoever else should stop it.
class CancelToken {
  public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
};

// What the work of a job sees: the cancel token and the progress report.
class JobContext {
  public:
    JobContext(std::shared_ptr<CancelToken> token, std::function<void(int)> post)
        : token_(std::move(token)), post_(std::move(post)) {}

    bool isCancelled() const { return token_->isCancelled(); }
    const std::shared_ptr<CancelToken>& token() const { return token_; }

    // Reports the value shown (a percentage, usually); posted only when it changed.
    void progress(int value) {
        if (isCancelled() || !post_) return;
        if (lastPosted_.exchange(value) == value) return;
        post_(value);
    }
    // Reports done of total as a whole percentage, 0 when the total is unknown.
    void progress(std::int64_t done, std::int64_t total) { progress(percentOf(done, total)); }

    static int percentOf(std::int64_t done, std::int64_t total) {
        if (total <= 0 || done <= 0) return 0;
        return done >= total ? 100 : static_cast<int>(done * 100 / total);
    }

  private:
    std::shared_ptr<CancelToken> token_;
    std::function<void(int)> post_;
    std::atomic<int> lastPosted_{INT_MIN};
};

class BackgroundJob {
  public:
    template <typename Owner, typename T>
    static std::shared_ptr<BackgroundJob> start(const std::shared_ptr<DispatchQueue>& queue,
                                                const std::shared_ptr<Owner>& owner,
                                                std::function<Result<T>(JobContext&)> work,
                                                std::function<void(Owner&, int)> onProgress,
                                                std::function<void(Owner&, Result<T>)> onDone) {
        auto job = std::make_shared<BackgroundJob>();
        std::weak_ptr<Owner> weak = owner;
        auto token = job->token_;
        std::function<void(int)> post;
        if (onProgress) {
            post = [weak, token, onProgress](int value) {
                MainQueue::async([weak, token, onProgress, value] {
                    if (token->isCancelled()) return;
                    if (auto alive = weak.lock()) onProgress(*alive, value);
                });
            };
        }
        auto context = std::make_shared<JobContext>(token, std::move(post));
        queue->async([job, context, weak, work = std::move(work), onDone = std::move(onDone)] {
            auto result = runWork<T>(work, *context);
            MainQueue::async([job, weak, onDone, result = std::move(result)]() mutable {
                job->finished_.store(true);
                if (!onDone) return;
                if (auto alive = weak.lock()) onDone(*alive, std::move(result));
            });
        });
        return job;
    }

    // As start(), without an owner: the callbacks (both may be empty) always run.
    template <typename T>
    static std::shared_ptr<BackgroundJob> run(const std::shared_ptr<DispatchQueue>& queue,
                                              std::function<Result<T>(JobContext&)> work,
                                              std::function<void(int)> onProgress = {},
                                              std::function<void(Result<T>)> onDone = {}) {
        struct Nobody {};
        static const auto nobody = std::make_shared<Nobody>();
        std::function<void(Nobody&, int)> progress;
        if (onProgress) progress = [onProgress](Nobody&, int value) { onProgress(value); };
        std::function<void(Nobody&, Result<T>)> done;
        if (onDone) done = [onDone](Nobody&, Result<T> result) { onDone(std::move(result)); };
        return start<Nobody, T>(queue, nobody, std::move(work), std::move(progress),
                                std::move(done));
    }

    void cancel() { token_->cancel(); }
    bool isCancelled() const { return token_->isCancelled(); }
    // True once the result has come back to the main loop.
    bool isFinished() const { return finished_.load(); }
    const std::shared_ptr<CancelToken>& token() const { return token_; }

  private:
    template <typename T>
    static Result<T> runWork(const std::function<Result<T>(JobContext&)>& work,
                             JobContext& context) {
        if (!work) return Result<T>::failure("nothing to do");
        try {
            return work(context);
        } catch (const std::bad_alloc&) {
            return Result<T>::failure("There is not enough memory for this work");
        } catch (const std::exception& e) {
            return Result<T>::failure(e.what());
        } catch (...) {
            return Result<T>::failure("the work failed");
        }
    }

    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
    std::atomic<bool> finished_{false};
};

// The jobs of a view or a controller, and the main-loop tasks it posts: a member of its owner.
// Whatever it started answers only while it lives; when it goes (with its owner) its jobs are
// cancelled and no callback of theirs, and no task it posted, runs any more. The callbacks may
// therefore capture the owner's `this`. Main thread only.
class JobOwner {
  public:
    JobOwner() = default;
    ~JobOwner() { cancelAll(); }
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;

    template <typename T>
    std::shared_ptr<BackgroundJob> start(const std::shared_ptr<DispatchQueue>& queue,
                                         std::function<Result<T>(JobContext&)> work,
                                         std::function<void(int)> onProgress,
                                         std::function<void(Result<T>)> onDone) {
        std::function<void(Anchor&, int)> progress;
        if (onProgress)
            progress = [onProgress = std::move(onProgress)](Anchor&, int value) {
                onProgress(value);
            };
        std::function<void(Anchor&, Result<T>)> done;
        if (onDone)
            done = [onDone = std::move(onDone)](Anchor&, Result<T> result) {
                onDone(std::move(result));
            };
        auto job = BackgroundJob::start<Anchor, T>(queue, anchor(), std::move(work),
                                                   std::move(progress), std::move(done));
        forgetFinished();
        jobs_.push_back(job);
        return job;
    }

    // Runs the task on the main loop (never inline), unless the owner has gone by then.
    void post(Task task);
    // Runs the task on the main loop after the seconds of the loop's clock, unless the owner
    // has gone (or cancelAll was called) by then.
    void after(double seconds, Task task);
    // Cancels every job and forgets every task posted so far; later ones run as usual.
    void cancelAll();
    // True while a job it started has not answered.
    bool isBusy() const;

  private:
    struct Anchor {};
    const std::shared_ptr<Anchor>& anchor();
    void forgetFinished();

    std::shared_ptr<Anchor> anchor_;
    std::vector<std::weak_ptr<BackgroundJob>> jobs_;
};

}  // namespace sondrift::core

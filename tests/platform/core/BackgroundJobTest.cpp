/*
 * Exercises BackgroundJob and JobOwner in a TestEnvironment whose main loop runs only when the
 * test asks. Each case can first check that nothing arrived inline, then drain the loop with
 * runUntilIdle or move the manual clock with advance. Work runs on a DispatchQueue and reports
 * through a JobContext. Progress and the final Result are posted back to the main loop, then
 * handed to a weakly held owner, or to plain callbacks for JobOwner and run. The cases cover
 * values, errors, exceptions, throttled progress, cancellation, an owner that is gone, and delayed
 * tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/BackgroundJob.h"
#include "platform/core/EventLoop.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift::core;

namespace {

// What a screen would be: the owner the job holds weakly.
struct Owner {
    std::vector<int> progress;
    std::vector<std::string> answers;
    int results = 0;
};

// Every call asks for the same label, and the DispatchQueue tests expect one serial queue per
// label, so the jobs in one test run one after another.
std::shared_ptr<DispatchQueue> queue() {
    return DispatchQueue::serial("JobTestQueue");
}

}  // namespace

TEST(BackgroundJobTest, AnswersOnceOnTheMainLoopWithAValueOrAnError) {
    TestEnvironment env;
    auto owner = std::make_shared<Owner>();
    // Starts true, so the EXPECT_FALSE below passes only if the work really read false, that is,
    // if it ran off the main loop's thread.
    std::atomic<bool> ranOnMain{true};
    auto job = BackgroundJob::start<Owner, int>(
        queue(), owner,
        [&](JobContext&) {
            ranOnMain = EventLoop::main().isLoopThread();
            return Result<int>::success(42);
        },
        {},
        [&](Owner& o, Result<int> result) {
            ++o.results;
            ASSERT_TRUE(result.ok());
            // A success carries an empty error text next to its value.
            EXPECT_TRUE(result.error().empty());
            o.answers.push_back(std::to_string(result.value()));
        });
    // Never inline: nothing has come back before the loop runs.
    EXPECT_EQ(owner->results, 0);
    env.runUntilIdle();
    EXPECT_FALSE(ranOnMain);
    EXPECT_EQ(owner->results, 1);
    EXPECT_EQ(owner->answers, std::vector<std::string>{"42"});
    EXPECT_TRUE(job->isFinished());

    // A failure carries its text and no value; a thrown exception becomes one.
    for (bool throws : {false, true}) {
        auto failing = std::make_shared<Owner>();
        BackgroundJob::start<Owner, int>(
            queue(), failing,
            [throws](JobContext&) -> Result<int> {
                if (throws) throw std::runtime_error("disk on fire");
                return Result<int>::failure("the file is gone");
            },
            {},
            [](Owner& o, Result<int> result) {
                ++o.results;
                EXPECT_FALSE(result.ok());
                o.answers.push_back(result.error());
            });
        env.runUntilIdle();
        EXPECT_EQ(failing->results, 1);
        EXPECT_EQ(failing->answers,
                  std::vector<std::string>{throws ? "disk on fire" : "the file is gone"});
    }
}

TEST(BackgroundJobTest, ProgressReachesTheMainLoopOnlyWhenTheShownValueChanges) {
    TestEnvironment env;
    auto owner = std::make_shared<Owner>();
    // Snapshot of the loop's posted-task counter, so the difference below counts only what this
    // job posted.
    const std::uint64_t before = EventLoop::main().postedTasks();
    // 3,200 blocks, as a long import reads them: 101 distinct percentages at most.
    BackgroundJob::start<Owner, Done>(
        queue(), owner,
        [](JobContext& job) {
            job.progress(0, 3200);
            // This makes 3,201 progress calls, but each whole percent spans 32 of the 3,200
            // blocks, so consecutive calls mostly repeat the shown value; only a change of that
            // value posts a task.
            for (std::int64_t block = 1; block <= 3200; ++block) job.progress(block, 3200);
            return Result<>::success();
        },
        [](Owner& o, int percent) { o.progress.push_back(percent); },
        [](Owner& o, Result<>) { ++o.results; });
    env.runUntilIdle();
    const std::uint64_t posted = EventLoop::main().postedTasks() - before;
    ASSERT_EQ(owner->progress.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(owner->progress[i], i);
    // One task per shown value and one for the answer.
    EXPECT_EQ(posted, 102u);
    EXPECT_EQ(owner->results, 1);
}

TEST(BackgroundJobTest, AnOwnerThatIsGoneHearsNothingAndCancelReachesTheWork) {
    TestEnvironment env;
    auto owner = std::make_shared<Owner>();
    int heard = 0;
    BackgroundJob::start<Owner, int>(
        queue(), owner,
        [](JobContext& job) {
            job.progress(50);
            return Result<int>::success(1);
        },
        [&](Owner&, int) { ++heard; }, [&](Owner&, Result<int>) { ++heard; });
    // The only strong reference is dropped before the loop runs, so both the progress of 50 and
    // the result find no owner and are discarded.
    owner.reset();
    env.runUntilIdle();
    EXPECT_EQ(heard, 0);

    // A cancelled job still answers once, as cancelled; its progress is dropped.
    auto waiting = std::make_shared<Owner>();
    // The gate holds the work until after cancel() below, so the work's isCancelled check is bound
    // to see the cancel.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto job = BackgroundJob::start<Owner, int>(
        queue(), waiting,
        [gate](JobContext& job) {
            while (!gate->load()) std::this_thread::yield();
            job.progress(10);
            if (job.isCancelled()) return Result<int>::cancelled();
            return Result<int>::success(1);
        },
        [](Owner& o, int percent) { o.progress.push_back(percent); },
        [](Owner& o, Result<int> result) {
            ++o.results;
            EXPECT_TRUE(result.isCancelled());
            EXPECT_FALSE(result.ok());
        });
    // Cancels while the work waits at the gate: the progress of 10 it then reports is dropped, but
    // the result callback still runs once, with a cancelled Result.
    job->cancel();
    gate->store(true);
    env.runUntilIdle();
    EXPECT_TRUE(job->isCancelled());
    EXPECT_TRUE(waiting->progress.empty());
    EXPECT_EQ(waiting->results, 1);
}

// A view's jobs: the callbacks use the view itself and run only while it lives.
TEST(BackgroundJobTest, AJobOwnerAnswersWhileItLivesAndCancelsItsJobsWhenItGoes) {
    TestEnvironment env;
    struct View {
        JobOwner jobs;
        std::vector<int> progress;
        std::vector<std::string> answers;
    };
    // The callbacks capture the unique_ptr by reference and reach the view through it, so they are
    // sound only while it lives; the second half checks that none runs after the reset.
    auto view = std::make_unique<View>();
    view->jobs.start<int>(
        queue(),
        [](JobContext& job) {
            job.progress(40);
            return Result<int>::success(7);
        },
        [&view](int percent) { view->progress.push_back(percent); },
        [&view](Result<int> result) { view->answers.push_back(std::to_string(result.value())); });
    // isBusy stays true from start until the answer has been delivered on the loop.
    EXPECT_TRUE(view->jobs.isBusy());
    EXPECT_TRUE(view->answers.empty()) << "never inline";
    env.runUntilIdle();
    EXPECT_EQ(view->progress, std::vector<int>{40});
    EXPECT_EQ(view->answers, std::vector<std::string>{"7"});
    EXPECT_FALSE(view->jobs.isBusy());

    // The view goes while its job runs: the work sees the cancel, and nothing is delivered.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    int heard = 0;
    view->jobs.start<int>(
        queue(),
        [gate, sawCancel](JobContext& job) {
            while (!gate->load()) std::this_thread::yield();
            sawCancel->store(job.isCancelled());
            return Result<int>::success(1);
        },
        [&heard](int) { ++heard; }, [&heard](Result<int>) { ++heard; });
    // A posted task and a 0.4 delay sit on the same JobOwner, so destroying the view must drop
    // them together with the job's answers.
    view->jobs.post([&heard] { ++heard; });
    view->jobs.after(0.4, [&heard] { ++heard; });
    view.reset();
    gate->store(true);
    env.runUntilIdle();
    // Moving past 0.4 shows the delayed task was dropped, not merely not yet due.
    env.advance(1.0);
    EXPECT_TRUE(sawCancel->load());
    EXPECT_EQ(heard, 0);
}

TEST(BackgroundJobTest, AJobOwnersTasksRunOnTheLoopAtTheirTimeUnlessCancelled) {
    TestEnvironment env;
    JobOwner owner;
    std::vector<std::string> ran;
    owner.post([&] { ran.push_back("posted"); });
    owner.after(0.4, [&] { ran.push_back("after"); });
    EXPECT_TRUE(ran.empty()) << "never inline";
    env.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"posted"});
    env.advance(0.39);
    EXPECT_EQ(ran.size(), 1u);
    // 0.39 plus 0.01 reaches exactly 0.4, the moment the delayed task is due.
    env.advance(0.01);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "after"}));

    // cancelAll forgets what was posted before it; what comes after runs as usual.
    owner.after(0.4, [&] { ran.push_back("forgotten"); });
    // Drops the pending "forgotten" task; the post that follows it is unaffected.
    owner.cancelAll();
    owner.post([&] { ran.push_back("later"); });
    env.advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "after", "later"}));
}

TEST(BackgroundJobTest, FireAndForgetWorkRunsWithoutAnyoneToAnswer) {
    TestEnvironment env;
    auto ran = std::make_shared<std::atomic<int>>(0);
    // run takes no owner: the work executes and the job finishes with no callback to deliver to.
    auto job = BackgroundJob::run<Done>(queue(), [ran](JobContext&) {
        ++*ran;
        return Result<>::success();
    });
    env.runUntilIdle();
    EXPECT_EQ(ran->load(), 1);
    EXPECT_TRUE(job->isFinished());
}

TEST(BackgroundJobTest, WorkThatRunsOutOfMemoryFailsInWords) {
    TestEnvironment env;
    std::string answer;
    // A std::bad_alloc thrown by the work becomes a failed Result with fixed wording instead of
    // escaping the queue.
    BackgroundJob::run<int>(
        queue(), [](JobContext&) -> Result<int> { throw std::bad_alloc(); }, {},
        [&](Result<int> result) { answer = result.error(); });
    env.runUntilIdle();
    EXPECT_EQ(answer, "There is not enough memory for this work");
}

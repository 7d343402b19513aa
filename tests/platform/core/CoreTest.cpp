/*
 * Checks the core platform pieces in a TestEnvironment that gives each test its own home folder
 * and a manual clock. The pieces are the main queue and its delays, Timer, serial and global
 * DispatchQueues, the AppHome folders, UserDefaults across a simulated restart, and StagedFile
 * copies. Delayed work runs only when env.advance moves the clock, and runUntilIdle drains what is
 * already due, so the timing checks need no real waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/StagedFile.h"
#include "platform/core/Timer.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift::core;
namespace fs = std::filesystem;

TEST(EventLoopTest, MainQueueRunsInOrderAndDelaysFollowTheManualClock) {
    TestEnvironment env;
    std::vector<std::string> order;
    // The delays are queued longest first and before the immediate tasks, to show that delays run
    // in order of due time and immediate tasks run before them.
    MainQueue::asyncAfter(0.4, [&] { order.push_back("after 0.4"); });
    MainQueue::asyncAfter(0.3, [&] { order.push_back("after 0.3"); });
    MainQueue::async([&] { order.push_back("a"); });
    MainQueue::async([&] { order.push_back("b"); });
    env.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    // At 0.35 only the 0.3 delay is due; another 0.05 reaches 0.4.
    env.advance(0.35);
    EXPECT_EQ(order.back(), "after 0.3");
    env.advance(0.05);
    EXPECT_EQ(order.back(), "after 0.4");
    EXPECT_EQ(order.size(), 4u);
}

TEST(EventLoopTest, CancelledDelayNeverRuns) {
    TestEnvironment env;
    bool ran = false;
    auto id = MainQueue::asyncAfter(1.0, [&] { ran = true; });
    // asyncAfter returns an id; cancelling it before the clock reaches 1.0 means advancing to 2.0
    // runs nothing.
    MainQueue::cancel(id);
    env.advance(2.0);
    EXPECT_FALSE(ran);
}

TEST(TimerTest, RepeatingTimerFiresOncePerIntervalAndStopsWhenDestroyed) {
    TestEnvironment env;
    int fired = 0;
    auto timer = Timer::scheduled(0.1, Timer::Repeat::Repeating, [&](Timer&) { ++fired; });
    env.advance(1.0);
    // A 0.1 interval over 1.0 of manual time fires exactly ten times.
    EXPECT_EQ(fired, 10);
    // The timer is held through a pointer, and destroying it stops further firing.
    timer.reset();
    env.advance(1.0);
    EXPECT_EQ(fired, 10);
}

TEST(TimerTest, OneShotTimerFiresOnceAndMayInvalidateItselfFromItsCallback) {
    TestEnvironment env;
    int once = 0, repeating = 0;
    auto a = Timer::scheduled(0.5, Timer::Repeat::Once, [&](Timer&) { ++once; });
    auto b = Timer::scheduled(0.1, Timer::Repeat::Repeating, [&](Timer& t) {
        // Calling invalidate inside its own callback stops it at the third fire, 0.3 into the two
        // seconds.
        if (++repeating == 3) t.invalidate();
    });
    env.advance(2.0);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(a->isValid());
    EXPECT_EQ(repeating, 3);
}

TEST(DispatchQueueTest, SerialQueueKeepsOrderAndCompletionComesBackOnTheMainThread) {
    TestEnvironment env;
    auto queue = DispatchQueue::serial("ImportQueue");
    std::vector<int> seen;
    std::mutex mutex;
    // Starts true; any task that sees a different current label clears it.
    std::atomic<bool> labelled{true};
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            if (currentQueueLabel() != "ImportQueue") labelled = false;
            std::lock_guard lock(mutex);
            seen.push_back(i);
        });
    }
    bool onMain = false;
    // Queued after the 50 tasks, so it runs last; it posts to the main queue and records whether
    // that task runs on the main thread.
    queue->async([&] { MainQueue::async([&] { onMain = MainQueue::isMainThread(); }); });
    env.runUntilIdle();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(labelled);
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueueTest, OneLabelIsOneSerialQueueAndMadeQueuesAreTheirOwn) {
    TestEnvironment env;
    EXPECT_EQ(DispatchQueue::serial("ThumbnailQueue"), DispatchQueue::serial("ThumbnailQueue"));
    EXPECT_NE(DispatchQueue::serial("ThumbnailQueue"), DispatchQueue::serial("RangeStripQueue"));
    // A queue made for one take runs beside the queue of the next take of the same label.
    auto first = DispatchQueue::makeSerial("fingerprintQueue");
    // makeSerial returns a new queue on every call, distinct from the shared queue of the same
    // label.
    auto second = DispatchQueue::makeSerial("fingerprintQueue");
    EXPECT_NE(first, second);
    EXPECT_NE(first, DispatchQueue::serial("fingerprintQueue"));
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> secondRan{false};
    first->async([release] {
        // Held (bounded) until the second queue's job has run beside it.
        for (int i = 0; i < 2000 && !release->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    second->async([&, release] {
        secondRan = true;
        release->store(true);
    });
    env.runUntilIdle();
    EXPECT_TRUE(secondRan);
    EXPECT_TRUE(release->load());
}

TEST(DispatchQueueTest, GlobalQueueRunsJobsSideBySide) {
    TestEnvironment env;
    std::atomic<int> inside{0}, most{0};
    for (int i = 0; i < 4; ++i) {
        DispatchQueue::global()->async([&] {
            int now = ++inside;
            int seen = most.load();
            // Raises most to now unless another task has already recorded as much; a failed
            // compare_exchange_weak reloads seen, and the loop ends once seen is at least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Wait (bounded) for a sibling so that both are inside at once.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Yields for up to five seconds until a second task is inside at the same time.
            while (most.load() < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            --inside;
        });
    }
    env.runUntilIdle();
    EXPECT_GE(most.load(), 2);
}

TEST(AppHomeTest, FoldersLiveUnderTheHome) {
    TestEnvironment env;
    EXPECT_EQ(AppHome::documents(), env.home() / "Documents");
    EXPECT_EQ(AppHome::caches(), env.home() / "Library" / "Caches");
    EXPECT_EQ(AppHome::tmp(), env.home() / "tmp");
    EXPECT_TRUE(fs::is_directory(AppHome::documents()));
    EXPECT_TRUE(fs::is_directory(AppHome::caches()));
    EXPECT_TRUE(fs::is_directory(AppHome::tmp()));
}

TEST(UserDefaultsTest, TypedValuesSurviveARestartButRegisteredOnesAreNeverWritten) {
    TestEnvironment env;
    auto& defaults = UserDefaults::standard();
    defaults.registerDefaults({{"allowTracking", true}, {"audio_format", 0}});
    EXPECT_TRUE(defaults.boolForKey("allowTracking"));
    defaults.setInteger("audio_format", 2);
    defaults.setString("languageSelected", "fr-FR");
    defaults.setDouble("volume", 0.25);
    // synchronize writes the set values to the defaults file, and restart rebuilds
    // UserDefaults::standard from disk; the registered allowTracking is not carried over.
    EXPECT_TRUE(defaults.synchronize());
    env.restart();
    auto& again = UserDefaults::standard();
    EXPECT_EQ(again.integerForKey("audio_format"), 2);
    EXPECT_EQ(again.stringForKey("languageSelected"), "fr-FR");
    EXPECT_DOUBLE_EQ(again.doubleForKey("volume"), 0.25);
    EXPECT_FALSE(again.hasKey("allowTracking"));
    // Missing keys read as false and 0.
    EXPECT_FALSE(again.boolForKey("missing"));
    EXPECT_EQ(again.integerForKey("missing"), 0);
    // No staging file is left beside the defaults.
    int files = 0;
    for (auto& entry : fs::directory_iterator(again.file().parent_path())) (void)entry, ++files;
    // The defaults file is alone in its folder, so the write left no staging file behind.
    EXPECT_EQ(files, 1);
}

TEST(UserDefaultsTest, ACorruptFileStartsEmpty) {
    TestEnvironment env;
    {
        std::ofstream out(UserDefaults::standard().file());
        // This is not valid JSON; after the restart the defaults start empty and a message is
        // logged.
        out << "{not json";
    }
    LogCapture log;
    env.restart();
    EXPECT_FALSE(UserDefaults::standard().hasKey("audio_format"));
    EXPECT_TRUE(log.contains("could not be read"));
}

TEST(StagedFileTest, ACopyReplacesTheTargetOnlyWhenCompleteAndSaysWhyItFailed) {
    TestEnvironment env;
    const fs::path source = env.tmp() / "source.m4a";
    const fs::path target = env.documents() / "Song.m4a";
    // 3 << 20 is 3,145,728 bytes, so the copy visibly replaces the 7-byte earlier file.
    std::ofstream(source, std::ios::binary) << std::string(3 << 20, 'x');
    std::ofstream(target, std::ios::binary) << "earlier";
    auto copied = StagedFile::copy(source, target);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(fs::file_size(target), std::uintmax_t(3 << 20));

    auto missing = StagedFile::copy(env.tmp() / "gone.m4a", target);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.errorKind(), ErrorKind::NotFound);
    // A missing source fails with NotFound and readable error text, and the target keeps its
    // 3,145,728 bytes.
    EXPECT_EQ(missing.error(), "The file cannot be read: No such file or directory");
    EXPECT_EQ(fs::file_size(target), std::uintmax_t(3 << 20));
    // Nothing of the staging file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(env.tmp()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"source.m4a"});
}

/*
 * Tests the queue and volume logic without any screen. PlayerQueue holds a list of file records,
 * the current record, and repeat and shuffle modes. It answers which arrows show and what
 * previous, next and the end of a track do, and it draws shuffle choices from an injected random
 * source. Helpers build a newest-first list with made-up paths and place the current record at an
 * index, nowhere, or as a separate record with a queued path. Scripted draws let each case check
 * every draw and the bound it was asked for. PlayerVolume is checked for its seven steps and their
 * image names.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "library/PlayerQueue.h"
#include "library/PlayerVolume.h"
#include "platform/core/Log.h"

namespace sondrift::library {
namespace {

// The library's listing of five files, newest first: e, d, c, b, a.
PlayerQueue::FileList makeFiles(std::size_t count) {
    PlayerQueue::FileList files;
    for (std::size_t i = 0; i < count; ++i) {
        // Names run backwards from the oldest, so count 5 gives e, d, c, b, a and count 0 gives an
        // empty list.
        std::string name(1, static_cast<char>('a' + count - 1 - i));
        files.push_back(std::make_shared<kit::File>("/docs/" + name + ".wav", std::nullopt));
    }
    return files;
}

std::string nameOf(const std::shared_ptr<kit::File>& file) {
    // Prints "(none)" for null, so failed checks show a readable name.
    return file ? file->filepath().stem().string() : "(none)";
}

// A random source that answers the given draws in turn and records the bounds it was asked for.
struct ScriptedRandom {
    // With an empty script any draw throws, which is how tests prove that nothing was drawn.
    ScriptedRandom() = default;
    explicit ScriptedRandom(std::vector<std::uint32_t> script) : draws(std::move(script)) {}

    std::vector<std::uint32_t> draws;
    std::size_t used = 0;
    std::vector<std::uint32_t> bounds;

    // The lambda captures this, so the ScriptedRandom must outlive every queue that uses it. Each
    // call records its bound before the check, so even an unscripted draw is recorded. Throwing
    // past the script turns an unexpected draw into a test failure.
    PlayerQueue::RandomSource source() {
        return [this](std::uint32_t upperBound) {
            bounds.push_back(upperBound);
            if (used == draws.size()) throw std::runtime_error("more random draws than scripted");
            return draws[used++];
        };
    }
};

// Where the current item stands before a case runs.
enum class Current { AtIndex, None, NotInQueue };

struct QueueSetup {
    std::size_t count;
    Current current;
    std::size_t index;  // for Current::AtIndex
};

PlayerQueue makeQueue(const QueueSetup& setup, PlayerQueue::RandomSource random = {}) {
    PlayerQueue queue(std::move(random));
    queue.setMediaItems(makeFiles(setup.count));
    switch (setup.current) {
        case Current::AtIndex:
            // Takes the record from the queue's own list, so it matches by identity.
            queue.setMediaItem(queue.mediaItems()[setup.index]);
            break;
        case Current::None:
            break;
        // Same path as the first queued file, but another record: records match by identity.
        case Current::NotInQueue:
            // Uses the first queued file's path. With count 0 the name is a character just below
            // 'a', which is not in the empty queue either.
            queue.setMediaItem(std::make_shared<kit::File>(
                "/docs/" + std::string(1, static_cast<char>('a' + setup.count - 1)) + ".wav",
                std::nullopt));
            break;
    }
    return queue;
}

struct ArrowCase {
    const char* label;
    QueueSetup setup;
    bool previous;
    bool next;
};

TEST(PlayerQueueTest, ArrowsHideAtTheEndsWithOneFileAndWithoutAQueue) {
    const ArrowCase cases[] = {
        {"third of five", {5, Current::AtIndex, 2}, true, true},
        {"first of five", {5, Current::AtIndex, 0}, false, true},
        {"last of five", {5, Current::AtIndex, 4}, true, false},
        {"one file", {1, Current::AtIndex, 0}, false, false},
        {"empty queue", {0, Current::None, 0}, false, false},
        {"no current item", {3, Current::None, 0}, false, false},
        {"current not in the queue", {3, Current::NotInQueue, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto queue = makeQueue(c.setup);
        EXPECT_EQ(queue.showsPrevious(), c.previous);
        EXPECT_EQ(queue.showsNext(), c.next);
        // Only a current record found in the queue counts as a queue.
        EXPECT_EQ(queue.hasQueue(), c.setup.current == Current::AtIndex);
    }
}

TEST(PlayerQueueTest, PreviousAndNextInQueueOrderStopAtTheEnds) {
    struct Case {
        std::size_t from;
        bool next;
        std::size_t to;
    };
    // Next from 2 gives 3, and next from the last index 4 stays at 4. Previous from 2 gives 1, and
    // previous from 0 stays at 0.
    const Case cases[] = {{2, true, 3}, {4, true, 4}, {2, false, 1}, {0, false, 0}, {0, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.next ? "next" : "previous") << " from " << c.from);
        auto queue = makeQueue({5, Current::AtIndex, c.from});
        auto item = c.next ? queue.next() : queue.previous();
        ASSERT_TRUE(item);
        EXPECT_EQ(item, queue.mediaItems()[c.to]);
        // next and previous also move the current item to what they return.
        EXPECT_EQ(queue.mediaItem(), item);
    }
}

TEST(PlayerQueueTest, FromTheThirdOfFiveNextTwiceReachesTheOldestAndHidesNext) {
    auto queue = makeQueue({5, Current::AtIndex, 2});
    // Index 2 of e, d, c, b, a is "c". Two nexts go through "b" to "a", and a third stays on "a".
    EXPECT_EQ(nameOf(queue.mediaItem()), "c");
    EXPECT_EQ(nameOf(queue.next()), "b");
    EXPECT_EQ(nameOf(queue.next()), "a");
    EXPECT_FALSE(queue.showsNext());
    EXPECT_TRUE(queue.showsPrevious());
    EXPECT_EQ(nameOf(queue.next()), "a");
}

TEST(PlayerQueueTest, WithoutAQueuePreviousAndNextLeadNowhereAndDrawNothing) {
    const std::pair<const char*, QueueSetup> cases[] = {
        {"empty queue", {0, Current::None, 0}},
        {"empty queue with a current item", {0, Current::NotInQueue, 0}},
        {"no current item", {3, Current::None, 0}},
        {"current not in the queue", {3, Current::NotInQueue, 0}},
    };
    for (auto shuffle : {ShuffleMode::InOrder, ShuffleMode::Shuffle}) {
        for (const auto& [label, setup] : cases) {
            SCOPED_TRACE(::testing::Message()
                         << label << ", shuffle mode " << static_cast<int>(shuffle));
            ScriptedRandom random;
            auto queue = makeQueue(setup, random.source());
            queue.setShuffleMode(shuffle);
            auto before = queue.mediaItem();
            // All three moves answer null, leave the current item as it was, and draw nothing,
            // even in shuffle mode.
            EXPECT_EQ(queue.next(), nullptr);
            EXPECT_EQ(queue.previous(), nullptr);
            EXPECT_EQ(queue.nextInQueueOrder(), nullptr);
            EXPECT_EQ(queue.mediaItem(), before);
            EXPECT_TRUE(random.bounds.empty());
        }
    }
}

TEST(PlayerQueueTest, ShuffleNextDrawsUntilAnotherItemAndLogsEachDraw) {
    core::LogCapture log;
    // From index 1 of three, the draws 1 and 1 hit the current item and are drawn again. The draw
    // 2 is taken. Each draw is asked with a bound of 3, the list size.
    ScriptedRandom random({1, 1, 2});
    auto queue = makeQueue({3, Current::AtIndex, 1}, random.source());
    queue.setShuffleMode(ShuffleMode::Shuffle);
    EXPECT_EQ(queue.next(), queue.mediaItems()[2]);
    EXPECT_EQ(queue.mediaItem(), queue.mediaItems()[2]);
    EXPECT_EQ(random.bounds, (std::vector<std::uint32_t>{3, 3, 3}));
    // The log is checked for an entry for the repeated draw and one for the accepted draw.
    EXPECT_TRUE(log.contains("1 1"));
    EXPECT_TRUE(log.contains("2 1"));
    // Previous keeps queue order while shuffling, and the lock screen's next ignores shuffle.
    EXPECT_EQ(queue.previous(), queue.mediaItems()[1]);
    EXPECT_EQ(queue.nextInQueueOrder(), queue.mediaItems()[2]);
    EXPECT_EQ(random.used, 3u);
}

TEST(PlayerQueueTest, ShuffleWithOneFileFollowsQueueOrderWithoutDrawing) {
    ScriptedRandom random;
    auto queue = makeQueue({1, Current::AtIndex, 0}, random.source());
    queue.setShuffleMode(ShuffleMode::Shuffle);
    auto only = queue.mediaItems()[0];
    // With one file, shuffle never draws. next and previous both stay on that file.
    EXPECT_EQ(queue.next(), only);
    EXPECT_EQ(queue.previous(), only);
    EXPECT_TRUE(random.bounds.empty());
}

TEST(PlayerQueueTest, RepeatCyclesOffQueueOneWithItsImages) {
    PlayerQueue queue;
    EXPECT_EQ(queue.repeatMode(), RepeatMode::Off);
    EXPECT_EQ(queue.shuffleMode(), ShuffleMode::InOrder);
    std::vector<std::string> images{queue.repeatImageName()};
    const RepeatMode expected[] = {RepeatMode::Queue, RepeatMode::One, RepeatMode::Off};
    for (auto mode : expected) {
        EXPECT_EQ(queue.cycleRepeatMode(), mode);
        images.push_back(queue.repeatImageName());
    }
    EXPECT_EQ(images, (std::vector<std::string>{"Loop", "Loop-on", "Loop-one", "Loop"}));
    // A value outside the enum falls back to the plain "Loop" image.
    queue.setRepeatMode(static_cast<RepeatMode>(5));
    EXPECT_EQ(queue.repeatImageName(), "Loop");
}

struct EndCase {
    const char* label;
    ShuffleMode shuffle;
    RepeatMode repeat;
    QueueSetup setup;
    std::vector<std::uint32_t> draws;
    // What endOfTrack answers. The last field names the index the current item should move to.
    EndOfTrack action;
    std::optional<std::size_t> currentAfter;  // nothing: the current item is unchanged
};

TEST(PlayerQueueTest, EndOfTrackFollowsTheModes) {
    const auto order = ShuffleMode::InOrder;
    const auto shuffle = ShuffleMode::Shuffle;
    // At the last index, repeat queue wraps to 0 itself and answers ChangeTrack. In the middle it
    // answers Next and leaves the current item alone. In shuffle, "repeat off" from index 2 draws
    // 2 (the current item) and then 4, and moves to 4. Each case must use exactly its scripted
    // draws.
    const EndCase cases[] = {
        {"repeat one",
         order,
         RepeatMode::One,
         {5, Current::AtIndex, 2},
         {},
         EndOfTrack::Restart,
         {}},
        {"repeat off", order, RepeatMode::Off, {5, Current::AtIndex, 2}, {}, EndOfTrack::Stop, {}},
        {"repeat off at the last",
         order,
         RepeatMode::Off,
         {5, Current::AtIndex, 4},
         {},
         EndOfTrack::Stop,
         {}},
        {"repeat queue at the last",
         order,
         RepeatMode::Queue,
         {5, Current::AtIndex, 4},
         {},
         EndOfTrack::ChangeTrack,
         0},
        {"repeat queue in the middle",
         order,
         RepeatMode::Queue,
         {5, Current::AtIndex, 2},
         {},
         EndOfTrack::Next,
         {}},
        {"repeat queue with one file",
         order,
         RepeatMode::Queue,
         {1, Current::AtIndex, 0},
         {},
         EndOfTrack::ChangeTrack,
         0},
        {"repeat queue without a queue",
         order,
         RepeatMode::Queue,
         {3, Current::NotInQueue, 0},
         {},
         EndOfTrack::Next,
         {}},
        {"shuffle, repeat off",
         shuffle,
         RepeatMode::Off,
         {5, Current::AtIndex, 2},
         {2, 4},
         EndOfTrack::ChangeTrack,
         4},
        {"shuffle, repeat one",
         shuffle,
         RepeatMode::One,
         {5, Current::AtIndex, 2},
         {0},
         EndOfTrack::ChangeTrack,
         0},
        {"shuffle, repeat queue",
         shuffle,
         RepeatMode::Queue,
         {5, Current::AtIndex, 4},
         {1},
         EndOfTrack::ChangeTrack,
         1},
        {"shuffle one file, repeat off",
         shuffle,
         RepeatMode::Off,
         {1, Current::AtIndex, 0},
         {},
         EndOfTrack::Stop,
         {}},
        {"shuffle one file, repeat one",
         shuffle,
         RepeatMode::One,
         {1, Current::AtIndex, 0},
         {},
         EndOfTrack::Restart,
         {}},
        {"shuffle one file, repeat queue",
         shuffle,
         RepeatMode::Queue,
         {1, Current::AtIndex, 0},
         {},
         EndOfTrack::ChangeTrack,
         0},
        {"shuffle empty queue",
         shuffle,
         RepeatMode::Off,
         {0, Current::NotInQueue, 0},
         {},
         EndOfTrack::Stop,
         {}},
        {"shuffle, current not in the queue",
         shuffle,
         RepeatMode::Queue,
         {3, Current::NotInQueue, 0},
         {},
         EndOfTrack::Next,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedRandom random(c.draws);
        auto queue = makeQueue(c.setup, random.source());
        queue.setShuffleMode(c.shuffle);
        queue.setRepeatMode(c.repeat);
        auto before = queue.mediaItem();
        EXPECT_EQ(queue.endOfTrack(), c.action);
        if (c.currentAfter)
            EXPECT_EQ(queue.mediaItem(), queue.mediaItems()[*c.currentAfter]);
        else
            EXPECT_EQ(queue.mediaItem(), before);
        // Every scripted draw must be used: fewer shows a draw was skipped, and more would already
        // have thrown.
        EXPECT_EQ(random.used, c.draws.size());
    }
}

TEST(PlayerQueueTest, RepeatingTheQueueWrapsToTheNewestAndThenGoesOn) {
    // Index 2 is "a", the last of c, b, a.
    auto queue = makeQueue({3, Current::AtIndex, 2});
    queue.setRepeatMode(RepeatMode::Queue);
    // The first end wraps to "c". The second, from index 0, answers Next, and next() then gives
    // "b".
    ASSERT_EQ(queue.endOfTrack(), EndOfTrack::ChangeTrack);
    EXPECT_EQ(nameOf(queue.mediaItem()), "c");
    ASSERT_EQ(queue.endOfTrack(), EndOfTrack::Next);
    EXPECT_EQ(nameOf(queue.next()), "b");
}

TEST(PlayerQueueTest, RenamingARecordKeepsItsPlaceInTheQueue) {
    auto queue = makeQueue({3, Current::AtIndex, 1});
    // Changing the path in place keeps the record's identity, so it stays at index 1 and next
    // still gives "a".
    queue.mediaItem()->setFilepath("/docs/my song.wav");
    EXPECT_EQ(queue.currentIndex(), 1u);
    EXPECT_EQ(nameOf(queue.next()), "a");
}

TEST(PlayerVolumeTest, StepsStopAtSilenceAndFullVolume) {
    PlayerVolume volume;
    float output = 1.0f;
    EXPECT_EQ(volume.imageName(), "volume_7");
    // From full output, each tap down takes a seventh off: the output after a tap is (7 − tap) /
    // 7.
    for (int tap = 1; tap <= 7; ++tap) {
        output = volume.volumeDown(output);
        EXPECT_EQ(volume.volume(), 7 - tap);
        EXPECT_NEAR(output, (7 - tap) / 7.0, 1e-6);
        EXPECT_GE(output, 0.0f);
    }
    EXPECT_EQ(volume.imageName(), "volume_0");
    // An eighth tap down stays at exactly 0.
    EXPECT_EQ(volume.volumeDown(output), 0.0f);
    EXPECT_EQ(volume.imageName(), "volume_0");

    // Up from silence gives step 1, a seventh. Six more taps reach step 7.
    output = volume.volumeUp(0.0f);
    EXPECT_EQ(volume.imageName(), "volume_1");
    EXPECT_NEAR(output, 1 / 7.0, 1e-6);
    for (int tap = 0; tap < 6; ++tap) output = volume.volumeUp(output);
    EXPECT_EQ(volume.volume(), 7);
    EXPECT_LE(output, 1.0f);
    // A tap past step 7 stays at exactly 1.
    EXPECT_EQ(volume.volumeUp(output), 1.0f);
    EXPECT_EQ(volume.imageName(), "volume_7");
}

}  // namespace
}  // namespace sondrift::library

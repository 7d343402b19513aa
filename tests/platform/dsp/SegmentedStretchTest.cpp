#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dsp/SegmentedStretch.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::dsp {
namespace {

constexpr int kRate = 44100;

std::vector<float> tone(double frequency, double seconds, double amplitude = 0.5) {
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * n / kRate));
    return out;
}

SegmentedStretch::Settings settings(double time, double pitch, int threads) {
    SegmentedStretch::Settings s;
    s.timeFactor = time;
    s.pitchFactor = pitch;
    s.threads = threads;
    return s;
}

TEST(SegmentedStretchTest, SegmentsAreAtLeastTwoSecondsAndNoMoreThanThreads) {
    struct Case {
        std::int64_t frames;
        int threads, segments;
    };
    for (const Case& c : {Case{0, 8, 1}, Case{88199, 8, 1}, Case{2 * 88200, 8, 2},
                          Case{30 * 44100, 8, 8}, Case{30 * 44100, 4, 4}, Case{30 * 44100, 1, 1},
                          Case{30 * 44100, 0, 1}}) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(SegmentedStretch::segmentCount(c.frames, c.threads), c.segments);
    }
}

struct Shape {
    double lowest = 1;    // the lowest level of a 20 ms window
    double steepest = 0;  // the largest step from one frame to the next
};

// The level and steps of frames [from, to) of a signal.
Shape shapeOf(const std::vector<float>& signal, std::size_t from, std::size_t to) {
    Shape shape;
    for (std::size_t at = from; at + 882 <= to; at += 441)
        shape.lowest = std::min(shape.lowest, testing::rmsLevel(signal.data() + at, 882));
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n)
        shape.steepest = std::max(shape.steepest, double(std::abs(signal[n] - signal[n - 1])));
    return shape;
}

// A steady tone cut into four segments comes out as the engine makes it in one piece: the
// exact length asked for, the pitch kept (or moved by the pitch factor), and no click or dip
// where the segments were joined beyond the ripple the engine gives a pure tone anyway.
TEST(SegmentedStretchTest, JoinsNeitherClickNorDip) {
    const auto input = tone(440, 12);
    for (double time : {0.5, 0.75, 1.5, 2.0}) {
        for (double pitch : {1.0, 1.3348398}) {
            SCOPED_TRACE(::testing::Message() << "time " << time << " pitch " << pitch);
            ASSERT_EQ(SegmentedStretch::segmentCount(std::ssize(input), 4), 4);
            const auto due = static_cast<std::int64_t>(std::ssize(input) * time);
            auto whole = SegmentedStretch::stretch(input, due, settings(time, pitch, 1));
            auto out = SegmentedStretch::stretch(input, due, settings(time, pitch, 4));
            ASSERT_TRUE(whole && out);
            ASSERT_EQ(std::ssize(*out), due);
            const double frequency = 440 * pitch;
            EXPECT_NEAR(testing::measureFrequency(out->data(), out->size(), kRate), frequency,
                        frequency / 100);
            const Shape engine = shapeOf(*whole, kRate / 5, whole->size() - kRate / 5);
            for (int join = 1; join < 4; ++join) {
                SCOPED_TRACE(join);
                const auto at = static_cast<std::size_t>(std::ssize(input) * join / 4 * time);
                const Shape joined = shapeOf(*out, at - kRate / 10, at + kRate / 10);
                EXPECT_GT(joined.lowest, 0.8 * engine.lowest);
                EXPECT_LT(joined.steepest, 1.2 * engine.steepest);
            }
        }
    }
}

// Tones that change every 1.3 s (so the joins fall inside them): each is heard at its own
// place in the stretched output, so the segments line up with the input.
TEST(SegmentedStretchTest, EachPartOfTheInputLandsAtItsPlaceTimesTheFactor) {
    const double step = 1.3;
    const std::vector<double> frequencies = {300, 500, 700, 400, 600, 800, 350, 550, 750};
    std::vector<float> input;
    for (double f : frequencies) {
        auto part = tone(f, step);
        input.insert(input.end(), part.begin(), part.end());
    }
    for (double time : {0.5, 2.0}) {
        SCOPED_TRACE(time);
        const auto due = static_cast<std::int64_t>(std::ssize(input) * time);
        auto out = SegmentedStretch::stretch(input, due, settings(time, 1.0, 4));
        ASSERT_TRUE(out);
        ASSERT_EQ(std::ssize(*out), due);
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const auto from = static_cast<std::size_t>(i * step * time * kRate);
            const auto length = static_cast<std::size_t>(step * time * kRate);
            // Neighbouring parts differ by far more than the tolerance, which only allows for
            // the engine's smearing where one tone turns into the next.
            EXPECT_NEAR(testing::measureFrequency(out->data() + from, length, kRate),
                        frequencies[i], frequencies[i] / 50)
                << "part " << i;
        }
    }
}

TEST(SegmentedStretchTest, SegmentsComeInWholeRoundsOfThreadsUnderTheMemoryLimit) {
    struct Case {
        std::int64_t frames;
        int threads;
        double time;
        std::int64_t longest;  // the settings' limit (0: from the memory limit)
        std::int64_t length;
    };
    const std::int64_t byMemory075 = std::int64_t(
        (SegmentedStretch::kMaxSegmentSamples - 2 * SegmentedStretch::kMarginFrames) / 1.75);
    for (const Case& c : {
             // A short take: one segment per thread, as many as its length allows.
             Case{30 * kRate, 4, 0.75, 0, 30 * kRate / 4},
             Case{3 * 88200, 4, 0.75, 0, 88200},
             Case{1000, 4, 0.75, 0, 32768},  // never shorter than its joins need
             // Two minutes at 0.75 hold more than four segments may: three rounds of four.
             Case{120 * kRate, 4, 0.75, 0, 120 * kRate / 12},
             // An hour: as many whole rounds as the limit asks for (checked below).
             Case{3600 * kRate, 4, 0.75, 0, 0},
             // The limit given, or not known at all.
             Case{10 * kRate, 3, 1.0, kRate, (10 * kRate + 11) / 12},
             Case{0, 4, 0.75, 0, byMemory075},
             Case{0, 4, 0.75, 2 * kRate, 2 * kRate},
         }) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.threads << " threads");
        SegmentedStretch::Settings s = settings(c.time, 1.0, c.threads);
        s.segmentFrames = c.longest;
        const std::int64_t length = SegmentedStretch::segmentLength(c.frames, s);
        if (c.length == 0) {
            // Whole rounds of four, each segment within the limit.
            const std::int64_t count = (c.frames + length - 1) / length;
            EXPECT_EQ(count % 4, 0);
            EXPECT_LE(length, byMemory075);
            EXPECT_GT(length, byMemory075 * 3 / 4);
        } else {
            EXPECT_EQ(length, c.length);
        }
    }
}

// A take cut into many streamed segments, more than there are threads: the output is the
// engine's as one stretcher makes it (the length asked for, the pitch, the level all the way)
// with no click or dip at any join, and the input is read only a few segments ahead of the
// output written, however long it is.
TEST(SegmentedStretchTest, StreamsManySegmentsThroughAFewThreads) {
    const auto input = tone(440, 9);
    const std::int64_t segment = kRate;  // about nine segments on three threads
    for (double time : {0.5, 2.0}) {
        for (double pitch : {1.0, 1.3348398}) {
            SCOPED_TRACE(::testing::Message() << "time " << time << " pitch " << pitch);
            const auto due = static_cast<std::int64_t>(std::ssize(input) * time);
            auto single = SegmentedStretch::stretch(input, due, settings(time, pitch, 1));
            ASSERT_TRUE(single);

            SegmentedStretch::Settings s = settings(time, pitch, 3);
            s.segmentFrames = segment;
            const std::int64_t length = SegmentedStretch::segmentLength(std::ssize(input), s);
            std::size_t position = 0;
            std::int64_t aheadMost = 0;
            std::vector<float> out;
            auto read = [&](float* into, std::int64_t frames) -> std::int64_t {
                const auto count =
                    std::min<std::size_t>(input.size() - position, std::size_t(frames));
                std::copy_n(input.data() + position, count, into);
                position += count;
                // How far the reading is ahead of the output written, in input frames.
                aheadMost = std::max(
                    aheadMost, std::int64_t(position) - std::int64_t(double(out.size()) / time));
                return std::int64_t(count);
            };
            auto write = [&](float* frames, std::int64_t count) {
                out.insert(out.end(), frames, frames + count);
                return true;
            };
            ASSERT_EQ(SegmentedStretch::stretch(read, std::ssize(input), due, write, s),
                      SegmentedStretch::Outcome::done);
            ASSERT_EQ(std::ssize(out), due);
            // Three segments at work, the one before them and what decides the next: never
            // the whole take.
            EXPECT_LE(aheadMost, 5 * length + 2 * kRate);
            EXPECT_LT(aheadMost, std::ssize(input) * 3 / 4);

            const double frequency = 440 * pitch;
            const Shape engine = shapeOf(*single, kRate / 5, single->size() - kRate / 5);
            for (std::int64_t own = length; own < std::ssize(input) - length; own += length) {
                SCOPED_TRACE(::testing::Message() << "join at input frame " << own);
                const auto at = static_cast<std::size_t>(double(own) * time);
                const Shape joined = shapeOf(out, at - kRate / 10, at + kRate / 10);
                EXPECT_GT(joined.lowest, 0.8 * engine.lowest);
                EXPECT_LT(joined.steepest, 1.2 * engine.steepest);
                EXPECT_NEAR(
                    testing::measureFrequency(out.data() + at - kRate / 10, kRate / 5, kRate),
                    frequency, frequency / 100);
            }
            // The level of every tenth of a second matches the single stretcher's.
            for (std::size_t at = kRate / 5; at + kRate / 5 < out.size(); at += kRate / 10) {
                const double ours = testing::rmsLevel(out.data() + at, kRate / 10);
                const double theirs = testing::rmsLevel(single->data() + at, kRate / 10);
                EXPECT_NEAR(ours, theirs, 0.1 * theirs) << "at output frame " << at;
            }
        }
    }
}

TEST(SegmentedStretchTest, AFailedReadOrWriteStopsTheStretch) {
    const auto input = tone(440, 6);
    SegmentedStretch::Settings s = settings(1.0, 1.0, 2);
    s.segmentFrames = kRate;
    const std::int64_t due = std::ssize(input);
    for (bool failRead : {true, false}) {
        SCOPED_TRACE(failRead ? "read" : "write");
        std::size_t position = 0;
        std::int64_t written = 0;
        auto read = [&](float* into, std::int64_t frames) -> std::int64_t {
            if (failRead && position >= input.size() / 2) return -5;
            const auto count = std::min<std::size_t>(input.size() - position, std::size_t(frames));
            std::copy_n(input.data() + position, count, into);
            position += count;
            return std::int64_t(count);
        };
        auto write = [&](float*, std::int64_t count) {
            written += count;
            return failRead || written < due / 3;
        };
        EXPECT_EQ(SegmentedStretch::stretch(read, std::ssize(input), due, write, s),
                  failRead ? SegmentedStretch::Outcome::readFailed
                           : SegmentedStretch::Outcome::writeFailed);
        EXPECT_LT(written, due);
    }
}

TEST(SegmentedStretchTest, ShortInputIsOneSegmentAndBadFactorsGiveNothing) {
    const auto input = tone(440, 1);
    auto out = SegmentedStretch::stretch(input, 88200, settings(2.0, 1.0, 8));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 88200u);
    EXPECT_NEAR(testing::measureFrequency(out->data(), out->size(), kRate), 440, 4.4);
    EXPECT_FALSE(SegmentedStretch::stretch(input, 100, settings(0.0, 1.0, 4)));
    EXPECT_FALSE(SegmentedStretch::stretch(input, 100, settings(NAN, 1.0, 4)));
    auto empty = SegmentedStretch::stretch({}, 0, settings(2.0, 1.0, 4));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace sondrift::dsp

#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/AudioFile.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

using core::TestEnvironment;
using testing::sineFrames;
using testing::writeWav;

// Two seconds of stereo at 48 kHz: one second of silence, then a tone at half level on the
// left channel and a quarter on the right.
std::filesystem::path silenceThenTone(const std::filesystem::path& folder) {
    const int rate = 48000;
    std::vector<std::int16_t> samples(static_cast<size_t>(rate * 2 * 2), 0);
    auto left = sineFrames(440, rate, rate, 1, 0.5);
    auto right = sineFrames(440, rate, rate, 1, 0.25);
    for (int i = 0; i < rate; ++i) {
        samples[static_cast<size_t>((rate + i) * 2)] = left[static_cast<size_t>(i)];
        samples[static_cast<size_t>((rate + i) * 2 + 1)] = right[static_cast<size_t>(i)];
    }
    auto path = folder / "halves.wav";
    writeWav(path, samples, rate, 2);
    return path;
}

TEST(AudioFileTest, AnswersTheFormatAndPeaksPerChannelAcrossTheFile) {
    TestEnvironment env;
    auto file = AudioFile::open(silenceThenTone(env.tmp()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 48000);
    EXPECT_EQ(file->channels(), 2);
    EXPECT_EQ(file->totalFrames(), 96000);
    EXPECT_DOUBLE_EQ(file->duration(), 2.0);

    auto result = file->waveformData();
    ASSERT_TRUE(result) << result.error();
    const WaveformData& data = result.value();
    ASSERT_EQ(data.pointCount, AudioFile::kDefaultWaveformPoints);
    ASSERT_EQ(data.channels.size(), 2u);
    ASSERT_EQ(data.first().size(), 1024u);
    // The first half is silent, the second holds the tone's peak on each channel.
    EXPECT_EQ(data.first()[10], 0.0f);
    EXPECT_EQ(data.first()[500], 0.0f);
    EXPECT_NEAR(data.first()[520], 0.5f, 0.01f);
    EXPECT_NEAR(data.first()[1023], 0.5f, 0.01f);
    EXPECT_NEAR(data.channels[1][800], 0.25f, 0.01f);
}

TEST(AudioFileTest, AShortFileGivesFewerPointsAndAnUnreadableOneNoFile) {
    TestEnvironment env;
    auto shortPath = env.tmp() / "short.wav";
    writeWav(shortPath, sineFrames(1000, 8000, 100), 8000, 1);
    auto file = AudioFile::open(shortPath);
    ASSERT_TRUE(file);
    auto result = file->waveformData(1024);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().pointCount, 100);

    auto bogus = env.tmp() / "bogus.wav";
    std::ofstream(bogus) << "not a sound at all";
    std::string error;
    EXPECT_FALSE(AudioFile::open(bogus, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AudioFile::open(env.tmp() / "missing.wav"));
}

// A file long enough to be probed: each of its twelve seconds holds a tone at its own level
// (second k at (k + 1) / 16), so the probe of each point tells which second it fell in.
TEST(AudioFileTest, ASparseOverviewProbesEachPointOfALongFileAndAShortOneWhole) {
    TestEnvironment env;
    const int rate = 44100;
    std::vector<std::int16_t> samples;
    for (int second = 0; second < 12; ++second) {
        auto part = sineFrames(441, rate, rate, 1, (second + 1) / 16.0);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    auto path = env.tmp() / "steps.wav";
    writeWav(path, samples, rate, 1);
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);

    const int points = 96;  // twelve seconds hold more than two probes' worth per point
    auto whole = file->waveformData(points);
    auto sparse = file->waveformData(points, nullptr, AudioFile::WaveformRead::sparse);
    ASSERT_TRUE(whole && sparse);
    ASSERT_EQ(sparse.value().pointCount, points);
    ASSERT_EQ(sparse.value().first().size(), std::size_t(points));
    for (int p = 0; p < points; ++p) {
        SCOPED_TRACE(p);
        // The probe at the start of the point's slice (an eighth of a second) hears its second.
        const int second = p * 12 / points;
        EXPECT_NEAR(sparse.value().first()[std::size_t(p)], (second + 1) / 16.0, 0.01);
        // Each slice lies within one second, so the probe's peak is the slice's.
        EXPECT_NEAR(sparse.value().first()[std::size_t(p)], whole.value().first()[std::size_t(p)],
                    0.01);
    }

    // A file that keeps its first reader hands it to the first overview, and the next one
    // opens the file again: both read the same.
    auto kept = AudioFile::open(path, nullptr, AudioFile::Keep::readerForOverview);
    ASSERT_TRUE(kept);
    for (int time = 0; time < 2; ++time) {
        auto again = kept->waveformData(points, nullptr, AudioFile::WaveformRead::sparse);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.value().channels, sparse.value().channels);
    }

    // With more points than two probes' worth each, the sparse overview reads the file whole.
    auto dense = file->waveformData(1024, nullptr, AudioFile::WaveformRead::sparse);
    auto denseWhole = file->waveformData(1024);
    ASSERT_TRUE(dense && denseWhole);
    EXPECT_EQ(dense.value().channels, denseWhole.value().channels);
}

struct Screen {
    int answers = 0;
    int points = 0;
};

TEST(AudioFileTest, TheOverviewAnswersOnceOnTheMainLoopAndNotAfterCancelOrItsScreen) {
    TestEnvironment env;
    auto file = AudioFile::open(silenceThenTone(env.tmp()));
    ASSERT_TRUE(file);

    auto screen = std::make_shared<Screen>();
    auto job = file->getWaveformData<Screen>(
        screen,
        [](Screen& s, core::Result<WaveformData> result) {
            ++s.answers;
            if (result) s.points = result.value().pointCount;
        },
        256);
    EXPECT_EQ(screen->answers, 0);
    env.runUntilIdle();
    EXPECT_EQ(screen->answers, 1);
    EXPECT_EQ(screen->points, 256);

    // A file replaced before its overview arrived: the late answer is dropped.
    auto replaced = file->getWaveformData<Screen>(
        screen, [](Screen& s, core::Result<WaveformData>) { ++s.answers; });
    replaced->cancel();
    env.runUntilIdle();
    EXPECT_EQ(screen->answers, 1);

    // A screen gone before the answer hears nothing (and nothing crashes).
    auto gone = std::make_shared<Screen>();
    int heard = 0;
    file->getWaveformData<Screen>(gone, [&heard](Screen&, core::Result<WaveformData>) { ++heard; });
    gone.reset();
    env.runUntilIdle();
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace sondrift::media

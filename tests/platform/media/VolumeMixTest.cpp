#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioRangeExport.h"
#include "platform/media/VolumeMix.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

TEST(VolumeMixTest, VolumesFollowChangesAndRampsAlongTheTimeline) {
    VolumeMix mix;
    EXPECT_FLOAT_EQ(mix.volumeAt(3), 1.0f);  // no change: as recorded
    mix.setVolumeRamp(1, 0, 15, 20);         // given out of order on purpose
    mix.setVolume(0, 9);
    mix.setVolumeRamp(0, 1, 10, 12);
    struct Case {
        double at;
        float volume;
    };
    const Case cases[] = {
        {0, 1},    {8.99, 1}, {9, 0},        {9.5, 0},    {10, 0}, {11, 0.5}, {12, 1},
        {14.9, 1}, {15, 1},   {16.25, 0.75}, {19.5, 0.1}, {20, 0}, {100, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(mix.volumeAt(c.at), c.volume, 1e-5) << c.at;
    // A change that begins later takes over from one under way.
    VolumeMix overlapping;
    overlapping.setVolumeRamp(0, 1, 0, 10);
    overlapping.setVolume(0.25f, 4);
    EXPECT_NEAR(overlapping.volumeAt(2), 0.2, 1e-5);
    EXPECT_NEAR(overlapping.volumeAt(6), 0.25, 1e-5);
    // A reversed ramp is a change at its start; a time that is no number is no change.
    VolumeMix odd;
    odd.setVolumeRamp(1, 0.5f, 5, 3);
    odd.setVolume(0, NAN);
    EXPECT_EQ(odd.ramps().size(), 1u);
    EXPECT_NEAR(odd.volumeAt(5), 0.5, 1e-6);
    EXPECT_NEAR(odd.volumeAt(4.9), 1, 1e-6);
}

// The level (RMS, relative to a full-scale sine's) of a window of a mono signal.
double levelDb(const std::vector<std::int16_t>& sound, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = std::min(sound.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(sound[i]) * sound[i];
    const double rms = std::sqrt(sum / std::max<std::size_t>(1, last - first)) / 32768.0;
    return 20 * std::log10(rms * std::sqrt(2.0) + 1e-12);
}

std::vector<std::int16_t> decodeMono(const fs::path& path) {
    auto decoder = AudioDecoder::open(path, kRate, 1);
    std::vector<std::int16_t> all;
    if (!decoder) return all;
    std::vector<std::int16_t> block(4096);
    for (std::int64_t got; (got = decoder->read(block.data(), 4096)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + got);
    return all;
}

// The gain is applied at each sample's time in the source: a ramp from 4 s to 6 s of the
// source shows up 2 s to 4 s into a range that starts at 2 s.
TEST(VolumeMixTest, ARangeExportAppliesTheMixInSourceTimeAndEndsAtTheSourcesEnd) {
    core::TestEnvironment env;
    const fs::path tone = env.tmp() / "tone.wav";
    sondrift::testing::writeWav(
        tone, sondrift::testing::sineFrames(1000, kRate, 10 * kRate, 1, 0.5), kRate, 1);
    VolumeMix mix;
    mix.setVolumeRamp(1, 0, 4, 6);
    const fs::path output = env.tmp() / "cut.m4r";
    double lastDone = 0;
    // The end lies past the source's: the range stops at 10 s.
    auto result = AudioRangeExport::exportRange(tone, 2, 14, output, mix, nullptr,
                                                [&](double done, double) { lastDone = done; });
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result.value().copiedStream);
    EXPECT_NEAR(result.value().seconds, 8, 1e-3);
    EXPECT_NEAR(lastDone, 8, 0.01);
    MediaInfo info;
    ASSERT_TRUE(probeMedia(output, info));
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_NEAR(info.durationSeconds, 8, 0.03);

    const auto sound = decodeMono(output);
    const double full = levelDb(sound, 0.5, 1.5);
    EXPECT_NEAR(full, 20 * std::log10(0.5), 0.3);
    // Half-way down the ramp (5 s of the source): half the amplitude, -6 dB.
    EXPECT_NEAR(levelDb(sound, 2.95, 3.05) - full, 20 * std::log10(0.5), 0.3);
    EXPECT_NEAR(levelDb(sound, 2.2, 2.3) - full, 20 * std::log10(0.875), 0.3);
    EXPECT_LT(levelDb(sound, 4.1, 7.9) - full, -60);
}

}  // namespace
}  // namespace sondrift::media

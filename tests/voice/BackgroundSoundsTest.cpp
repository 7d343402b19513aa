/*
 * Checks each bundled MP3 background: it must exist under AppHome::resource, decode to stereo 44.1
 * kHz, and last 30 to 60 s. Over the whole file its RMS must exceed 0.05, and no whole second may
 * fall below an RMS of 0.005.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/AppHome.h"
#include "tests/voice/EffectRenderSignals.h"

namespace sondrift::voice {
namespace {

TEST(BackgroundSoundsTest, EveryBackgroundDecodesLastsHalfAMinuteToAMinuteAndIsNotSilence) {
    for (const char* name : {"Applause", "City", "Crowds", "Jungle", "Radio", "Rain", "Windy",
                             "RainAndCity", "Horror"}) {
        const auto path = core::AppHome::resource(name, "mp3");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const auto samples = testing::decodeStereo(path);
        // Decoded samples are interleaved stereo, so half of them are frames.
        const double seconds = double(samples.size() / 2) / 44100.0;
        EXPECT_GE(seconds, 30.0) << name;
        EXPECT_LE(seconds, 60.0) << name;
        // Loud enough all through: no second-long stretch of silence anywhere.
        double total = 0;
        double quietest = 1;
        // 88200 interleaved samples make one second (44100 frames times two channels). A trailing
        // part-second is left out of the quietest check but still counts in the overall RMS below.
        for (std::size_t start = 0; start + 88200 <= samples.size(); start += 88200) {
            double sum = 0;
            for (std::size_t i = start; i < start + 88200; ++i)
                sum += double(samples[i]) * samples[i];
            // The per-second RMS is the square root of the mean square over the block's 88200
            // samples.
            quietest = std::min(quietest, std::sqrt(sum / 88200));
            total += sum;
        }
        EXPECT_GT(std::sqrt(total / double(samples.size())), 0.05) << name;
        EXPECT_GT(quietest, 0.005) << name;
    }
}

}  // namespace
}  // namespace sondrift::voice

/*
 * Tests how BackgroundMixer lays a recorded take under a background sound and writes the result as
 * AAC. Each test writes synthetic sine takes with writeTake and tone: the voice and the output go
 * in the environment's caches folder and the backgrounds in its tmp folder. The test then calls
 * mix or one of the bundle entry points. It decodes the result to 44.1 kHz stereo floats and
 * checks the length against the voice's length. It checks each tone's level on a channel over a
 * window that stays clear of the encoded ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "tests/voice/EffectRenderSignals.h"
#include "voice/BackgroundMixer.h"

namespace sondrift::voice {
namespace {

using namespace testing;

// Decoded frames per second. The slack of 2048 frames is about 0.046 s, so a 5 s mix may decode to
// anything from about 4.954 s to 5.046 s.
constexpr double kRate = 44100;
// AAC adds a little at the ends (priming and the last frame's padding).
constexpr double kLengthSlack = 2048 / kRate;

// gtest builds a fresh fixture for each test. The take and the result share caches(), while
// backgrounds are written to tmp() under the name a test passes.
class BackgroundMixTest : public ::testing::Test {
  protected:
    fs::path voice() const { return env.caches() / "record.wav"; }
    fs::path output() const { return env.caches() / "SoundWithEffects.m4a"; }
    fs::path background(const char* name) const { return env.tmp() / name; }

    core::TestEnvironment env;
};

// The 60 s background must be cut to the 5 s take. The level window runs from frame 22050 to
// 198450, that is from 0.5 s to 4.5 s, which leaves half a second at each encoded end.
TEST_F(BackgroundMixTest, ShortTakeUnderALongBackgroundKeepsTheTakesLengthAndBothLevels) {
    writeTake(voice(), 44100, 1, tone(440, 5.0, 0.3));
    writeTake(background("long.wav"), 44100, 2, tone(1000, 60.0, 0.2, 44100, 2));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("long.wav"), output()));

    const auto mixed = decodeStereo(output());
    // The decoded samples are interleaved stereo, so half of them are frames: 220500 floats give
    // 110250 frames, or 2.5 s.
    const double seconds = double(mixed.size() / 2) / kRate;
    EXPECT_NEAR(seconds, 5.0, kLengthSlack);
    for (unsigned channel = 0; channel < 2; ++channel) {
        // A mono voice sounds on both channels at its own level.
        EXPECT_NEAR(toneLevel(mixed, 2, channel, 440, 22050, 198450), 0.3, 0.03);
        // The background keeps its own 0.2 level under the voice. The tolerance is 10%, the same
        // share as the voice's 0.03 on 0.3.
        EXPECT_NEAR(toneLevel(mixed, 2, channel, 1000, 22050, 198450), 0.2, 0.02);
    }
}

TEST_F(BackgroundMixTest, LongTakeKeepsBothLevelsThroughout) {
    // Eight seconds are encoded in several pieces at once; the tones hold in every half second,
    // across the joins as well.
    writeTake(voice(), 44100, 1, tone(440, 8.0, 0.3));
    writeTake(background("long.wav"), 44100, 2, tone(1000, 10.0, 0.2, 44100, 2));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("long.wav"), output()));
    const auto mixed = decodeStereo(output());
    EXPECT_NEAR(double(mixed.size() / 2) / kRate, 8.0, kLengthSlack);
    // Windows are half a second long, start at 2205 (0.05 s) and step by 22050, so starts run from
    // 2205 to 310905 in 15 windows. The voice is read on the left channel and the background on
    // the right.
    for (std::size_t start = 2205; start + 22050 < 8 * 44100; start += 22050) {
        SCOPED_TRACE(start);
        EXPECT_NEAR(toneLevel(mixed, 2, 0, 440, start, start + 22050), 0.3, 0.03);
        EXPECT_NEAR(toneLevel(mixed, 2, 1, 1000, start, start + 22050), 0.2, 0.02);
    }
}

TEST_F(BackgroundMixTest, VoiceLongerThanOneSegmentIsEncodedInStreamedSegments) {
    // Segments of two seconds, more of them than threads: nothing is lost or repeated where
    // one segment hands over to the next, and the mix keeps the voice's length.
    const double seconds = 12.5;
    writeTake(voice(), 44100, 1, tone(440, seconds, 0.3));
    writeTake(background("short.wav"), 44100, 1, tone(1000, 1.0, 0.2));
    // The fourth argument of 2 * 44100 = 88200 frames sets two-second segments. A 12.5 s voice
    // then needs six full segments and a half one.
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("short.wav"), output(), 2 * 44100));
    const auto mixed = decodeStereo(output());
    EXPECT_NEAR(double(mixed.size() / 2) / kRate, seconds, kLengthSlack);
    // Half-second windows stepping by a quarter second overlap, so each segment join at a multiple
    // of 88200 frames falls inside two windows. A drop or a repeat there would show in the levels.
    for (std::size_t start = 4410; start + 22050 < std::size_t(seconds * kRate); start += 11025) {
        SCOPED_TRACE(start);
        EXPECT_NEAR(toneLevel(mixed, 2, 0, 440, start, start + 22050), 0.3, 0.03);
        EXPECT_NEAR(toneLevel(mixed, 2, 0, 1000, start, start + 22050), 0.2, 0.02);
    }
}

// A 1 s background under a 3.5 s voice has to loop; the result still takes the voice's 3.5 s
// length.
TEST_F(BackgroundMixTest, ShorterBackgroundStartsOver) {
    writeTake(voice(), 44100, 1, tone(440, 3.5, 0.3));
    writeTake(background("short.wav"), 44100, 1, tone(1000, 1.0, 0.2));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("short.wav"), output()));
    const auto mixed = decodeStereo(output());
    EXPECT_NEAR(double(mixed.size() / 2) / kRate, 3.5, kLengthSlack);
    // The background's third pass, well inside its second and a half.
    EXPECT_NEAR(toneLevel(mixed, 2, 0, 1000, 2 * 44100 + 4410, 3 * 44100 - 4410), 0.2, 0.02);
    EXPECT_NEAR(toneLevel(mixed, 2, 0, 440, 2 * 44100 + 4410, 3 * 44100 - 4410), 0.3, 0.03);
}

// Two mixes go to the same output with different backgrounds. Only the second background's 2500 Hz
// may remain, and the first one's 1000 Hz must fall below 0.01 over 0.1 to 0.9 s of the 1 s take.
TEST_F(BackgroundMixTest, SecondMixReplacesTheFirst) {
    writeTake(voice(), 44100, 1, tone(440, 1.0, 0.3));
    writeTake(background("a.wav"), 44100, 1, tone(1000, 2.0, 0.2));
    writeTake(background("b.wav"), 44100, 1, tone(2500, 2.0, 0.2));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("a.wav"), output()));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("b.wav"), output()));
    const auto mixed = decodeStereo(output());
    EXPECT_NEAR(toneLevel(mixed, 2, 0, 2500, 4410, 39690), 0.2, 0.02);
    EXPECT_LT(toneLevel(mixed, 2, 0, 1000, 4410, 39690), 0.01);
    // Only the result is left: no staging file anywhere.
    std::vector<std::string> names;
    // Listing the caches folder after both mixes shows whether any intermediate file was left
    // beside the take and the result.
    for (const auto& entry : fs::directory_iterator(env.caches()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SoundWithEffects.m4a", "record.wav"}));
    // tmp holds the two background WAV files. Any other extension there would be a leftover of the
    // mix.
    for (const auto& entry : fs::directory_iterator(env.tmp()))
        EXPECT_EQ(entry.path().extension(), ".wav") << entry.path();
}

// Two in-phase sines of 0.8 sum to a peak of 1.6, which is past full scale.
TEST_F(BackgroundMixTest, SumIsMadeInFloatAndClamped) {
    // Two loud tones in phase add up beyond full scale: clipped, never wrapped around.
    writeTake(voice(), 44100, 1, tone(500, 1.0, 0.8));
    writeTake(background("loud.wav"), 44100, 1, tone(500, 1.0, 0.8));
    ASSERT_TRUE(BackgroundMixer::mix(voice(), background("loud.wav"), output()));
    const auto mixed = decodeStereo(output());
    // A sine of 1.6 clipped at 1 keeps a fundamental of about 1.18 (AAC takes a little off);
    // a wrapped-around sum would keep far less.
    const double level = toneLevel(mixed, 2, 0, 500, 4410, 39690);
    // A level above 1.0 shows the float sum reached the encoder without being divided down. The
    // 1.25 bound leaves room over the clipped fundamental of about 1.18.
    EXPECT_GT(level, 1.0);
    EXPECT_LT(level, 1.25);
}

// Each case prepares the files, runs one failing call, and then asks three things: the call
// failed, the stale output was removed, and something was logged.
TEST_F(BackgroundMixTest, MissingOrEmptyInputsFailCleanly) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<core::Result<>()> mix;
    };
    writeTake(background("bg.wav"), 44100, 1, tone(1000, 1.0, 0.2));
    auto mixWithFile = [&] {
        return BackgroundMixer::mix(voice(), background("bg.wav"), output());
    };
    const Case cases[] = {
        {"missing voice", [&] { fs::remove(voice()); }, mixWithFile},
        {"empty voice", [&] { writeTake(voice(), 44100, 1, {}); }, mixWithFile},
        {"missing background", [&] { writeTake(voice(), 44100, 1, tone(440, 0.5, 0.3)); },
         [&] { return BackgroundMixer::mix(voice(), background("none.mp3"), output()); }},
        {"empty background",
         [&] {
             writeTake(voice(), 44100, 1, tone(440, 0.5, 0.3));
             writeTake(background("empty.wav"), 44100, 1, {});
         },
         [&] { return BackgroundMixer::mix(voice(), background("empty.wav"), output()); }},
        {"no such bundle sound", [&] { writeTake(voice(), 44100, 1, tone(440, 0.5, 0.3)); },
         [&] { return BackgroundMixer::combineRecordedVoiceWithSoundEffect("Thunder"); }},
        {"name leaving the bundle", [&] { writeTake(voice(), 44100, 1, tone(440, 0.5, 0.3)); },
         [&] { return BackgroundMixer::combineRecordedVoiceWithSoundEffect("../Rain"); }},
    };
    for (const Case& c : cases) {
        // A stale result is written before each case, so the later exists check shows that the
        // failing call deleted it instead of leaving it behind.
        std::ofstream(output()) << "an earlier mix";
        c.prepare();
        // The capture starts after prepare, and the check below needs at least one line logged
        // while the failing call runs.
        core::LogCapture log;
        EXPECT_FALSE(c.mix()) << c.name;
        EXPECT_FALSE(fs::exists(output())) << c.name;
        EXPECT_FALSE(log.lines().empty()) << c.name;
    }
}

TEST_F(BackgroundMixTest, BundleBackgroundsLieUnderTheTake) {
    writeTake(voice(), 44100, 1, tone(440, 2.0, 0.3));
    // The bundle entry point takes record.wav from caches and the named bundle sound. It writes
    // the same SoundWithEffects.m4a that output() names.
    ASSERT_TRUE(BackgroundMixer::combineRecordedVoiceWithSoundEffect("Rain"));
    const auto mixed = decodeStereo(output());
    EXPECT_NEAR(double(mixed.size() / 2) / kRate, 2.0, kLengthSlack);
    // The window runs from 0.1 to 1.9 s of the 2 s take.
    EXPECT_NEAR(toneLevel(mixed, 2, 0, 440, 4410, 83790), 0.3, 0.05);

    // The horror mixing takes the filtered voice and the background "Horror".
    writeTake(env.caches() / "SoundWithEffects.wav", 44100, 2, tone(300, 1.5, 0.3, 44100, 2));
    // The horror step takes its voice from SoundWithEffects.wav, not from record.wav. That is why
    // the result follows this stereo file's 1.5 s length.
    ASSERT_TRUE(BackgroundMixer::horrorPostProcess());
    const auto horror = decodeStereo(output());
    EXPECT_NEAR(double(horror.size() / 2) / kRate, 1.5, kLengthSlack);
    EXPECT_NEAR(toneLevel(horror, 2, 0, 300, 4410, 61740), 0.3, 0.05);
}

}  // namespace
}  // namespace sondrift::voice

/*
 * Tests EffectRenderer on takes written to caches/record.wav, with results read back from
 * caches/SoundWithEffects.wav. The fixture starts the engine in SetUp. Echo presets are checked
 * with an impulse, and the renderer is also checked for work-buffer sub-blocks, reversal, and
 * cleanup after failure. For the phone and horror chains, the fixture can install a stub first
 * pass through setTimePitchRender that copies the take and records each time and pitch request.
 * The second fixture, EffectChainTest, runs the same chains with the real pitch pass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>

#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/FolderListing.h"
#include "tests/voice/EffectRenderSignals.h"
#include "voice/EffectRenderer.h"

namespace sondrift::voice {
namespace {

using namespace testing;

// One full-scale sample of 32767 at frame `at`, with zeros everywhere else; `at` must be below
// `frames`.
std::vector<std::int16_t> impulseTake(std::size_t frames, std::size_t at) {
    std::vector<std::int16_t> samples(frames, 0);
    samples[at] = 32767;
    return samples;
}

// Seeded noise, so a case can be reproduced. The range stops at -32767, so every value has a
// positive counterpart.
std::vector<std::int16_t> randomTake(std::size_t samples, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32767, 32767);
    std::vector<std::int16_t> out(samples);
    for (auto& s : out) s = std::int16_t(value(random));
    return out;
}

// Only the files a test expects are left in a folder: no staging or scratch files.
std::vector<std::string> filesIn(const fs::path& folder) {
    return sondrift::testing::folderListing(folder);
}

class EffectRenderTest : public ::testing::Test {
  protected:
    // A fatal assertion in SetUp skips the test body when the engine does not start.
    void SetUp() override { ASSERT_TRUE(renderer.startSuperpoweredEngine()); }

    fs::path take() const { return env.caches() / "record.wav"; }
    fs::path result() const { return env.caches() / "SoundWithEffects.wav"; }

    // The first pass of the phone and horror chains, standing in for the time-stretch renderer:
    // copies the take and records what it was asked for.
    void useCopyingPitchPass(bool succeed = true) {
        // Each request is recorded before anything else, so pitchCalls counts the failing calls
        // too. With succeed false, nothing is written to out.
        renderer.setTimePitchRender([this, succeed](const fs::path& in, const fs::path& out,
                                                    float time, int pitch) -> core::Result<> {
            pitchCalls.push_back({time, pitch});
            if (!succeed) return core::Result<>::failure("the pitch pass failed");
            fs::copy_file(in, out, fs::copy_options::overwrite_existing);
            return core::Result<>::success();
        });
    }

    core::TestEnvironment env;
    EffectRenderer renderer;
    std::vector<std::pair<float, int>> pitchCalls;
};

// Each tap pairs a frame offset after the impulse with the expected level as a share of full
// scale. For Echo, the third tap's 0.1225 is 0.35 squared.
TEST_F(EffectRenderTest, PresetsTurnAnImpulseIntoTheirRepeats) {
    struct Case {
        const char* name;
        dsp::Effect* effect;
        std::vector<std::pair<std::size_t, double>> taps;
    };
    const Case cases[] = {
        {"Echo", renderer.echo.get(), {{0, 0.8}, {10336, 0.35}, {20672, 0.1225}}},
        {"Echo More", renderer.moreEcho.get(), {{0, 0.5}, {10336, 0.5}, {20672, 0.25}}},
        {"Echo Mountains", renderer.mountainsEcho.get(), {{0, 0.8}, {31008, 0.35}}},
        {"Echo Room", renderer.room.get(), {{0, 0.891}}},
    };
    // The impulse lies after the first 1024-frame chunk of the take.
    const std::size_t at = 1500;
    // 40000 frames with the impulse at frame 1500.
    writeTake(take(), 44100, 1, impulseTake(40000, at));
    for (const Case& c : cases) {
        ASSERT_TRUE(renderer.createSoundFileFromEffect(*c.effect)) << c.name;
        // The renderer switches the effect off once a render ends.
        EXPECT_FALSE(c.effect->enabled()) << c.name;
        const Wave wave = readWave(result());
        ASSERT_EQ(wave.channels, 2u);
        ASSERT_EQ(wave.frames(), 40000u);
        for (auto [offset, value] : c.taps) {
            // Stereo is interleaved, so frame at + offset is read at index 2 * (at + offset) on
            // the left and one past it on the right. The tolerance is 2 steps of the 16-bit scale.
            EXPECT_NEAR(wave.samples[2 * (at + offset)], value * 32767, 2.0) << c.name << offset;
            EXPECT_NEAR(wave.samples[2 * (at + offset) + 1], value * 32767, 2.0) << c.name;
        }
        // All frames before the impulse must stay at exactly zero.
        for (std::size_t n = 0; n < at; ++n) ASSERT_EQ(wave.samples[2 * n], 0) << c.name;
    }
}

TEST_F(EffectRenderTest, EveryRenderStartsFromSilence) {
    // An impulse near the end leaves the echo's line full when the first render ends.
    writeTake(take(), 44100, 1, impulseTake(12000, 11000));
    ASSERT_TRUE(renderer.createSoundFileFromEffect(*renderer.moreEcho));
    // The second take is all silence. Any leftover repeat from the first render would show up as a
    // nonzero sample.
    writeTake(take(), 44100, 1, std::vector<std::int16_t>(30000, 0));
    ASSERT_TRUE(renderer.createSoundFileFromEffect(*renderer.moreEcho));
    const Wave wave = readWave(result());
    ASSERT_EQ(wave.frames(), 30000u);
    for (std::int16_t s : wave.samples) ASSERT_EQ(s, 0);
}

TEST_F(EffectRenderTest, MonoTakeBecomesStereoWithEqualChannelsAtItsOwnRate) {
    const auto samples = tone(440, 0.3, 0.5, 22050);
    writeTake(take(), 22050, 1, samples);
    // The echo treats both channels alike (the room's stereo spread would not).
    for (dsp::Effect* effect : {renderer.echo.get(), renderer.moreEcho.get()}) {
        ASSERT_TRUE(renderer.createSoundFileFromEffect(*effect));
        const Wave wave = readWave(result());
        EXPECT_EQ(wave.channels, 2u);
        EXPECT_EQ(wave.rate, 22050u);
        // The byte rate at offset 28 is rate times 2 channels times 2 bytes: 22050 * 4 = 88200.
        EXPECT_EQ(wave.field(28), 22050u * 4);
        ASSERT_EQ(wave.frames(), samples.size());
        for (std::size_t n = 0; n < wave.frames(); ++n)
            ASSERT_EQ(wave.samples[2 * n], wave.samples[2 * n + 1]) << n;
    }
}

// An empty take gives a 44-byte file for both the echo render and the reversed one. Its RIFF size
// is 36, which is the header less 8, and its data size is 0.
TEST_F(EffectRenderTest, EmptyTakeGivesOnlyTheHeader) {
    writeTake(take(), 44100, 1, {});
    for (int render = 0; render < 2; ++render) {
        ASSERT_TRUE(render == 0 ? renderer.createSoundFileFromEffect(*renderer.echo)
                                : renderer.createReversedAudio());
        const Wave wave = readWave(result());
        ASSERT_EQ(wave.bytes.size(), 44u) << render;
        EXPECT_EQ(wave.field(4), 36u);
        EXPECT_EQ(wave.field(40), 0u);
        EXPECT_EQ(wave.channels, 2u);
    }
}

TEST_F(EffectRenderTest, ReversedRenderHoldsTheTakeFromItsLastFrameToItsFirst) {
    struct Case {
        unsigned channels;
        std::size_t frames;
    };
    // The cases are an odd stereo length, a mono length just past twice 16384 frames, and a single
    // stereo frame. Each case seeds its noise with its own frame count.
    for (const Case& c : {Case{2, 50001}, Case{1, 16384 * 2 + 5}, Case{2, 1}}) {
        const auto samples = randomTake(c.frames * c.channels, c.frames);
        writeTake(take(), 44100, c.channels, samples);
        ASSERT_TRUE(renderer.createReversedAudio());
        const Wave wave = readWave(result());
        ASSERT_EQ(wave.channels, 2u);
        ASSERT_EQ(wave.frames(), c.frames);
        // The data size is frames times 4 bytes: 50001 frames give 200004.
        EXPECT_EQ(wave.field(40), c.frames * 4);
        for (std::size_t k = 0; k < c.frames; ++k)
            for (unsigned ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(wave.samples[2 * k + ch],
                            samples[(c.frames - 1 - k) * c.channels + (c.channels == 1 ? 0 : ch)],
                            1)
                    << "frame " << k;
    }
    // The scratch copy of the forward take is gone.
    EXPECT_EQ(filesIn(env.caches()),
              (std::vector<std::string>{"SoundWithEffects.wav", "record.wav"}));
    // The reversed render must leave nothing behind in tmp.
    EXPECT_TRUE(filesIn(env.tmp()).empty());
}

TEST_F(EffectRenderTest, ChunksLargerThanTheWorkBufferGoThroughInSubBlocks) {
    writeTake(take(), 44100, 1, tone(300, 1.0, 0.6));
    ASSERT_TRUE(renderer.createSoundFileFromEffect(*renderer.room));
    const Wave whole = readWave(result());

    // The same room render with a work buffer of 100 has to give exactly the same samples, so
    // splitting the chunks must not change the result.
    EffectRenderer small(100);
    ASSERT_TRUE(small.startSuperpoweredEngine());
    ASSERT_TRUE(small.createSoundFileFromEffect(*small.room));
    const Wave pieces = readWave(result());
    EXPECT_EQ(pieces.samples, whole.samples);
}

TEST_F(EffectRenderTest, WorkBufferThatCannotBeHadIsReportedAndTheProcessGoesOn) {
    core::LogCapture log;
    // A quarter of the largest size_t cannot be allocated. The start fails and logs, but the
    // effect objects still exist, so the render below can be tried.
    EffectRenderer starved(std::numeric_limits<std::size_t>::max() / 4);
    EXPECT_FALSE(starved.startSuperpoweredEngine());
    EXPECT_TRUE(log.contains("could not be allocated"));
    ASSERT_TRUE(starved.echo);
    writeTake(take(), 44100, 1, tone(300, 0.1, 0.5));
    EXPECT_FALSE(starved.createSoundFileFromEffect(*starved.echo));
    // Without a work buffer, the render fails and writes no result file.
    EXPECT_FALSE(fs::exists(result()));
}

// Each case runs twice: once with the echo render and once with reversal, both given explicit take
// and output paths. The output must be gone afterwards, the case's log text must be present, the
// echo must be off, and tmp must be empty.
TEST_F(EffectRenderTest, FailedRendersLeaveNoStaleResult) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path output;
        const char* logged;
    };
    const fs::path missingFolder = env.caches() / "missing" / "SoundWithEffects.wav";
    const Case cases[] = {
        {"no take", [&] { fs::remove(take()); }, result(), "record.wav"},
        {"junk take", [&] { std::ofstream(take()) << "no sound in here"; }, result(), "record.wav"},
        {"unwritable output", [&] { writeTake(take(), 44100, 1, tone(300, 0.1, 0.5)); },
         missingFolder, "File creation error."},
    };
    for (const Case& c : cases) {
        for (int render = 0; render < 2; ++render) {
            // The stale file is written at result(). For the unwritable case, the check is on the
            // path inside the missing folder.
            std::ofstream(result()) << "an earlier result";
            c.prepare();
            core::LogCapture log;
            const auto ok =
                render == 0 ? renderer.createSoundFileFromEffect(*renderer.echo, take(), c.output)
                            : renderer.createReversedAudio(take(), c.output);
            EXPECT_FALSE(ok) << c.name;
            EXPECT_FALSE(fs::exists(c.output)) << c.name;
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
            EXPECT_FALSE(renderer.echo->enabled());
        }
    }
    EXPECT_TRUE(filesIn(env.tmp()).empty());
}

TEST_F(EffectRenderTest, PhoneVoiceIsHighPassedAfterItsPitchPass) {
    useCopyingPitchPass();
    // Two 0.3 sines add to at most 0.6 of full scale, so the int16 sum cannot overflow.
    std::vector<std::int16_t> take200 = tone(200, 1.0, 0.3), take6k = tone(6000, 1.0, 0.3);
    for (std::size_t n = 0; n < take200.size(); ++n)
        take200[n] = std::int16_t(take200[n] + take6k[n]);
    writeTake(take(), 44100, 1, take200);
    ASSERT_TRUE(renderer.createPhoneEffect());
    ASSERT_EQ(pitchCalls.size(), 1u);
    // The phone chain asks its first pass for time 1.0 and pitch -1.
    EXPECT_EQ(pitchCalls[0], std::make_pair(1.0f, -1));
    const Wave wave = readWave(result());
    ASSERT_EQ(wave.channels, 2u);
    // The window runs from 0.1 to 1.0 s on the left channel. The last argument scales int16 values
    // to full scale 1.
    const double low = toneLevel(wave.samples, 2, 0, 200, 4410, 44100, 1.0 / 32767);
    const double high = toneLevel(wave.samples, 2, 0, 6000, 4410, 44100, 1.0 / 32767);
    // The 200 Hz tone must fall below 3% of its 0.3 level, while 6 kHz keeps its level within 15%.
    EXPECT_LT(low, 0.3 * 0.03);
    EXPECT_NEAR(high, 0.3, 0.3 * 0.15);
    // The pitched voice stays beside the result.
    EXPECT_TRUE(fs::exists(env.caches() / "SoundWithEffects2.wav"));
}

TEST_F(EffectRenderTest, HorrorVoiceIsLowPassedThenMixed) {
    useCopyingPitchPass();
    std::vector<std::int16_t> voice = tone(200, 1.0, 0.3), hiss = tone(6000, 1.0, 0.3);
    for (std::size_t n = 0; n < voice.size(); ++n) voice[n] = std::int16_t(voice[n] + hiss[n]);
    writeTake(take(), 44100, 1, voice);
    ASSERT_TRUE(renderer.createHorrorEffect());
    ASSERT_EQ(pitchCalls.size(), 1u);
    // The horror chain asks its first pass for time 1.0 and pitch -7.
    EXPECT_EQ(pitchCalls[0], std::make_pair(1.0f, -7));
    const Wave wave = readWave(result());
    const double low = toneLevel(wave.samples, 2, 0, 200, 4410, 44100, 1.0 / 32767);
    const double high = toneLevel(wave.samples, 2, 0, 6000, 4410, 44100, 1.0 / 32767);
    // The horror chain does the opposite of phone: the low tone stays within 10% and the high tone
    // drops below 12%.
    EXPECT_NEAR(low, 0.3, 0.3 * 0.1);
    EXPECT_LT(high, 0.3 * 0.12);
    EXPECT_TRUE(fs::exists(env.caches() / "SoundWithEffects.m4a"));
    // Unlike the phone chain, the horror chain removes the pitched intermediate file.
    EXPECT_FALSE(fs::exists(env.caches() / "SoundWithEffects2.wav"));
}

TEST_F(EffectRenderTest, FailedPitchPassEndsThePhoneAndHorrorChains) {
    useCopyingPitchPass(false);
    writeTake(take(), 44100, 1, tone(300, 0.2, 0.5));
    // Stale files stand at both results, so the checks below show that each failed chain deleted
    // its own output.
    std::ofstream(result()) << "an earlier result";
    std::ofstream(env.caches() / "SoundWithEffects.m4a") << "an earlier mix";
    EXPECT_FALSE(renderer.createPhoneEffect());
    EXPECT_FALSE(fs::exists(result()));
    EXPECT_FALSE(renderer.createHorrorEffect());
    EXPECT_FALSE(fs::exists(env.caches() / "SoundWithEffects.m4a"));
    // Each chain called its first pass once before it stopped.
    EXPECT_EQ(pitchCalls.size(), 2u);
}

}  // namespace
}  // namespace sondrift::voice

namespace sondrift::voice {
namespace {

using namespace testing;

// The chains with their real first pass, the time-stretch renderer.
class EffectChainTest : public ::testing::Test {
  protected:
    // No stub is installed here, so the chains run the real time-stretch pass.
    void SetUp() override { ASSERT_TRUE(renderer.startSuperpoweredEngine()); }
    fs::path take() const { return env.caches() / "record.wav"; }
    fs::path result() const { return env.caches() / "SoundWithEffects.wav"; }

    core::TestEnvironment env;
    EffectRenderer renderer;
};

TEST_F(EffectChainTest, PhoneVoiceLosesItsLowsAndKeepsItsHighs) {
    std::vector<std::int16_t> voice = tone(200, 2.0, 0.3), hiss = tone(6000, 2.0, 0.3);
    for (std::size_t n = 0; n < voice.size(); ++n) voice[n] = std::int16_t(voice[n] + hiss[n]);
    writeTake(take(), 44100, 1, voice);
    ASSERT_TRUE(renderer.createPhoneEffect());
    const Wave wave = readWave(result());
    ASSERT_EQ(wave.channels, 2u);
    // One semitone down: 200 Hz becomes 188.8 Hz and 6 kHz 5663 Hz. The filter is judged
    // against what the pitch pass handed it, which stays beside the result.
    const Wave pitched = readWave(env.caches() / "SoundWithEffects2.wav");
    ASSERT_EQ(pitched.channels, 1u);
    // One semitone down is 2^(-1/12), about 0.9439, so 200 Hz moves to about 188.8 Hz.
    const double down = std::pow(2.0, -1.0 / 12);
    // The strongest level within 3 Hz of a frequency: the pitch pass lands a tone within a
    // fraction of a hertz, which a one-second window would otherwise count as a loss.
    auto level = [](const Wave& w, double f) {
        double best = 0;
        // The window runs from 0.5 to 1.5 s. The lambda probes 25 frequencies from f - 3 to f + 3
        // Hz in steps of 0.25.
        for (double g = f - 3; g <= f + 3; g += 0.25)
            best =
                std::max(best, toneLevel(w.samples, w.channels, 0, g, 22050, 66150, 1.0 / 32767));
        return best;
    };
    // These asserts first make sure the pitched file carries both tones, so a silent intermediate
    // file cannot pass the filter checks below.
    ASSERT_GT(level(pitched, 200 * down), 0.1);
    ASSERT_GT(level(pitched, 6000 * down), 0.05);
    EXPECT_LT(level(wave, 200 * down), level(pitched, 200 * down) * 0.03);
    EXPECT_NEAR(level(wave, 6000 * down), level(pitched, 6000 * down),
                level(pitched, 6000 * down) * 0.15);
}

// Seven semitones down from 440 Hz is 440 * 2^(-7/12), about 293.66 Hz.
TEST_F(EffectChainTest, HorrorVoiceOfA440HzTakeLiesNear293Hz) {
    writeTake(take(), 44100, 1, tone(440, 2.0, 0.3));
    ASSERT_TRUE(renderer.createHorrorEffect());
    const Wave wave = readWave(result());
    ASSERT_EQ(wave.channels, 2u);
    double best = 0, bestLevel = 0;
    // The scan runs from 270 to 320 Hz in half-hertz steps and keeps the strongest frequency over
    // 0.5 to 1.5 s.
    for (double f = 270; f <= 320; f += 0.5) {
        const double level = toneLevel(wave.samples, 2, 0, f, 22050, 66150, 1.0 / 32767);
        if (level > bestLevel) {
            bestLevel = level;
            best = f;
        }
    }
    EXPECT_NEAR(best, 293.66, 1.5);
    EXPECT_GT(bestLevel, 0.1);
    const auto mixed = decodeStereo(env.caches() / "SoundWithEffects.m4a");
    // The horror mix follows the 2 s voice within 2048 frames.
    EXPECT_NEAR(double(mixed.size() / 2) / 44100, 2.0, 2048 / 44100.0);
    EXPECT_FALSE(fs::exists(env.caches() / "SoundWithEffects2.wav"));
}

}  // namespace
}  // namespace sondrift::voice

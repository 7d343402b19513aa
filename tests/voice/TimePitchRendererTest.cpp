/*
 * Tests a renderer that reads a recorded WAV take, changes its length by a time factor and its
 * pitch by whole semitones, and writes a 16-bit mono WAV at 44100 Hz. The parameterised suite runs
 * every case once per stretcher engine and checks frame count, measured frequency and level at the
 * middle, start and end. It also compares one-thread and segmented multi-thread renders and checks
 * that progress ends at 100. The plain tests cover the pitch and length formulas, the default
 * cache paths with an injected reader and writer, and failures that must leave no output file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <tuple>

#include "kit/EAFRead.h"
#include "kit/EAFWrite.h"
#include "platform/core/Log.h"
#include "platform/media/AudioEncoder.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/BadMedia.h"
#include "tests/support/TestEnvironment.h"
#include "voice/TimePitchRenderer.h"

namespace sondrift::voice {
namespace {

namespace fs = std::filesystem;
using testing::measureFrequency;
using testing::readWav;
using testing::sineFrames;
using testing::writeWav;

// Renders with both engines, so either can be chosen for the application.
class TimePitchRendererTest : public ::testing::TestWithParam<dsp::TimeStretcher::Engine> {
  protected:
    // Builds a fresh renderer for each call, so no state carries between loop iterations, and
    // selects the engine this instance of the suite runs with.
    core::Result<> render(float time, int pitch, const fs::path& input, const fs::path& output) {
        TimePitchRenderer renderer;
        renderer.setEngine(GetParam());
        return renderer.createWAVFileWithTime(time, pitch, input, output);
    }
    core::TestEnvironment env;
};

TEST_P(TimePitchRendererTest, WritesExactlyTheFramesDue) {
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 44100), 44100, 1);
    // Each expected count is the take's 44100 frames times the factor, e.g. 0.75 × 44100 = 33075.
    for (auto [time, frames] :
         {std::pair{0.5f, 22050}, std::pair{1.5f, 66150}, std::pair{2.0f, 88200},
          std::pair{0.75f, 33075}, std::pair{1.0f, 44100}}) {
        SCOPED_TRACE(time);
        auto out = env.caches() / "SoundWithEffects.wav";
        ASSERT_TRUE(render(time, 0, take, out));
        auto wav = readWav(out);
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.sampleRate, 44100);
        EXPECT_EQ(wav.bitsPerSample, 16);
        EXPECT_EQ(wav.frames(), frames);
        // The voice keeps its pitch and its level, and it is there from the start to the end.
        EXPECT_NEAR(measureFrequency(wav.samples.data(), wav.samples.size(), 44100), 440.0, 4.4);
        // Measures the middle half of the output, from a quarter in, so that edge effects at
        // either end do not count; the expected RMS is that of a half-scale sine, about 11585,
        // give or take a fifth.
        double level = testing::rmsLevel(wav.samples.data() + frames / 4, frames / 2);
        EXPECT_NEAR(level, 0.5 * 32767 / std::sqrt(2.0), 0.2 * 0.5 * 32767 / std::sqrt(2.0));
        // Windows of 1000 frames starting 2000 frames in and 3000 frames before the end must not
        // be near silence, so no part of the stretched take is lost at either edge.
        EXPECT_GT(testing::rmsLevel(wav.samples.data() + 2000, 1000), 5000.0);
        EXPECT_GT(testing::rmsLevel(wav.samples.data() + frames - 3000, 1000), 5000.0);
    }
}

TEST_P(TimePitchRendererTest, ReportsItsProgressUpToAllFramesDue) {
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 44100), 44100, 1);
    // Starts at -1 so that a callback that never fires cannot pass as a final value of 100.
    std::atomic<int> percent{-1};
    TimePitchRenderer renderer;
    renderer.setEngine(GetParam());
    renderer.setProgress([&percent](int value) { percent = value; });
    ASSERT_TRUE(renderer.createWAVFileWithTime(2.0f, 0, take, env.caches() / "out.wav"));
    EXPECT_EQ(percent.load(), 100);
}

TEST_P(TimePitchRendererTest, ShiftsThePitchBySemitones) {
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 44100), 44100, 1);
    struct Case {
        float time;
        int pitch;
        double frequency;
    };
    // Expected frequencies follow 440 × 2^(pitch/12), e.g. +5 gives 440 × 1.3348 ≈ 587.33; the
    // pitch must hold whether the take is also stretched or squeezed.
    for (const Case& c : {Case{1.0f, 5, 587.33}, Case{1.0f, 10, 783.99}, Case{1.0f, -1, 415.30},
                          Case{1.0f, -7, 293.66}, Case{0.5f, 0, 440.0}, Case{2.0f, 0, 440.0},
                          Case{0.75f, 10, 783.99}}) {
        SCOPED_TRACE(::testing::Message() << c.time << " " << c.pitch);
        auto out = env.caches() / "out.wav";
        ASSERT_TRUE(render(c.time, c.pitch, take, out));
        auto wav = readWav(out);
        ASSERT_TRUE(wav.valid);
        EXPECT_NEAR(measureFrequency(wav.samples.data(), wav.samples.size(), 44100), c.frequency,
                    c.frequency * 0.01);
    }
}

// A take of several seconds is stretched in segments on several threads: the result has the
// same length and pitch as the one streamed through one stretcher.
TEST_P(TimePitchRendererTest, ALongerTakeRendersOnSeveralThreadsToTheSameLengthAndPitch) {
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 6 * 44100), 44100, 1);
    for (auto [time, pitch, frequency] :
         {std::tuple{2.0f, 0, 440.0}, std::tuple{0.5f, 0, 440.0}, std::tuple{0.75f, 10, 783.99}}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << time << " " << pitch << " threads " << threads);
            TimePitchRenderer renderer;
            renderer.setEngine(GetParam());
            renderer.setThreads(threads);
            auto out = env.caches() / "out.wav";
            ASSERT_TRUE(renderer.createWAVFileWithTime(time, pitch, take, out));
            auto wav = readWav(out);
            ASSERT_TRUE(wav.valid);
            // For six seconds at factor 2.0 this is 264600 × 2 = 529200 frames, the same for one
            // and four threads.
            EXPECT_EQ(wav.frames(), TimePitchRenderer::framesDue(6 * 44100, time));
            EXPECT_NEAR(measureFrequency(wav.samples.data(), wav.samples.size(), 44100), frequency,
                        frequency * 0.01);
            EXPECT_GT(testing::rmsLevel(wav.samples.data() + 2000, 1000), 5000.0);
            EXPECT_GT(testing::rmsLevel(wav.samples.data() + wav.frames() - 3000, 1000), 5000.0);
        }
    }
}

// A take longer than one segment streams through segments, more of them than threads: the
// result is the one-thread render's within the engine's own ripple, with its length, its
// pitch and its level at every join, and the progress climbs to 100 as it is written.
TEST_P(TimePitchRendererTest, ALongTakeStreamsThroughMoreSegmentsThanThreads) {
    auto take = env.caches() / "record.wav";
    const int seconds = 8;
    // The fifth argument is passed as 0.5, which matches the half-scale level the other tests
    // expect.
    writeWav(take, sineFrames(330, 44100, seconds * 44100, 1, 0.5), 44100, 1);
    for (auto [time, pitch, frequency] :
         {std::tuple{1.5f, 0, 330.0}, std::tuple{0.75f, 5, 440.5}}) {
        SCOPED_TRACE(::testing::Message() << time << " " << pitch);
        std::vector<std::int16_t> results[2];
        for (int threads : {1, 3}) {
            TimePitchRenderer renderer;
            renderer.setEngine(GetParam());
            renderer.setThreads(threads);
            // Segments of one second make eight segments for an eight-second take, more than the
            // three threads, so threads must take several segments each.
            renderer.setSegmentFrames(44100);
            std::atomic<int> percent{-1};
            renderer.setProgress([&percent](int value) { percent = value; });
            auto out = env.caches() / "out.wav";
            ASSERT_TRUE(renderer.createWAVFileWithTime(time, pitch, take, out));
            EXPECT_EQ(percent.load(), 100);
            auto wav = readWav(out);
            ASSERT_TRUE(wav.valid);
            ASSERT_EQ(wav.frames(), TimePitchRenderer::framesDue(seconds * 44100, time));
            // Slot 0 holds the one-thread render and slot 1 the three-thread one, for the
            // comparison below.
            results[threads == 1 ? 0 : 1] = wav.samples;
        }
        const auto& single = results[0];
        const auto& segmented = results[1];
        EXPECT_NEAR(measureFrequency(segmented.data(), segmented.size(), 44100), frequency,
                    frequency * 0.01);
        // Each join (a second of the take apart) and the stretch between: every 50 ms holds
        // the one-thread render's level (within the fifth a join may dip by), and no step
        // between two samples is larger than the largest the one-thread render takes.
        int largestStep = 0;
        // The largest sample-to-sample step in the one-thread render sets the bound, so a click at
        // a join would show as a larger step.
        for (std::size_t n = 1; n < single.size(); ++n)
            largestStep = std::max(largestStep, std::abs(single[n] - single[n - 1]));
        // Windows of 2205 frames (50 ms at 44100 Hz) are tiled from 100 ms in until 100 ms before
        // the end, skipping the edges whose levels differ anyway.
        for (std::size_t at = 4410; at + 4410 < segmented.size(); at += 2205) {
            SCOPED_TRACE(::testing::Message() << "at output frame " << at);
            const double level = testing::rmsLevel(segmented.data() + at, 2205);
            const double singleLevel = testing::rmsLevel(single.data() + at, 2205);
            EXPECT_GT(level, 0.8 * singleLevel);
            EXPECT_LT(level, 1.2 * singleLevel);
            int step = 0;
            // The index starts at no less than 4410, so reading the sample before it stays inside
            // the buffer.
            for (std::size_t n = at; n < at + 2205; ++n)
                step = std::max(step, std::abs(segmented[n] - segmented[n - 1]));
            EXPECT_LE(step, largestStep * 1.2);
        }
    }
}

TEST_P(TimePitchRendererTest, StereoTakeAtAnotherRateBecomesMonoAt44100) {
    auto take = env.caches() / "record.wav";
    // One second of stereo at 48000 Hz must come out as 44100 mono frames, so the renderer both
    // resamples and mixes down.
    writeWav(take, sineFrames(440, 48000, 48000, 2), 48000, 2);
    auto out = env.caches() / "out.wav";
    ASSERT_TRUE(render(1.0f, 0, take, out));
    auto wav = readWav(out);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.frames(), 44100);
    EXPECT_NEAR(measureFrequency(wav.samples.data(), wav.samples.size(), 44100), 440.0, 4.4);
}

TEST_P(TimePitchRendererTest, EmptyTakeGivesAnEmptyWaveFile) {
    auto take = env.caches() / "record.wav";
    // An empty take must still give a valid WAV header at 44100 Hz, even with stretch and pitch
    // set.
    writeWav(take, {}, 44100, 1);
    auto out = env.caches() / "out.wav";
    ASSERT_TRUE(render(0.75f, 10, take, out));
    auto wav = readWav(out);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.frames(), 0);
    EXPECT_EQ(wav.sampleRate, 44100);
}

INSTANTIATE_TEST_SUITE_P(Engines, TimePitchRendererTest,
                         ::testing::Values(dsp::TimeStretcher::Engine::faster,
                                           dsp::TimeStretcher::Engine::finer),
                         [](const auto& info) {
                             // Names the instances so that failures report which engine they ran
                             // with.
                             return info.param == dsp::TimeStretcher::Engine::faster ? "R2" : "R3";
                         });

TEST(TimePitchRendererFactors, PitchFactorAndFramesDue) {
    // Compared as floats, because the factor is computed in single precision; 2^(5/12) gives
    // 1.3348398.
    EXPECT_EQ(static_cast<float>(TimePitchRenderer::pitchFactor(5)), 1.3348398f);
    EXPECT_EQ(static_cast<float>(TimePitchRenderer::pitchFactor(10)), 1.7817974f);
    EXPECT_EQ(static_cast<float>(TimePitchRenderer::pitchFactor(-1)), 0.9438743f);
    EXPECT_EQ(static_cast<float>(TimePitchRenderer::pitchFactor(-7)), 0.6674199f);
    EXPECT_EQ(TimePitchRenderer::pitchFactor(0), 1.0);
    // The factor is a single-precision value handed on as a double.
    double factor = TimePitchRenderer::pitchFactor(5);
    // A double that survives a trip through float unchanged carries no more than single precision.
    EXPECT_EQ(factor, static_cast<double>(static_cast<float>(factor)));

    // Frames due are the input frames times the factor, 44100 × 0.75 = 33075; zero input gives
    // zero output.
    EXPECT_EQ(TimePitchRenderer::framesDue(44100, 0.75f), 33075);
    EXPECT_EQ(TimePitchRenderer::framesDue(44100, 1.5f), 66150);
    EXPECT_EQ(TimePitchRenderer::framesDue(0, 2.0f), 0);
    EXPECT_EQ(TimePitchRenderer::framesDue(2500, 1.0f), 2500);
    // Long takes keep every frame: single precision would round 16777217 to 16777216.
    EXPECT_EQ(TimePitchRenderer::framesDue(16777217, 1.0f), 16777217);
    // In float, 1.1 is a shade above 1.1, so 100 × 1.1f comes out at 110 rather than 109.
    EXPECT_EQ(TimePitchRenderer::framesDue(100, 1.1f), 110);
}

TEST(TimePitchRendererDefaults, ReadsRecordWavAndWritesSoundWithEffectsInTheCaches) {
    core::TestEnvironment env;
    writeWav(env.caches() / "record.wav", sineFrames(440, 44100, 22050), 44100, 1);
    // The default paths sit in the test environment's caches folder, so calls without paths read
    // and write there.
    EXPECT_EQ(TimePitchRenderer::defaultInputPath(), env.caches() / "record.wav");
    EXPECT_EQ(TimePitchRenderer::defaultOutputPath(), env.caches() / "SoundWithEffects.wav");
    // The screen's own reader and writer serve two renders in a row; the second overwrites.
    kit::EAFRead reader;
    kit::EAFWrite writer;
    // The renderer is given this reader and writer, so the test can check afterwards that both
    // were closed.
    TimePitchRenderer renderer(reader, writer);
    core::LogCapture log;
    ASSERT_TRUE(renderer.createWAVFileWithTime(0.75f, 10));
    // Completion is announced in the log.
    EXPECT_TRUE(log.contains("\nDone!"));
    // 22050 × 0.75 = 16537.5, which the renderer writes as 16537 frames.
    EXPECT_EQ(readWav(env.caches() / "SoundWithEffects.wav").frames(), 16537);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(writer.isOpen());
    // The second render replaces the first result: 22050 × 2.0 = 44100 frames.
    ASSERT_TRUE(renderer.createWAVFileWithTime(2.0f, 0));
    EXPECT_EQ(readWav(env.caches() / "SoundWithEffects.wav").frames(), 44100);
    // Nothing but the result is left in the caches folder.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(env.caches())) files += entry.is_regular_file();
    // Only record.wav and SoundWithEffects.wav may remain, so the renderer leaves no temporary
    // files behind.
    EXPECT_EQ(files, 2);
}

// A reader that fails after a number of block reads, as a file that breaks off mid-way would.
class FailingReader : public kit::EAFRead {
  public:
    // Number of block allocations that still succeed; after it reaches zero each allocation
    // returns null.
    int blocksLeft = 10;

  protected:
    std::int16_t* allocateBlock(std::size_t samples) override {
        // Post-decrement lets exactly ten allocations through before the reader starts failing.
        return blocksLeft-- > 0 ? kit::EAFRead::allocateBlock(samples) : nullptr;
    }
};

TEST(TimePitchRendererFailures, AReaderFailureFailsTheRenderAndLeavesNoOutput) {
    core::TestEnvironment env;
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 88200), 44100, 1);
    auto out = env.caches() / "SoundWithEffects.wav";
    // An earlier result sits at the output path, so the test shows that a failed render removes it
    // rather than leaving it in place.
    std::ofstream(out) << "an earlier result";
    FailingReader reader;
    kit::EAFWrite writer;
    TimePitchRenderer renderer(reader, writer);
    EXPECT_FALSE(renderer.createWAVFileWithTime(1.0f, 0, take, out));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(writer.isOpen());
}

TEST(TimePitchRendererFailures, BadTakesFailWithoutOutput) {
    core::TestEnvironment env;
    // Asserts that the truncated file was produced, so the truncated case below really tests a
    // broken file rather than a missing one.
    ASSERT_FALSE(sondrift::testing::makeBadMedia(env.caches(), 3, 200000).truncated.empty());
    auto take = env.caches() / "record.wav";
    writeWav(take, sineFrames(440, 44100, 4410), 44100, 1);

    struct Case {
        const char* input;
        float time;
    };
    // Broken, non-audio and missing inputs fail, and so does a valid take with a zero, negative or
    // NaN time factor.
    for (const Case& c :
         {Case{"truncated.m4a", 1.0f}, Case{"noise.wav", 1.0f}, Case{"text.txt", 1.0f},
          Case{"missing.wav", 1.0f}, Case{"record.wav", 0.0f}, Case{"record.wav", -1.0f},
          Case{"record.wav", std::nanf("")}}) {
        SCOPED_TRACE(::testing::Message() << c.input << " " << c.time);
        core::LogCapture log;
        auto out = env.caches() / "SoundWithEffects.wav";
        TimePitchRenderer renderer;
        EXPECT_FALSE(renderer.createWAVFileWithTime(c.time, 5, env.caches() / c.input, out));
        EXPECT_FALSE(fs::exists(out));
        // Every failure is reported in the log with the "!!!" marker.
        EXPECT_TRUE(log.contains("!!!"));
    }
}

}  // namespace
}  // namespace sondrift::voice

/*
 * Tests a one-channel stretcher that pulls its input through a callback. Source hands out frames
 * from memory and can be told to fail, and drain calls process until it returns zero or a negative
 * status. The parameterized tests run once per engine and check that the output is the input
 * length times the time factor, that a tone burst lands at its scaled place, that an empty input
 * ends at once, and that a failure status from the callback reaches the caller and stays. A last
 * test checks which arguments create refuses and that invalid factors leave both factors at 1.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/dsp/TimeStretcher.h"

namespace sondrift::dsp {
namespace {

// Input from memory, in whatever block sizes the stretcher asks for.
struct Source {
    std::vector<float> samples;
    std::size_t position = 0;
    long failAfter = -1;  // fail once this many frames were handed out
    int calls = 0;

    // Fills channel 0 only and returns the frame count, which is 0 once the samples run out. For
    // example, with 44100 samples, position 43776 and 1024 asked, it returns 324.
    static long provide(float** chdata, long numFrames, void* userData) {
        auto* source = static_cast<Source*>(userData);
        ++source->calls;
        // Position does not move on failure, so every later call fails with -5 too.
        if (source->failAfter >= 0 && static_cast<long>(source->position) >= source->failAfter)
            return -5;
        long count =
            std::min<long>(numFrames, static_cast<long>(source->samples.size() - source->position));
        for (long j = 0; j < count; ++j) chdata[0][j] = source->samples[source->position + j];
        source->position += static_cast<std::size_t>(count);
        return count;
    }
};

// The last value from process is kept: 0 at the end, or a negative status, which is stored through
// status when it is given.
std::vector<float> drain(TimeStretcher& stretcher, long block = 1024, long* status = nullptr) {
    std::vector<float> out, chunk(static_cast<std::size_t>(block));
    float* channels[1] = {chunk.data()};
    long got;
    while ((got = stretcher.process(channels, block)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    if (status) *status = got;
    return out;
}

class TimeStretcherTest : public ::testing::TestWithParam<TimeStretcher::Engine> {};

TEST_P(TimeStretcherTest, OutputIsTheInputLengthTimesTheFactorAndLinedUp) {
    for (double factor : {0.5, 0.75, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        Source source;
        source.samples.assign(44100, 0.0f);
        // A burst of tone half a second in: it must come out at half a second times the factor.
        for (int j = 22050; j < 22050 + 2205; ++j)
            source.samples[j] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * j / 44100.0));
        auto stretcher = TimeStretcher::create(1, &Source::provide, &source, 44100, GetParam());
        ASSERT_TRUE(stretcher);
        stretcher->setTimeFactor(factor);
        // With 777 frames a call, the last block is a partial one.
        auto out = drain(*stretcher, 777);
        // For example, a factor of 0.75 must give exactly 33075 frames.
        EXPECT_EQ(static_cast<double>(out.size()), std::round(44100 * factor));
        std::size_t onset = 0;
        while (onset < out.size() && std::fabs(out[onset]) < 0.1f) ++onset;
        // The onset is the first sample above 0.1 for a burst of amplitude 0.5, and it may be off
        // by 600 frames.
        EXPECT_NEAR(static_cast<double>(onset), 22050 * factor, 600);
        float dummy[4];
        float* channels[1] = {dummy};
        EXPECT_EQ(stretcher->process(channels, 4), 0);  // and stays at the end
    }
}

TEST_P(TimeStretcherTest, EmptyInputEndsAtOnceAndFailuresPassThrough) {
    Source empty;
    auto stretcher = TimeStretcher::create(1, &Source::provide, &empty, 44100, GetParam());
    ASSERT_TRUE(stretcher);
    EXPECT_TRUE(drain(*stretcher).empty());

    Source failing;
    failing.samples.assign(44100, 0.25f);
    // Reads fail once 10000 frames were handed out, partway through the second of a drain's
    // 1024-frame calls after that point.
    failing.failAfter = 10000;
    stretcher = TimeStretcher::create(1, &Source::provide, &failing, 44100, GetParam());
    ASSERT_TRUE(stretcher);
    long status = 0;
    drain(*stretcher, 1024, &status);
    EXPECT_EQ(status, -5);
    float dummy[4];
    float* channels[1] = {dummy};
    // The failure sticks: a further call returns the same status instead of restarting.
    EXPECT_EQ(stretcher->process(channels, 4), -5);
}

INSTANTIATE_TEST_SUITE_P(Engines, TimeStretcherTest,
                         ::testing::Values(TimeStretcher::Engine::faster,
                                           TimeStretcher::Engine::finer),
                         [](const auto& info) {
                             // Gives each engine instance a readable suffix in the test names.
                             return info.param == TimeStretcher::Engine::faster ? "R2" : "R3";
                         });

TEST(TimeStretcherCreate, RefusesWhatItCannotStretch) {
    Source source;
    EXPECT_FALSE(TimeStretcher::create(0, &Source::provide, &source, 44100));
    EXPECT_FALSE(TimeStretcher::create(1, nullptr, &source, 44100));
    EXPECT_FALSE(TimeStretcher::create(1, &Source::provide, &source, 0));
    EXPECT_FALSE(TimeStretcher::create(1, &Source::provide, &source, std::nan("")));
    auto stretcher = TimeStretcher::create(1, &Source::provide, &source, 48000);
    ASSERT_TRUE(stretcher);
    // Negative and zero factors are ignored, so both factors remain at 1.0.
    stretcher->setTimeFactor(-1);
    stretcher->setPitchFactor(0);
    EXPECT_EQ(stretcher->timeFactor(), 1.0);
    EXPECT_EQ(stretcher->pitchFactor(), 1.0);
}

}  // namespace
}  // namespace sondrift::dsp

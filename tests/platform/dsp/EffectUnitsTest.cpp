/*
 * Checks the echo, reverb and filter units and the sample conversions against fixed figures,
 * working on interleaved stereo float buffers. runInBlocks drives an effect's process() in place,
 * block by block, so state carried across block edges is exercised. stereoImpulse and sineGain
 * build the signals and measure what comes out. The echo cases cover its mix rule, delay
 * arithmetic and the repeats of an impulse. The reverb cases cover its mix and size setters, a
 * decaying tail and stereo width, and the filter cases its clamps and gains around the corner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "platform/dsp/Echo.h"
#include "platform/dsp/Filter.h"
#include "platform/dsp/Reverb.h"
#include "platform/dsp/SampleConversion.h"

namespace sondrift::dsp {
namespace {

// One step of a 16-bit sample on the ±1 float scale; the echo checks allow two steps.
constexpr float kStep = 1.0f / 32767.0f;

// Runs interleaved stereo through an effect in blocks of `block` frames, in place.
void runInBlocks(Effect& effect, std::vector<float>& stereo, std::size_t block) {
    // The last block takes whatever is left: 40000 frames in blocks of 1024 make 39 full blocks
    // and one of 64. A trailing odd float is not processed.
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t done = 0; done < frames; done += block)
        effect.process(stereo.data() + 2 * done, stereo.data() + 2 * done,
                       std::min(block, frames - done));
}

// A unit sample on both channels at frame `at`, which must be below `frames`; every other sample
// is zero.
std::vector<float> stereoImpulse(std::size_t frames, std::size_t at) {
    std::vector<float> signal(frames * 2, 0.0f);
    signal[2 * at] = signal[2 * at + 1] = 1.0f;
    return signal;
}

// The amplitude of a steady sine after a filter, measured over the second half of the signal.
float sineGain(Filter& filter, float frequency) {
    // Half a second at 44100 Hz, with the same sine on both channels.
    const std::size_t frames = 44100 / 2;
    std::vector<float> signal(frames * 2);
    for (std::size_t n = 0; n < frames; ++n)
        signal[2 * n] = signal[2 * n + 1] =
            std::sin(2.0f * std::numbers::pi_v<float> * frequency * float(n) / 44100.0f);
    // reset() first, so each measurement starts from a cleared filter and does not depend on
    // earlier calls.
    filter.reset();
    runInBlocks(filter, signal, 1024);
    float peak = 0.0f;
    // Only the left channel over the second half counts, which leaves out the filter's settling at
    // the start.
    for (std::size_t n = frames / 2; n < frames; ++n)
        peak = std::max(peak, std::abs(signal[2 * n]));
    return peak;
}

TEST(EchoTest, MixSetterFollowsTheWetAndDryRule) {
    struct Case {
        float mix, wet, dry;
    };
    // wet is mix clamped to 0..1 and dry is min(1, 1.5 − wet): 0.7 gives dry 0.8, 1.0 gives 0.5,
    // and any mix up to 0.5 keeps dry at 1.
    const Case cases[] = {{0.7f, 0.7f, 0.8f}, {1.0f, 1.0f, 0.5f}, {0.3f, 0.3f, 1.0f},
                          {0.5f, 0.5f, 1.0f}, {1.5f, 1.0f, 0.5f}, {-1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        Echo echo(44100);
        echo.setMix(c.mix);
        EXPECT_FLOAT_EQ(echo.wet, c.wet) << "mix " << c.mix;
        EXPECT_FLOAT_EQ(echo.dry, c.dry) << "mix " << c.mix;
    }
    Echo echo(44100);
    echo.setMix(0.7f);
    // NaN and infinity are ignored, keeping the 0.7 and 0.8 set just before; infinity is not
    // clamped to 1.
    echo.setMix(std::numeric_limits<float>::quiet_NaN());
    echo.setMix(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(echo.wet, 0.7f);
    EXPECT_FLOAT_EQ(echo.dry, 0.8f);
}

TEST(EchoTest, DelayIsWholeMultiplesOf32FramesWithClamps) {
    struct Case {
        unsigned rate;
        float bpm, beats;
        std::size_t frames;
    };
    // Delay is 60 / bpm × beats seconds in frames, rounded up to a multiple of 32. For example, 60
    // / 128 × 0.5 = 0.234375 s, and × 44100 that is 10335.9 frames, which becomes 10336 = 323 ×
    // 32. At 48000 and 96000 Hz both give 96000 frames, so the cap is counted in frames, not
    // seconds.
    const Case cases[] = {
        {44100, 128, 0.5f, 10336},  // 0.2344 s
        {44100, 128, 1.5f, 31008},  // 0.7031 s
        {44100, 128, 4.0f, 41344},  // beats clamped to 2
        {44100, 30, 2.0f, 88224},   // tempo clamped to 60: 88200 raised to a multiple of 32
        {44100, 500, 0.01f, 1408},  // tempo 240, beats 0.125: 1378.1 frames
        {48000, 60, 2.0f, 96000},   // exactly the longest delay
        {96000, 60, 2.0f, 96000},   // longer ones are cut to it
    };
    for (const Case& c : cases) {
        Echo echo(c.rate);
        echo.bpm = c.bpm;
        echo.beats = c.beats;
        EXPECT_EQ(echo.delayFrames(), c.frames) << c.rate << " " << c.bpm << " " << c.beats;
    }
    // A fresh Echo gives 10336, the same as 128 bpm and half a beat.
    Echo echo(44100);
    EXPECT_EQ(echo.delayFrames(), 10336u);
}

TEST(EchoTest, ImpulseRepeatsWithTheDecayedWetGain) {
    struct Case {
        const char* name;
        float mix, beats;
        std::size_t delay;
        std::vector<std::pair<std::size_t, float>> taps;
    };
    // The first output is the dry gain, and each repeat is the one before times wet / 2. At mix
    // 0.7 that gives 0.8, then 0.35, then 0.35² = 0.1225; at mix 1.0 it gives 0.5, then 0.5, then
    // 0.25. The third case's second repeat, at 62016, falls beyond the 40000 frames.
    const Case cases[] = {
        {"Echo", 0.7f, 0.5f, 10336, {{0, 0.8f}, {10336, 0.35f}, {20672, 0.1225f}}},
        {"Echo More", 1.0f, 0.5f, 10336, {{0, 0.5f}, {10336, 0.5f}, {20672, 0.25f}}},
        {"Echo Mountains", 0.7f, 1.5f, 31008, {{0, 0.8f}, {31008, 0.35f}}},
    };
    const std::size_t at = 1500;  // after the first 1024-frame block
    for (const Case& c : cases) {
        Echo echo(44100);
        echo.beats = c.beats;
        echo.setMix(c.mix);
        echo.enable(true);
        std::vector<float> signal = stereoImpulse(40000, at);
        runInBlocks(echo, signal, 1024);
        for (auto [offset, value] : c.taps) {
            // Two 16-bit steps of tolerance on each channel.
            EXPECT_NEAR(signal[2 * (at + offset)], value, 2 * kStep) << c.name << " +" << offset;
            EXPECT_NEAR(signal[2 * (at + offset) + 1], value, 2 * kStep) << c.name;
        }
        // Nothing comes out between the repeats.
        float between = 0.0f;
        // Every other sample, before the impulse or off the multiples of the delay, must be
        // exactly zero, so a repeat that is spread out or comes early fails.
        for (std::size_t n = 0; n < 40000; ++n)
            if (n < at || (n - at) % c.delay != 0)
                between = std::max(between, std::abs(signal[2 * n]));
        EXPECT_EQ(between, 0.0f) << c.name;
    }
}

TEST(EchoTest, ResetSilencesTheLineAndSwitchedOffPassesThrough) {
    Echo echo(44100);
    echo.setMix(1.0f);
    echo.enable(true);
    std::vector<float> signal = stereoImpulse(12000, 0);
    // 12000 frames hold the impulse and its first repeat at 10336. The second repeat, due at
    // 20672, is still in the line when reset() is called.
    runInBlocks(echo, signal, 512);
    echo.reset();
    std::vector<float> silence(12000 * 2, 0.0f);
    runInBlocks(echo, silence, 512);
    // Exact zeros show that the repeat pending in the line was dropped.
    for (float v : silence) ASSERT_EQ(v, 0.0f);

    echo.enable(false);
    // out starts at 9.0, so any sample the switched-off echo left unwritten would show.
    std::vector<float> in = stereoImpulse(100, 3), out(200, 9.0f);
    // Switched off, process() returns false and still copies its input to the output.
    EXPECT_FALSE(echo.process(in.data(), out.data(), 100));
    EXPECT_EQ(in, out);
}

TEST(ReverbTest, MixAndRoomSizeSetters) {
    Reverb room(44100);
    room.setRoomSize(0.5f);
    room.setMix(0.3f);
    // 0.8910 and 0.4540 are cos and sin of 0.3 × π/2.
    EXPECT_NEAR(room.dry, 0.8910f, 1e-4f);
    EXPECT_NEAR(room.wet, 0.4540f, 1e-4f);
    EXPECT_FLOAT_EQ(room.width, 1.0f);
    EXPECT_FLOAT_EQ(room.damp, 0.5f);
    EXPECT_FLOAT_EQ(room.roomsize, 0.5f);

    // Near the ends the values must be exactly 0 and 1, even though cos(0.995 × π/2) is about
    // 0.008.
    room.setMix(0.995f);
    EXPECT_EQ(room.dry, 0.0f);
    EXPECT_EQ(room.wet, 1.0f);
    room.setMix(0.005f);
    EXPECT_EQ(room.dry, 1.0f);
    EXPECT_EQ(room.wet, 0.0f);
    room.setMix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(room.dry, 1.0f);
    // Room size is held to 0..1.
    room.setRoomSize(3.0f);
    EXPECT_EQ(room.roomsize, 1.0f);
    room.setRoomSize(-3.0f);
    EXPECT_EQ(room.roomsize, 0.0f);
    room.setRoomSize(std::numeric_limits<float>::infinity());
    EXPECT_EQ(room.roomsize, 0.0f);
}

TEST(ReverbTest, ImpulseGivesTheDirectPathThenADecayingTail) {
    Reverb room(44100);
    room.setRoomSize(0.5f);
    room.setMix(0.3f);
    room.enable(true);
    const std::size_t frames = 44100 * 2;
    std::vector<float> signal = stereoImpulse(frames, 0);
    runInBlocks(room, signal, 1024);
    // The first frame carries only the direct path, at the dry gain of 0.891 from the setters
    // test.
    EXPECT_NEAR(signal[0], 0.891f, 1e-3f);
    EXPECT_NEAR(signal[1], 0.891f, 1e-3f);

    auto energy = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t n = from; n < to; ++n) sum += double(signal[2 * n]) * signal[2 * n];
        return sum;
    };
    // Nothing reaches the output before the shortest comb; then the tail decays.
    EXPECT_EQ(energy(1, 1000), 0.0);
    // Energies over 4000-frame windows of the left channel; each later window must hold less than
    // a fifth of the one before.
    const double early = energy(1000, 5000);
    const double later = energy(20000, 24000);
    const double late = energy(80000, 84000);
    EXPECT_GT(early, 1e-4);
    EXPECT_GT(early, later * 5);
    EXPECT_GT(later, late * 5);
}

TEST(ReverbTest, WidthOneKeepsEachChannelsWetSignalOnItsOwnSide) {
    // A fixed seed keeps the noise, and so the energies, the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> leftOnly(22050 * 2, 0.0f);
    for (std::size_t n = 0; n < 22050; ++n) leftOnly[2 * n] = noise(random);

    Reverb room(44100);
    room.setMix(0.5f);
    room.enable(true);
    std::vector<float> wide = leftOnly;
    runInBlocks(room, wide, 1024);
    double leftEnergy = 0, rightEnergy = 0;
    for (std::size_t n = 0; n < 22050; ++n) {
        leftEnergy += double(wide[2 * n]) * wide[2 * n];
        rightEnergy += double(wide[2 * n + 1]) * wide[2 * n + 1];
    }
    EXPECT_GT(leftEnergy, 100.0);
    // At width 1 the right output, fed no input of its own, must stay exactly zero.
    EXPECT_EQ(rightEnergy, 0.0);

    // At width 0 the wet signal is shared by both sides.
    room.reset();
    // The reset comes first, so the first run's tail cannot put energy on the right side by
    // itself.
    room.setWidth(0.0f);
    std::vector<float> narrow = leftOnly;
    runInBlocks(room, narrow, 1024);
    double crossEnergy = 0;
    for (std::size_t n = 0; n < 22050; ++n)
        crossEnergy += double(narrow[2 * n + 1]) * narrow[2 * n + 1];
    EXPECT_GT(crossEnergy, 1.0);
}

TEST(FilterTest, ResonantSetterClamps) {
    Filter filter(Filter::Type::ResonantLowpass, 44100);
    // Frequency is held to 20..20000 Hz and resonance to 0.01..1.
    filter.setResonantParameters(5.0f, 2.0f);
    EXPECT_EQ(filter.frequency(), 20.0f);
    EXPECT_EQ(filter.resonance(), 1.0f);
    filter.setResonantParameters(50000.0f, 0.0f);
    EXPECT_EQ(filter.frequency(), 20000.0f);
    EXPECT_EQ(filter.resonance(), 0.01f);
    filter.setResonantParameters(std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_EQ(filter.frequency(), 20000.0f);
}

TEST(FilterTest, PhoneHighPassAndHorrorLowPass) {
    Filter phone(Filter::Type::ResonantHighpass, 44100);
    // The corner is about 1783 Hz. 200 Hz must fall below 0.03, and 6000 Hz must pass within ±10
    // %.
    phone.setResonantParameters(floatToFrequency(0.65f), 0.3f);
    phone.enable(true);
    EXPECT_LT(sineGain(phone, 200.0f), 0.03f);
    EXPECT_GT(sineGain(phone, 6000.0f), 0.9f);
    EXPECT_LT(sineGain(phone, 6000.0f), 1.1f);
    // The cookbook section's gain at its corner is Q = 10 × resonance.
    EXPECT_NEAR(sineGain(phone, floatToFrequency(0.65f)), 3.0f, 0.1f);

    Filter horror(Filter::Type::ResonantLowpass, 44100);
    // A lowpass at about 1552 Hz with resonance 0.5, so the gain expected at its corner is 5.
    horror.setResonantParameters(floatToFrequency(0.63f), 0.5f);
    horror.enable(true);
    EXPECT_GT(sineGain(horror, 200.0f), 0.95f);
    EXPECT_LT(sineGain(horror, 200.0f), 1.1f);
    EXPECT_LT(sineGain(horror, 6000.0f), 0.12f);
    EXPECT_NEAR(sineGain(horror, floatToFrequency(0.63f)), 5.0f, 0.2f);
}

TEST(SampleConversionTest, FloatToFrequencyMapsZeroToOneOntoTwentyToTwentyThousand) {
    // The figures fit 20 × 1000^x. For example, 0.5 gives the geometric mean √(20 × 20000) ≈
    // 632.46, and 0.65 gives 20 × 10^1.95 ≈ 1783.
    EXPECT_NEAR(floatToFrequency(0.0f), 20.0f, 1e-3f);
    EXPECT_NEAR(floatToFrequency(1.0f), 20000.0f, 0.05f);
    EXPECT_NEAR(floatToFrequency(0.5f), 632.46f, 0.01f);
    EXPECT_NEAR(floatToFrequency(0.65f), 1783.0f, 1.0f);
    EXPECT_NEAR(floatToFrequency(0.63f), 1552.5f, 1.0f);
}

TEST(SampleConversionTest, ConversionsScaleBy32767AndClamp) {
    // Dividing by 32767 maps ±32767 onto ±1; the results for 0 and −32768 are not checked.
    const std::int16_t shorts[] = {32767, -32767, 0, 16384, -32768};
    float floats[5];
    shortIntToFloat(shorts, floats, 5);
    EXPECT_FLOAT_EQ(floats[0], 1.0f);
    EXPECT_FLOAT_EQ(floats[1], -1.0f);
    EXPECT_FLOAT_EQ(floats[3], 16384.0f / 32767.0f);

    const float in[] = {2.0f, -2.0f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
    std::int16_t out[6];
    floatToShortInt(in, out, 6);
    // Out-of-range values clamp to ±32767, never −32768. 0.5 × 32767 = 16383.5 must come out as
    // 16384, and NaN as 0.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[3], -16384);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 32767);

    // A round trip through floats keeps every 16-bit value.
    std::vector<std::int16_t> all(65535), back(65535);
    for (int i = 0; i < 65535; ++i) all[i] = std::int16_t(i - 32767);
    std::vector<float> mid(65535);
    shortIntToFloat(all.data(), mid.data(), all.size());
    floatToShortInt(mid.data(), back.data(), all.size());
    EXPECT_EQ(all, back);
}

}  // namespace
}  // namespace sondrift::dsp

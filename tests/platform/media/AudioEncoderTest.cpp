/*
 * Round-trips audio through AudioEncoder and back through probeMedia and AudioDecoder. Each test
 * builds a signal with the support helpers, writes it to the encoder in blocks, calls finish, then
 * reopens the file to check its codec, rate, channel count, and either the exact samples or the
 * pitch. The tests also fix the encoder's call order: writes come before finish, finish may be
 * called again, a write after finish is refused, and a refused create leaves no file on disk.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

using testing::measureFrequency;
using testing::sineFrames;

// Builds a big-endian 16-bit PCM format for the given container. Callers vary only the muxer name,
// the rate and the channel count.
AudioEncoder::Format pcm(const char* container, int rate, int channels) {
    AudioEncoder::Format format;
    format.container = container;
    format.codec = "pcm_s16be";
    format.sampleRate = rate;
    format.channels = channels;
    return format;
}

TEST(AudioEncoderTest, EncodesEachContainerAndDecodesBack) {
    core::TestEnvironment env;
    // Each case pairs a file name and a format with the codec name probeMedia must report.
    // Lossless cases must decode to exactly the input samples.
    struct Case {
        const char* file;
        AudioEncoder::Format format;
        const char* codec;
        bool lossless;
    };
    const Case cases[] = {
        {"tone.m4a", AudioEncoder::Format::m4aAac(44100, 2), "aac", false},
        {"tone.aif", AudioEncoder::Format::aifcIma4(44100, 2), "adpcm_ima_qt", false},
        {"tone.aiff", pcm("aiff", 22050, 1), "pcm_s16be", true},
        {"tone.caf", pcm("caf", 44100, 2), "pcm_s16be", true},
        {"tone.au", pcm("au", 8000, 1), "pcm_s16be", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int rate = c.format.sampleRate, channels = c.format.channels;
        // This is three quarters of a second of 440 Hz. At 8000 Hz that is 6000 frames, and at
        // 22050 Hz it is 16537 after integer division, well over the first block of 1000.
        auto samples = sineFrames(440, rate, rate * 3 / 4, channels);
        auto path = env.tmp() / c.file;
        auto encoder = AudioEncoder::create(path, c.format);
        ASSERT_TRUE(encoder);
        // Uneven blocks, one of them empty.
        std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
        ASSERT_TRUE(encoder->write(samples.data(), 1000));
        ASSERT_TRUE(encoder->write(samples.data() + 1000 * channels, 0));
        // The third block starts where the first ended, at frame 1000, so the three writes cover
        // every frame once. write counts frames, so the pointer moves by frames times channels.
        ASSERT_TRUE(encoder->write(samples.data() + 1000 * channels, frames - 1000));
        // The second finish must still succeed, and a write after finish must fail.
        ASSERT_TRUE(encoder->finish());
        EXPECT_TRUE(encoder->finish());
        EXPECT_FALSE(encoder->write(samples.data(), 10));

        MediaInfo info;
        ASSERT_TRUE(probeMedia(path, info));
        EXPECT_EQ(info.audioCodec, c.codec);
        EXPECT_EQ(info.sampleRate, rate);
        EXPECT_EQ(info.channels, channels);

        auto decoder = AudioDecoder::open(path, 0, 0);
        ASSERT_TRUE(decoder);
        // The buffer has room for 4096 frames beyond the input, so a lossy decoder that adds
        // padding is not cut short. It is then shrunk to what read returned, and a negative return
        // counts as none.
        std::vector<std::int16_t> decoded(static_cast<std::size_t>((frames + 4096) * channels));
        std::int64_t got = decoder->read(decoded.data(), frames + 4096);
        decoded.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0) * channels));
        if (c.lossless) {
            EXPECT_EQ(got, frames);
            EXPECT_EQ(decoded, samples);
        } else {
            // Lossy codecs may add or drop frames at the edges, so the count only has to be within
            // 1024 + 64 = 1088 frames of the input.
            EXPECT_NEAR(static_cast<double>(got), static_cast<double>(frames), 1024 + 64);
        }
        // Pitch is measured on the first channel alone, taking every channels-th sample of the
        // interleaved buffer. That way it also holds for lossy codecs whose samples differ from
        // the input.
        std::vector<std::int16_t> left;
        for (std::size_t i = 0; i < decoded.size(); i += channels) left.push_back(decoded[i]);
        EXPECT_NEAR(measureFrequency(left.data(), left.size(), rate), 440.0, 2.0);
    }
}

TEST(AudioEncoderTest, FloatInputMatchesSixteenBitInput) {
    core::TestEnvironment env;
    // Floats map to 16-bit by multiplying by 32768. So 0.5 gives 16384, 1/32768 gives 1, -1.0
    // gives -32768, and 32767/32768 gives 32767, the two ends of the range.
    std::vector<float> floats = {0.0f, 0.5f, -0.5f, 1.0f / 32768, -1.0f, 32767.0f / 32768};
    auto encoder = AudioEncoder::create(env.tmp() / "f.caf", pcm("caf", 44100, 1));
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->writeFloat(floats.data(), 6));
    ASSERT_TRUE(encoder->finish());
    auto decoder = AudioDecoder::open(env.tmp() / "f.caf", 0, 0);
    ASSERT_TRUE(decoder);
    std::vector<std::int16_t> decoded(6);
    ASSERT_EQ(decoder->read(decoded.data(), 6), 6);
    EXPECT_EQ(decoded, (std::vector<std::int16_t>{0, 16384, -16384, 1, -32768, 32767}));
}

// IMA4 takes frames of 64 samples, which the encoder fills from one buffer it keeps: however
// the input is cut up, and whether it comes as 16-bit or float, the file is the same, and it
// decodes to the sound that went in.
TEST(AudioEncoderTest, SmallFramesComeOutTheSameWhateverTheBlocks) {
    core::TestEnvironment env;
    const int rate = 44100, channels = 2;
    // 3 * 44100 + 17 is 132317 frames, which is 29 past a multiple of 64. That leaves a partial
    // last IMA4 frame for finish to flush.
    const auto samples = sineFrames(440, rate, 3 * rate + 17, channels, 0.6);
    const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
    std::vector<float> floats(samples.size());
    // Dividing by 32768 reverses the mapping checked in FloatInputMatchesSixteenBitInput, so both
    // inputs carry the same samples.
    for (std::size_t i = 0; i < samples.size(); ++i) floats[i] = samples[i] / 32768.0f;
    const auto format = AudioEncoder::Format::aifcIma4(rate, channels);

    const auto whole = env.tmp() / "whole.aif";
    auto encoder = AudioEncoder::create(whole, format);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->write(samples.data(), frames));
    ASSERT_TRUE(encoder->finish());

    const auto pieces = env.tmp() / "pieces.aif";
    encoder = AudioEncoder::create(pieces, format);
    ASSERT_TRUE(encoder);
    // The sizes straddle the 64-sample frame: 1 and 63 leave partial frames, and 65 crosses a
    // boundary. The list repeats until the input runs out, and the last block is clamped to what
    // is left.
    const std::int64_t sizes[] = {1, 63, 64, 65, 4099, 8192, 9000};
    std::int64_t at = 0;
    for (std::size_t i = 0; at < frames; ++i) {
        const std::int64_t count = std::min(sizes[i % std::size(sizes)], frames - at);
        // Every other block as float.
        ASSERT_TRUE(i % 2 ? encoder->writeFloat(floats.data() + at * channels, count)
                          : encoder->write(samples.data() + at * channels, count));
        at += count;
    }
    ASSERT_TRUE(encoder->finish());
    // Byte-for-byte equality shows that neither the block boundaries nor the mix of float and
    // 16-bit writes leave any trace in the file.
    EXPECT_EQ(testing::fileBytes(pieces), testing::fileBytes(whole));

    auto decoder = AudioDecoder::open(whole, 0, 0);
    ASSERT_TRUE(decoder);
    // The decoder may return up to one extra IMA4 frame of padding, hence room for 64 more frames.
    // Only the first samples.size() values are compared.
    std::vector<std::int16_t> decoded(samples.size() + 64 * channels);
    const std::int64_t got = decoder->read(decoded.data(), frames + 64);
    ASSERT_GE(got, frames);
    double error = 0, level = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        error += double(decoded[i] - samples[i]) * double(decoded[i] - samples[i]);
        level += double(samples[i]) * double(samples[i]);
    }
    // This is the signal-to-noise ratio in decibels. Below -30 dB means the error power is under a
    // thousandth of the signal power.
    EXPECT_LT(10 * std::log10(error / level), -30.0);
}

// create must fail for an unknown muxer, an unknown codec and a missing parent folder. It fills
// the error text when one is passed, and the first two failures leave no file behind.
TEST(AudioEncoderTest, RefusesUnknownFormatsAndLeavesNoFile) {
    core::TestEnvironment env;
    auto bogusMuxer = pcm("no-such-muxer", 44100, 1);
    auto bogusCodec = pcm("aiff", 44100, 1);
    bogusCodec.codec = "no-such-codec";
    std::string error;
    EXPECT_FALSE(AudioEncoder::create(env.tmp() / "a.x", bogusMuxer, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AudioEncoder::create(env.tmp() / "b.aiff", bogusCodec));
    EXPECT_FALSE(AudioEncoder::create(env.tmp() / "no-folder" / "c.aiff", pcm("aiff", 44100, 1)));
    EXPECT_FALSE(std::filesystem::exists(env.tmp() / "a.x"));
    EXPECT_FALSE(std::filesystem::exists(env.tmp() / "b.aiff"));
}

}  // namespace
}  // namespace sondrift::media

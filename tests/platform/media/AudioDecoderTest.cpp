/*
 * Tests a decoder that opens audio files, or the sound of a video, and optionally converts the
 * rate and channel count. It hands out interleaved 16-bit frames through read, or floats through
 * readFloat. readAll reads in blocks until read returns zero, flagging any negative result, and
 * encode writes the compressed test files. The tests cover exact PCM frames, float scaling,
 * resampling with a flushed tail, mixing down to mono and copying mono to stereo, m4a and, when
 * the command-line tools are present, mp3 and mp4 input, seeking, and the statuses returned for
 * broken or missing files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "tests/support/AudioSignals.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::countingFrames;
using testing::measureFrequency;
using testing::sineFrames;
using testing::writeWav;

// Counts in read are frames, so the chunk holds block times channels samples and got times
// channels samples are appended. The loop stops on 0 or on a negative result, which also fails the
// EXPECT_GE.
std::vector<std::int16_t> readAll(AudioDecoder& decoder, std::int64_t block = 1000) {
    std::vector<std::int16_t> all, chunk(static_cast<std::size_t>(block * decoder.channels()));
    while (true) {
        std::int64_t got = decoder.read(chunk.data(), block);
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + got * decoder.channels());
    }
    return all;
}

// The samples are interleaved, so the frame count is samples divided by channels. An ASSERT
// failure here only leaves this helper, and the caller carries on.
void encode(const fs::path& path, const AudioEncoder::Format& format,
            const std::vector<std::int16_t>& samples) {
    auto encoder = AudioEncoder::create(path, format);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->write(samples.data(),
                               static_cast<std::int64_t>(samples.size()) / format.channels));
    ASSERT_TRUE(encoder->finish());
}

TEST(AudioDecoderTest, PcmWaveIsHandedOutExactlyAndEndsWithZero) {
    core::TestEnvironment env;
    auto path = env.tmp() / "stereo.wav";
    auto samples = countingFrames(5000, 2);
    writeWav(path, samples, 22050, 2);

    // Asking for rate -1 and 0 channels gets the source's own rate and channel count back, as the
    // checks below show.
    auto decoder = AudioDecoder::open(path, -1, 0);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sampleRate(), 22050);
    EXPECT_EQ(decoder->channels(), 2);
    EXPECT_EQ(decoder->sourceSampleRate(), 22050);
    EXPECT_EQ(decoder->sourceChannels(), 2);
    EXPECT_EQ(decoder->sourceLengthFrames(), 5000);
    EXPECT_NEAR(decoder->durationSeconds(), 5000.0 / 22050, 1e-9);

    // The block holds 6000 stereo frames prefilled with 99. A read of 4000 frames fills 8000
    // samples.
    std::vector<std::int16_t> block(6000 * 2, 99);
    EXPECT_EQ(decoder->read(block.data(), 4000), 4000);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 8000, samples.begin()));
    // 5000 - 4000 leaves 1000 frames. Afterwards, every read returns 0.
    EXPECT_EQ(decoder->read(block.data(), 4000), 1000);  // the remainder
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 2000, samples.begin() + 8000));
    EXPECT_EQ(decoder->read(block.data(), 4000), 0);
    EXPECT_EQ(decoder->read(block.data(), 4000), 0);
}

TEST(AudioDecoderTest, FloatsAreTheSixteenBitSamplesOver32768) {
    core::TestEnvironment env;
    auto path = env.tmp() / "mono.wav";
    std::vector<std::int16_t> samples = {0, 1, -1, 16384, -32768, 32767, 1234};
    writeWav(path, samples, 44100, 1);
    auto decoder = AudioDecoder::open(path, 0, 0);
    ASSERT_TRUE(decoder);
    std::vector<float> floats(10, 7.0f);
    // Only the 7 decoded samples are written, so floats[7] keeps its 7.0 fill. -32768 maps to
    // exactly -1.0.
    ASSERT_EQ(decoder->readFloat(floats.data(), 10), 7);
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(floats[i], samples[i] / 32768.0f);
    EXPECT_EQ(floats[7], 7.0f);
}

TEST(AudioDecoderTest, ResamplesAndFlushesSoNoFrameIsLost) {
    core::TestEnvironment env;
    auto path = env.tmp() / "tone22.wav";
    writeWav(path, sineFrames(440, 22050, 22050, 2), 22050, 2);

    // One second of 22050 Hz stereo becomes 44100 mono frames.
    auto decoder = AudioDecoder::open(path, 44100, 1);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sampleRate(), 44100);
    EXPECT_EQ(decoder->channels(), 1);
    auto all = readAll(*decoder, 777);
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), 44100);
    EXPECT_NEAR(measureFrequency(all.data(), all.size(), 44100), 440.0, 1.0);
    // The end of the tone arrives too: the resampler's tail was flushed, not dropped.
    EXPECT_GT(testing::rmsLevel(all.data() + 43000, 1000), 5000.0);
}

TEST(AudioDecoderTest, StereoIsMixedToMono) {
    core::TestEnvironment env;
    auto path = env.tmp() / "lr.wav";
    std::vector<std::int16_t> samples;
    for (int j = 0; j < 100; ++j) {
        samples.push_back(10000);
        samples.push_back(2000);
    }
    writeWav(path, samples, 44100, 2);
    auto decoder = AudioDecoder::open(path, 44100, 1);
    ASSERT_TRUE(decoder);
    auto mono = readAll(*decoder);
    // 100 stereo frames give 100 mono frames.
    ASSERT_EQ(mono.size(), 100u);
    // Both channels contribute equally.
    EXPECT_NEAR(mono[50], 6000, 50);
}

TEST(AudioDecoderTest, ReadsM4aMp3AndTheSoundOfAVideo) {
    core::TestEnvironment env;
    auto tone = sineFrames(440, 44100, 44100, 2);
    encode(env.tmp() / "tone.m4a", AudioEncoder::Format::m4aAac(44100, 2), tone);
    std::vector<fs::path> inputs = {env.tmp() / "tone.m4a"};
    // The mp3 and mp4 inputs are made only when lame and ffmpeg are found. inputs then has 3
    // entries only if both are found.
    if (testing::commandExists("lame")) {
        writeWav(env.tmp() / "tone.wav", tone, 44100, 2);
        ASSERT_TRUE(testing::run("lame --quiet -b 128 " + (env.tmp() / "tone.wav").string() + " " +
                                 (env.tmp() / "tone.mp3").string()));
        inputs.push_back(env.tmp() / "tone.mp3");
    }
    if (testing::commandExists("ffmpeg")) {
        ASSERT_TRUE(testing::run(
            "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac -shortest " +
            (env.tmp() / "clip.mp4").string()));
        inputs.push_back(env.tmp() / "clip.mp4");
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        auto decoder = AudioDecoder::open(input, 48000, 1);
        ASSERT_TRUE(decoder);
        EXPECT_NEAR(decoder->durationSeconds(), 1.0, 0.1);
        auto all = readAll(*decoder, 4096);
        // Allows 6% of 48000, that is 2880 frames either way.
        EXPECT_NEAR(static_cast<double>(all.size()), 48000.0, 48000 * 0.06);
        EXPECT_NEAR(measureFrequency(all.data(), all.size(), 48000), 440.0, 2.0);
    }
    MediaInfo info;
    ASSERT_TRUE(probeMedia(env.tmp() / "tone.m4a", info));
    EXPECT_TRUE(info.hasAudio);
    EXPECT_FALSE(info.hasVideo);
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.channels, 2);
    // Only with both tools present does clip.mp4 exist to probe.
    if (inputs.size() == 3) {
        ASSERT_TRUE(probeMedia(env.tmp() / "clip.mp4", info));
        EXPECT_TRUE(info.hasVideo);
        EXPECT_TRUE(info.hasAudio);
    }
}

TEST(AudioDecoderTest, SeeksToAFrameAtTheOutputRate) {
    core::TestEnvironment env;
    auto path = env.tmp() / "count.wav";
    auto samples = countingFrames(20000, 1);
    writeWav(path, samples, 44100, 1);
    auto decoder = AudioDecoder::open(path, 0, 0);
    ASSERT_TRUE(decoder);
    std::vector<std::int16_t> block(100);
    ASSERT_EQ(decoder->read(block.data(), 100), 100);
    // The seek target is a frame number at the output rate. Because the samples count upward,
    // comparing with samples from 12345 on checks the position.
    ASSERT_TRUE(decoder->seek(12345));
    ASSERT_EQ(decoder->read(block.data(), 100), 100);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), samples.begin() + 12345));
    ASSERT_TRUE(decoder->seek(0));
    // After seeking to 0, all 20000 frames can be read again.
    EXPECT_EQ(static_cast<std::int64_t>(readAll(*decoder).size()), 20000);
}

TEST(AudioDecoderTest, BadInputsFailWithAStatus) {
    core::TestEnvironment env;
    // A truncated m4a: the index at the end of the file is missing.
    encode(env.tmp() / "whole.m4a", AudioEncoder::Format::m4aAac(44100, 1),
           sineFrames(440, 44100, 44100));
    auto whole = fs::file_size(env.tmp() / "whole.m4a");
    fs::copy_file(env.tmp() / "whole.m4a", env.tmp() / "truncated.m4a");
    // Cutting the file to half its size removes the end of the file.
    fs::resize_file(env.tmp() / "truncated.m4a", whole / 2);
    // Random bytes named .wav.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    std::ofstream(env.tmp() / "noise.wav", std::ios::binary) << noise;
    std::ofstream(env.tmp() / "notes.txt") << "This is not a song.\nJust some words.\n";

    struct Case {
        const char* name;
        // 0 means any negative status is accepted.
        int expectedStatus;  // 0: any negative status
    };
    for (Case c : {Case{"truncated.m4a", 0}, Case{"noise.wav", 0}, Case{"notes.txt", 0},
                   Case{"missing.wav", AVERROR(ENOENT)}}) {
        SCOPED_TRACE(c.name);
        int status = 0;
        std::string error;
        auto decoder = AudioDecoder::open(env.tmp() / c.name, 44100, 1, &error, &status);
        // A damaged file may still open. Reading it must then end with a negative result, and the
        // 1000-read cap keeps a decoder that keeps returning data from looping forever.
        if (decoder) {
            // Whatever opened must fail when read, not hand out noise.
            std::vector<std::int16_t> block(4096);
            std::int64_t got;
            int reads = 0;
            // reads is counted only while got is positive. If the cap is reached, got is still
            // positive and the check below fails.
            while ((got = decoder->read(block.data(), 4096)) > 0 && ++reads < 1000) {
            }
            EXPECT_LT(got, 0);
        } else {
            EXPECT_LT(status, 0);
            EXPECT_FALSE(error.empty());
            if (c.expectedStatus) {
                EXPECT_EQ(status, c.expectedStatus);
            }
        }
    }
}

}  // namespace
}  // namespace sondrift::media

namespace sondrift::media {
namespace {

TEST(AudioDecoderTest, MonoIsCopiedToBothChannelsAtFullLevel) {
    core::TestEnvironment env;
    auto path = env.tmp() / "mono.wav";
    std::vector<std::int16_t> samples(200, 12000);
    testing::writeWav(path, samples, 44100, 1);
    auto decoder = AudioDecoder::open(path, 44100, 2);
    ASSERT_TRUE(decoder);
    std::vector<std::int16_t> stereo(400);
    // 200 frames fill all 400 samples.
    ASSERT_EQ(decoder->read(stereo.data(), 200), 200);
    // Frame 50 holds 12000 in both channels: the mono sample is copied, not halved.
    EXPECT_EQ(stereo[100], 12000);
    EXPECT_EQ(stereo[101], 12000);
}

}  // namespace
}  // namespace sondrift::media

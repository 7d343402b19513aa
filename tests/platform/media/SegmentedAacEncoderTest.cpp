#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/SegmentedAacEncoder.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

constexpr int kRate = 44100;

AudioEncoder::Format fastAac(int channels = 2) {
    auto format = AudioEncoder::Format::m4aAac(kRate, channels);
    format.aacCoder = "fast";
    return format;
}

// A tone gliding from 300 to 1200 Hz, and in stereo a steady 440 Hz on the left, so that every
// join falls on a sound that a click or a gap would spoil.
std::vector<float> twoTones(std::int64_t frames, int channels = 2) {
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    double phase = 0;
    for (std::int64_t n = 0; n < frames; ++n) {
        const double t = double(n) / kRate;
        const double glide = 300.0 + 900.0 * double(n) / double(frames);
        phase += 2 * std::numbers::pi * glide / kRate;
        samples[std::size_t(channels * (n + 1) - 1)] = float(0.3 * std::sin(phase));
        if (channels == 2)
            samples[std::size_t(2 * n)] = float(0.4 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    return samples;
}

std::vector<float> decode(const std::filesystem::path& path, std::int64_t frames,
                          int channels = 2) {
    auto decoder = AudioDecoder::open(path, 0, 0);
    if (!decoder || decoder->channels() != channels) return {};
    std::vector<float> decoded(static_cast<std::size_t>((frames + 8192) * channels));
    const std::int64_t got = decoder->readFloat(decoded.data(), frames + 8192);
    decoded.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0) * channels));
    return decoded;
}

// The error of each block of `block` frames against the original, in dB below the block's
// own level.
std::vector<double> blockErrors(const std::vector<float>& original,
                                const std::vector<float>& decoded, std::size_t block,
                                int channels) {
    std::vector<double> errors;
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t frames = std::min(original.size(), decoded.size()) / width;
    for (std::size_t start = 0; start + block <= frames; start += block) {
        double error = 0, level = 0;
        for (std::size_t i = width * start; i < width * (start + block); ++i) {
            error += double(decoded[i] - original[i]) * double(decoded[i] - original[i]);
            level += double(original[i]) * double(original[i]);
        }
        errors.push_back(10 * std::log10((error + 1e-12) / (level + 1e-12)));
    }
    return errors;
}

// The tones all the way through, with no click at a join: each 256-frame block of the
// segmented file is as close to the original as one encoder's (AAC keeps these tones some
// 60 dB down; a click or a gap reaches to within 30 dB). The very first and last blocks carry
// the encoder's start and end.
void expectAsCloseAsOneEncoder(const std::vector<float>& original,
                               const std::vector<float>& fromSingle,
                               const std::vector<float>& fromSegments, int channels,
                               std::size_t leastBlocks) {
    const auto singleErrors = blockErrors(original, fromSingle, 256, channels);
    const auto segmentErrors = blockErrors(original, fromSegments, 256, channels);
    ASSERT_GT(segmentErrors.size(), leastBlocks);
    double worstSingle = -200, worstSegments = -200;
    for (std::size_t b = 8; b + 8 < segmentErrors.size(); ++b) {
        worstSingle = std::max(worstSingle, singleErrors[b]);
        worstSegments = std::max(worstSegments, segmentErrors[b]);
        EXPECT_LT(segmentErrors[b], -40.0) << "block " << b << " (frame " << b * 256 << ")";
    }
    EXPECT_LT(worstSegments, worstSingle + 6.0);
}

TEST(SegmentedAacEncoderTest, SegmentCountFollowsLengthAndThreads) {
    const std::int64_t min = SegmentedAacEncoder::kMinSegmentFrames;
    struct Case {
        std::int64_t frames;
        int threads;
        int segments;
    };
    const Case cases[] = {{0, 4, 1},        {min - 1, 4, 1},  {2 * min, 4, 2},
                          {10 * min, 4, 4}, {10 * min, 1, 1}, {10 * min, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SegmentedAacEncoder::segmentCount(c.frames, c.threads), c.segments)
            << c.frames << " frames, " << c.threads << " threads";
}

TEST(SegmentedAacEncoderTest, SegmentsJoinSeamlesslyAtTheLengthOfOneEncoder) {
    core::TestEnvironment env;
    const std::int64_t frames = 12 * kRate + 300;  // not a whole number of AAC frames
    ASSERT_EQ(SegmentedAacEncoder::segmentCount(frames, 4), 4);
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const auto original = twoTones(frames, channels);
        const auto single = env.tmp() / "single.m4a";
        const auto segmented = env.tmp() / "segmented.m4a";
        std::string error;
        ASSERT_TRUE(SegmentedAacEncoder::write(single, fastAac(channels), original.data(), frames,
                                               1, &error))
            << error;
        ASSERT_TRUE(SegmentedAacEncoder::write(segmented, fastAac(channels), original.data(),
                                               frames, 4, &error))
            << error;

        MediaInfo info;
        ASSERT_TRUE(probeMedia(segmented, info));
        EXPECT_EQ(info.audioCodec, "aac");
        EXPECT_EQ(info.sampleRate, kRate);
        EXPECT_EQ(info.channels, channels);
        const auto fromSingle = decode(single, frames, channels);
        const auto fromSegments = decode(segmented, frames, channels);
        EXPECT_EQ(fromSegments.size(), fromSingle.size());
        EXPECT_NEAR(double(fromSegments.size() / std::size_t(channels)), double(frames), 1024 + 64);

        expectAsCloseAsOneEncoder(original, fromSingle, fromSegments, channels, 2000);
    }
}

TEST(SegmentedAacEncoderTest, SegmentLengthComesInWholeRoundsAndAacFrames) {
    const std::int64_t max = SegmentedAacEncoder::kMaxSegmentFrames;
    struct Case {
        std::int64_t frames;
        int threads;
        std::int64_t longest;
        std::int64_t length;
    };
    const Case cases[] = {
        {12 * kRate + 300, 4, 0, 130 * 1024},   // one per thread
        {3600 * kRate, 4, 0, 510 * 1024},       // whole rounds of four under the limit
        {20 * kRate, 2, 2 * kRate, 87 * 1024},  // the limit given: ten segments of two
        {0, 4, 0, max},                         // the length not known
        {1000, 4, 0, 70 * 1024},                // never shorter than its joins need
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::int64_t length =
            SegmentedAacEncoder::segmentLength(c.frames, c.threads, c.longest);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(length % 1024, 0);
        if (c.frames > c.threads * max) {
            EXPECT_EQ((c.frames + length - 1) / length % c.threads, 0);
        }
    }
}

// A long sound written block by block goes out in segments, more of them than threads, as it
// comes: every join is as seamless as the file of one encoder.
TEST(SegmentedAacEncoderTest, StreamsManySegmentsThroughAFewThreads) {
    core::TestEnvironment env;
    const std::int64_t frames = 20 * kRate;
    const auto original = twoTones(frames);
    const auto single = env.tmp() / "single.m4a";
    const auto streamed = env.tmp() / "streamed.m4a";
    ASSERT_TRUE(SegmentedAacEncoder::write(single, fastAac(), original.data(), frames, 1));
    std::string error;
    auto created = SegmentedAacEncoder::create(streamed, fastAac(), 2, frames, &error, 2 * kRate);
    ASSERT_TRUE(created) << error;
    auto encoder = std::move(created).value();
    for (std::int64_t at = 0; at < frames; at += 4099) {
        ASSERT_TRUE(encoder->writeFloat(original.data() + at * 2,
                                        std::min<std::int64_t>(4099, frames - at)))
            << encoder->error();
    }
    ASSERT_TRUE(encoder->finish()) << encoder->error();
    EXPECT_TRUE(encoder->finish());  // once finished, it stays so

    const auto fromSingle = decode(single, frames);
    const auto fromSegments = decode(streamed, frames);
    EXPECT_EQ(fromSegments.size(), fromSingle.size());
    expectAsCloseAsOneEncoder(original, fromSingle, fromSegments, 2, 3000);
}

TEST(SegmentedAacEncoderTest, OneSegmentIsTheStreamingEncodersFile) {
    core::TestEnvironment env;
    const std::int64_t frames = 2 * kRate + 77;
    const auto original = twoTones(frames);
    const auto whole = env.tmp() / "whole.m4a";
    const auto streamed = env.tmp() / "streamed.m4a";
    ASSERT_TRUE(SegmentedAacEncoder::write(whole, fastAac(), original.data(), frames, 4));
    auto encoder = AudioEncoder::create(streamed, fastAac());
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->writeFloat(original.data(), 5000));
    ASSERT_TRUE(encoder->writeFloat(original.data() + 2 * 5000, frames - 5000));
    ASSERT_TRUE(encoder->finish());
    const auto a = decode(whole, frames);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, decode(streamed, frames));
}

TEST(SegmentedAacEncoderTest, RefusesWhatItCannotEncode) {
    core::TestEnvironment env;
    const auto samples = twoTones(4096);
    auto pcm = fastAac();
    pcm.codec = "pcm_s16be";
    pcm.aacCoder.clear();
    auto noCoder = fastAac();
    noCoder.aacCoder = "no-such-coder";
    struct Case {
        const char* name;
        AudioEncoder::Format format;
        std::filesystem::path path;
        const char* words;  // what the failure says, in the system's words where it has them
    };
    const Case cases[] = {
        {"not AAC", pcm, env.tmp() / "a.m4a", ""},
        {"unknown coder", noCoder, env.tmp() / "b.m4a", ""},
        {"no such folder", fastAac(), env.tmp() / "none" / "c.m4a", "No such file or directory"},
        {"a full disk", fastAac(), "/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto written = SegmentedAacEncoder::write(c.path, c.format, samples.data(), 4096, 2, &error);
        ASSERT_FALSE(written);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(written.error().empty());
        EXPECT_NE(written.error().find(c.words), std::string::npos) << written.error();
        // The words name no file and no library call; the detail for the log does.
        EXPECT_EQ(written.error().find(c.path.filename().string()), std::string::npos)
            << written.error();
    }
    auto unknown = AudioEncoder::Format::m4aAac(kRate, 2);
    unknown.aacCoder = "no-such-coder";
    EXPECT_FALSE(AudioEncoder::create(env.tmp() / "d.m4a", unknown));
    EXPECT_FALSE(std::filesystem::exists(env.tmp() / "d.m4a"));
}

}  // namespace
}  // namespace sondrift::media

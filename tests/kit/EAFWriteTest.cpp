/*
 * Checks EAFWrite by writing planar float frames with openFileForWrite, writeFloats and closeFile.
 * The result is then inspected with readWav, probeMedia and EAFRead. The writer takes a path or
 * file URL, a rate, a channel count, a word length and a file type constant, and answers 0 or a
 * status code that the tests match against its log line. writeFloats clamps the caller's arrays in
 * place, then scales by 32768 and truncates toward zero. Calling closeFile or openFileForWrite
 * again completes the file that was open, and failures underneath surface as negated errno or
 * AVERROR codes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/EAFRead.h"
#include "kit/EAFWrite.h"
#include "platform/core/Log.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/MediaURL.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;

TEST(EAFWriteTest, ClampsInPlaceAndScalesBy32768) {
    core::TestEnvironment env;
    struct Case {
        float in;
        std::int16_t stored;
        float after;
    };
    // Values are clamped in place to the range -1.0 to 0.999, then stored as value times 32768,
    // truncated. 0.999 gives 32735.232, stored as 32735. 1.0 is first clamped to 0.999 and so
    // stores the same. -1.5 becomes -1.0 and stores -32768.
    const Case cases[] = {
        {1.0f, 32735, 0.999f},
        {0.999f, 32735, 0.999f},
        {0.5f, 16384, 0.5f},
        {-1.0f, -32768, -1.0f},
        {-1.5f, -32768, -1.0f},
        {0.0f, 0, 0.0f},
        {-0.5f, -16384, -0.5f},
        {1.0f / 32768, 1, 1.0f / 32768},
        {-1.9f / 32768, -1, -1.9f / 32768},  // truncated toward zero
    };
    // The writer clamps this array itself, so after writing it holds the after column.
    std::vector<float> values;
    for (const auto& c : cases) values.push_back(c.in);
    float* channels[1] = {values.data()};

    EAFWrite writer;
    auto path = env.caches() / "scaled.wav";
    ASSERT_EQ(writer.openFileForWrite(path.string(), 44100.0, 1, 16, EAFWrite::kWAVE), 0);
    ASSERT_EQ(writer.writeFloats(static_cast<std::int64_t>(values.size()), channels), 0);
    writer.closeFile();

    // readWav parses the file back into interleaved 16-bit samples; with one channel, each case
    // gives one sample.
    auto wav = testing::readWav(path);
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.samples.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(wav.samples[i], cases[i].stored);
        EXPECT_EQ(values[i], cases[i].after);
    }
}

TEST(EAFWriteTest, WritesAWaveFileWithNullChannelsSilent) {
    core::TestEnvironment env;
    std::vector<float> left(3000, 0.25f);
    float* channels[2] = {left.data(), nullptr};
    EAFWrite writer;
    auto path = env.caches() / "stereo.wav";
    // Here the path is passed as a file URL instead of a plain string.
    ASSERT_EQ(writer.openFileForWrite(media::MediaURL::fileURLWithPath(path), 22050.0, 2, 16,
                                      EAFWrite::kWAVE),
              0);
    // Fixed values for the stream and output formats the writer sets up; two 16-bit channels make
    // the stream's 4 bytes a frame.
    EXPECT_EQ(writer.audioChannels(), 2u);
    EXPECT_EQ(writer.streamFormat().mFormatFlags, 12u);
    EXPECT_EQ(writer.streamFormat().mBytesPerFrame, 4u);
    EXPECT_EQ(writer.outputFormat().mFormatFlags, 36u);
    EXPECT_EQ(writer.outputFormat().mBytesPerFrame, 2u);
    ASSERT_EQ(writer.writeFloats(1000, channels), 0);
    // The second write continues from frame 1000 of the same array, so the file gets all 3000
    // frames in order.
    float* rest[2] = {left.data() + 1000, nullptr};
    ASSERT_EQ(writer.writeFloats(2000, rest), 0);
    writer.closeFile();
    writer.closeFile();  // harmless

    auto wav = testing::readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 22050);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bitsPerSample, 16);
    ASSERT_EQ(wav.frames(), 3000);
    for (std::int64_t j = 0; j < 3000; ++j) {
        // 0.25 times 32768 is 8192, and the null channel is written as silence.
        ASSERT_EQ(wav.samples[j * 2], 8192);
        ASSERT_EQ(wav.samples[j * 2 + 1], 0);
    }
}

TEST(EAFWriteTest, RefusesMissingDataAndFrameCountsOfZeroOrBelow) {
    core::TestEnvironment env;
    std::vector<float> samples(16, 0.1f);
    float* channels[1] = {samples.data()};
    EAFWrite writer;
    // Writes are refused with -1 while nothing is open.
    EXPECT_EQ(writer.writeFloats(16, channels), -1);  // nothing open
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "a.wav").string(), 44100, 1, 16, EAFWrite::kWAVE),
        0);
    // A null channel array and counts of zero or below are refused with -1, and the file stays
    // open for the next write.
    EXPECT_EQ(writer.writeFloats(16, nullptr), -1);
    EXPECT_EQ(writer.writeFloats(0, channels), -1);
    EXPECT_EQ(writer.writeFloats(-5, channels), -1);
    EXPECT_EQ(writer.writeFloats(16, channels), 0);  // still open after the refusals
    writer.closeFile();
    // Only the 16 frames of the accepted write reach the file.
    EXPECT_EQ(testing::readWav(env.caches() / "a.wav").frames(), 16);
}

TEST(EAFWriteTest, UnknownTypesFailAtCreationWithTheirMessage) {
    core::TestEnvironment env;
    EAFWrite writer;
    ASSERT_EQ(writer.openFileForWrite((env.caches() / "first.wav").string(), 44100, 1, 16,
                                      EAFWrite::kWAVE),
              0);
    writer.closeFile();
    // A made-up code, kSd2f and 0 are all unknown to the writer's type table.
    for (std::uint32_t type : {fourCharCode("abcd"), EAFWrite::kSd2f, 0u}) {
        core::LogCapture log;
        auto path = env.caches() / "other.snd";
        std::int32_t status = writer.openFileForWrite(path.string(), 44100, 1, 16, type);
        // Each fails with kUnsupportedFileType, the same number the log prints beside its
        // four-character text. No file is created and the writer is left closed.
        EXPECT_EQ(status, status::kUnsupportedFileType);
        EXPECT_EQ(status, 1954115647);
        EXPECT_TRUE(log.contains("AudioFileCreate FAILED! 1954115647 'typ?'"));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(writer.isOpen());
    }
    // An unknown type leaves the previous type in place, as the format table says.
    EXPECT_EQ(writer.type(), EAFWrite::kSd2f);
    // fourCharText renders a status as the four characters shown in the log lines.
    EXPECT_EQ(fourCharText(status::kUnsupportedDataFormat), "fmt?");

    core::LogCapture log;
    // A word length rounds down to whole bytes: 12 bits make an 8-bit file.
    EXPECT_EQ(
        writer.openFileForWrite((env.caches() / "w.wav").string(), 44100, 1, 12, EAFWrite::kWAVE),
        0);
    // 12 bits round down to one byte, giving 8 bits a channel.
    EXPECT_EQ(writer.streamFormat().mBitsPerChannel, 8u);
    // 4 bits round down to zero bytes, which no format can describe.
    EXPECT_EQ(
        writer.openFileForWrite((env.caches() / "w.wav").string(), 44100, 1, 4, EAFWrite::kWAVE),
        status::kUnsupportedDataFormat);
    // A channel count of 0 is refused with the same data-format status.
    EXPECT_EQ(
        writer.openFileForWrite((env.caches() / "w.wav").string(), 44100, 0, 16, EAFWrite::kWAVE),
        status::kUnsupportedDataFormat);
    // A missing folder fails at creation with the negated errno rather than a format status.
    EXPECT_EQ(writer.openFileForWrite((env.caches() / "no-folder" / "w.wav").string(), 44100, 1, 16,
                                      EAFWrite::kWAVE),
              -ENOENT);
    // The data-format refusals above are logged as creation failures, with their code and text.
    EXPECT_TRUE(log.contains("AudioFileCreate FAILED! 1718449215 'fmt?'"));
}

TEST(EAFWriteTest, EveryTypeOfTheTableMakesAFileThatDecodesBack) {
    core::TestEnvironment env;
    struct Case {
        std::uint32_t type;
        const char* name;
        int wordLength;
        const char* codec;
        bool exact;
    };
    // Each type maps to the codec that probeMedia reports. exact marks PCM types whose samples
    // must decode to the very values written. IMA and AAC are only checked for length, pitch and
    // level.
    const Case cases[] = {
        {EAFWrite::kWAVE, "t.wav", 16, "pcm_s16le", true},
        {EAFWrite::kWAVE, "t24.wav", 24, "pcm_s24le", true},
        {EAFWrite::kAIFF, "t.aiff", 16, "pcm_s16be", true},
        {EAFWrite::kAIFC, "t.aifc", 16, "adpcm_ima_qt", false},
        {EAFWrite::kCAFF, "t.caf", 16, "pcm_s16be", true},
        {EAFWrite::kNeXT, "t.au", 16, "pcm_s16be", true},
        {EAFWrite::kM4AF, "t.m4a", 16, "aac", false},
    };
    const std::int64_t frames = 22050;
    std::vector<float> left(frames), right(frames);
    for (std::int64_t j = 0; j < frames; ++j) {
        left[j] = 0.5f * std::sin(2 * M_PI * 440 * j / 44100.0);
        right[j] = 0.25f * std::sin(2 * M_PI * 440 * j / 44100.0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, since writeFloats may clamp the arrays in place.
        auto l = left, r = right;
        float* channels[2] = {l.data(), r.data()};
        auto path = env.caches() / c.name;
        EAFWrite writer;
        ASSERT_EQ(writer.openFileForWrite(path.string(), 44100, 2, c.wordLength, c.type), 0);
        ASSERT_EQ(writer.writeFloats(frames, channels), 0);
        writer.closeFile();

        media::MediaInfo info;
        ASSERT_TRUE(media::probeMedia(path, info));
        EXPECT_EQ(info.audioCodec, c.codec);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 44100);

        EAFRead reader;
        ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 2), 0);
        // The 4096 spare frames leave room for codecs that decode to more frames than were
        // written.
        std::vector<std::int16_t> a(frames + 4096), b(frames + 4096);
        std::int16_t* out[2] = {a.data(), b.data()};
        std::int32_t got = reader.readSInt16Consecutive(frames + 4096, out);
        if (c.exact) {
            ASSERT_EQ(got, frames);
            for (std::int64_t j = 0; j < frames; j += 97) {
                // The expected value repeats the writer's truncating scale; checking every 97th
                // frame covers the whole length.
                ASSERT_EQ(a[j], static_cast<std::int16_t>(l[j] * 32768.0f));
                ASSERT_EQ(b[j], static_cast<std::int16_t>(r[j] * 32768.0f));
            }
        } else {
            // Lossy cases may pad or trim, so the count only has to fall within 1100 frames.
            EXPECT_NEAR(got, frames, 1100);
        }
        EXPECT_NEAR(testing::measureFrequency(a.data(), static_cast<std::size_t>(got), 44100), 440,
                    2);
        // Left was written at amplitude 0.5 and right at 0.25, so the RMS ratio of the decoded
        // channels must stay near 2, which shows they were neither swapped nor mixed. The first
        // 2000 frames are left out.
        EXPECT_NEAR(
            testing::rmsLevel(a.data() + 2000, 10000) / testing::rmsLevel(b.data() + 2000, 10000),
            2.0, 0.1);
    }
    // The table's packet layouts.
    EAFWrite writer;
    // One writer is reopened three times here; only the formats are inspected, not the files.
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "f.m4a").string(), 44100, 2, 16, EAFWrite::kM4AF),
        0);
    // The AAC stream format packs 1024 frames into each packet.
    EXPECT_EQ(writer.streamFormat().mFormatID, fourCharCode("aac "));
    EXPECT_EQ(writer.streamFormat().mFormatFlags, 2u);
    EXPECT_EQ(writer.streamFormat().mFramesPerPacket, 1024u);
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "f.aiff").string(), 44100, 2, 16, EAFWrite::kAIFF),
        0);
    EXPECT_EQ(writer.streamFormat().mFormatFlags, 14u);
    EXPECT_EQ(writer.streamFormat().mBytesPerPacket, 4u);
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "f.aifc").string(), 44100, 2, 16, EAFWrite::kAIFC),
        0);
    // The IMA stream format is compressed, so it reports 0 bits per channel.
    EXPECT_EQ(writer.streamFormat().mFormatID, fourCharCode("ima4"));
    EXPECT_EQ(writer.streamFormat().mBitsPerChannel, 0u);
}

TEST(EAFWriteTest, OpeningAgainCompletesTheFileThatWasOpen) {
    core::TestEnvironment env;
    std::vector<float> samples(500, 0.5f);
    float* channels[1] = {samples.data()};
    EAFWrite writer;
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "one.wav").string(), 44100, 1, 16, EAFWrite::kWAVE),
        0);
    // The 500 frames go to one.wav, which is never closed explicitly.
    ASSERT_EQ(writer.writeFloats(500, channels), 0);
    ASSERT_EQ(
        writer.openFileForWrite((env.caches() / "two.wav").string(), 44100, 1, 16, EAFWrite::kWAVE),
        0);
    // one.wav reads back complete because opening two.wav finished it.
    auto first = testing::readWav(env.caches() / "one.wav");
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(first.frames(), 500);
}

}  // namespace
}  // namespace sondrift::kit

namespace sondrift::kit {
namespace {

// /dev/full takes a file's creation and fails every write with ENOSPC, as a full disk does.
TEST(EAFWriteTest, AFullDiskIsReportedAsSuch) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    EAFWrite writer;
    // Creating the file succeeds; only the data writes reach the full device.
    ASSERT_EQ(writer.openFileForWrite("/dev/full", 44100, 1, 16, EAFWrite::kWAVE), 0);
    std::vector<float> samples(44100, 0.25f);
    float* channels[] = {samples.data()};
    std::int32_t status = 0;
    // Writes up to four seconds of audio and stops at the first nonzero status, since the writer
    // may buffer before it reaches the device.
    for (int i = 0; i < 4 && status == 0; ++i) status = writer.writeFloats(44100, channels);
    // If every write was buffered, closeFile flushes and must report the error itself.
    if (status == 0) status = writer.closeFile();
    // The status is the AVERROR form of ENOSPC, and ffmpegErrorText turns it into the system's
    // message.
    EXPECT_EQ(status, AVERROR(ENOSPC));
    EXPECT_NE(media::ffmpegErrorText(status).find("No space left on device"), std::string::npos);
}

}  // namespace
}  // namespace sondrift::kit

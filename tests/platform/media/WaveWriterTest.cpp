/*
 * Exercises WaveWriter, which writes PCM WAVE files through open or create, then write or
 * writePlanar, then close. Each test writes samples and checks the result in one of three ways:
 * against raw header bytes, through readWav's parsed view, or by decoding it back with
 * AudioDecoder. Close fills in the final sizes, and updateHeader refreshes them while writing
 * continues. Options can move the samples behind a JUNK chunk, and can keep room to turn a file
 * that grows past the RIFF size limit into RF64. mayOutgrowRiff decides from an expected length
 * whether that room is kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/WaveWriter.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

using testing::countingFrames;
using testing::readWav;

using sondrift::testing::fileBytes;
using sondrift::testing::little16;
using sondrift::testing::little32;
using sondrift::testing::randomSamples;


TEST(WaveWriterTest, WritesMinimalHeaderAndSamples) {
    core::TestEnvironment env;
    auto path = env.tmp() / "minimal.wav";
    // 1001 stereo frames are 2002 samples, so the second write starts 600 * 2 samples in and
    // covers the remaining 401 frames.
    auto samples = countingFrames(1001, 2);
    WaveWriter writer;
    ASSERT_TRUE(writer.open(path, 22050, 2));
    ASSERT_TRUE(writer.write(samples.data(), 600));
    ASSERT_TRUE(writer.write(samples.data() + 600 * 2, 401));
    EXPECT_EQ(writer.framesWritten(), 1001);
    ASSERT_TRUE(writer.close());
    EXPECT_TRUE(writer.close());  // closing twice is harmless

    auto wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 22050);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.dataOffset, 44);
    // 16-bit stereo is 4 bytes a frame: 44 + 4004 = 4048 bytes, with no pad because the size is
    // even.
    EXPECT_EQ(wav.fileBytes, 44 + 1001 * 4);
    EXPECT_EQ(wav.samples, samples);
}

TEST(WaveWriterTest, PlacesSamplesAtTheDataOffsetBehindAJunkChunk) {
    core::TestEnvironment env;
    auto path = env.tmp() / "offset.wav";
    auto samples = countingFrames(3000, 2);
    WaveWriter writer;
    // The fifth argument puts the first sample at byte 4096, and the chunk list below shows the
    // gap after fmt is taken by a JUNK chunk.
    ASSERT_TRUE(writer.open(path, 44100, 2, 16, 4096));
    ASSERT_TRUE(writer.write(samples.data(), 3000));
    ASSERT_TRUE(writer.close());

    auto wav = readWav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataOffset, 4096);
    EXPECT_EQ(wav.chunks, (std::vector<std::string>{"fmt ", "JUNK", "data"}));
    EXPECT_EQ(wav.samples, samples);

    // FFmpeg skips the JUNK chunk and hands out exactly the samples written.
    auto decoder = AudioDecoder::open(path, 0, 0);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sourceLengthFrames(), 3000);
    std::vector<std::int16_t> decoded(4000 * 2);
    // Asking for 4000 frames yields only 3000, so nothing past the data chunk is decoded as audio.
    EXPECT_EQ(decoder->read(decoded.data(), 4000), 3000);
    decoded.resize(3000 * 2);
    EXPECT_EQ(decoded, samples);
}

TEST(WaveWriterTest, EmptyFileIsValidAndOddSizesArePadded) {
    core::TestEnvironment env;
    WaveWriter writer;
    ASSERT_TRUE(writer.open(env.tmp() / "empty.wav", 44100, 1));
    ASSERT_TRUE(writer.close());
    auto empty = readWav(env.tmp() / "empty.wav");
    ASSERT_TRUE(empty.valid);
    EXPECT_EQ(empty.frames(), 0);

    // 8-bit mono with an odd frame count needs a pad byte after the samples.
    std::vector<std::int16_t> samples = {-32768, 0, 32767};
    // The same writer is opened again after close. 8-bit mono makes 3 frames 3 data bytes; RIFF
    // chunks are padded to even size, so the file is 44 + 4 bytes while the data size still reads
    // 3.
    ASSERT_TRUE(writer.open(env.tmp() / "odd.wav", 8000, 1, 8));
    ASSERT_TRUE(writer.write(samples.data(), 3));
    ASSERT_TRUE(writer.close());
    auto odd = readWav(env.tmp() / "odd.wav");
    ASSERT_TRUE(odd.valid);
    EXPECT_EQ(odd.dataBytes, 3u);
    EXPECT_EQ(odd.fileBytes, 44 + 4);
}

TEST(WaveWriterTest, PlanarWriteInterleavesAndSilencesMissingChannels) {
    core::TestEnvironment env;
    std::vector<std::int16_t> left = {1, 2, 3};
    // A null channel pointer is written as zeros in that channel's slot of each interleaved frame.
    const std::int16_t* channels[2] = {left.data(), nullptr};
    WaveWriter writer;
    ASSERT_TRUE(writer.open(env.tmp() / "planar.wav", 44100, 2));
    ASSERT_TRUE(writer.writePlanar(channels, 3));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(readWav(env.tmp() / "planar.wav").samples,
              (std::vector<std::int16_t>{1, 0, 2, 0, 3, 0}));
}

TEST(WaveWriterTest, RefusesBadParameters) {
    core::TestEnvironment env;
    WaveWriter writer;
    std::string error;
    // An error string pointer can be passed to open; only the failure itself is checked here.
    EXPECT_FALSE(writer.open(env.tmp() / "a.wav", 0, 1, 16, 0, &error));
    EXPECT_FALSE(writer.open(env.tmp() / "a.wav", 44100, 0));
    EXPECT_FALSE(writer.open(env.tmp() / "a.wav", 44100, 1, 12));
    // 48 leaves 4 bytes past the canonical 44, less than the 8-byte header any chunk needs.
    EXPECT_FALSE(writer.open(env.tmp() / "a.wav", 44100, 1, 16, 48));    // no room for JUNK
    EXPECT_FALSE(writer.open(env.tmp() / "a.wav", 44100, 1, 16, 4097));  // odd
    EXPECT_FALSE(writer.open(env.tmp() / "missing-folder" / "a.wav", 44100, 1));
    // None of the failed opens leave the writer open, and writing to a closed writer fails.
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.write(nullptr, 1));
}

TEST(WaveWriterTest, EmptyFileIsExactlyTheCanonicalHeader) {
    core::TestEnvironment env;
    const std::filesystem::path path = env.tmp() / "empty.wav";
    auto writer = WaveWriter::create(path, 44100, 2);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->close());
    const auto bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // The RIFF size counts everything after its own 8 bytes of id and size: 44 - 8 = 36.
    EXPECT_EQ(little32(bytes, 4), 36u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(little32(bytes, 16), 16u);
    EXPECT_EQ(little16(bytes, 20), 1u);
    EXPECT_EQ(little16(bytes, 22), 2u);
    EXPECT_EQ(little32(bytes, 24), 44100u);
    // Byte rate is rate times block align: 44100 * 4 for 16-bit stereo.
    EXPECT_EQ(little32(bytes, 28), 44100u * 4);
    EXPECT_EQ(little16(bytes, 32), 4u);
    EXPECT_EQ(little16(bytes, 34), 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(little32(bytes, 40), 0u);
}

TEST(WaveWriterTest, DataAndSizesFollowTheHeader) {
    core::TestEnvironment env;
    const std::filesystem::path path = env.tmp() / "mono.wav";
    const auto samples = randomSamples(1001, 1);
    auto writer = WaveWriter::create(path, 22050, 1);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(samples.data(), 1000));
    ASSERT_TRUE(writer->write(samples.data() + 1000, 1));
    EXPECT_EQ(writer->framesWritten(), 1001);
    ASSERT_TRUE(writer->close());
    EXPECT_TRUE(writer->close());
    // Once closed, the writer refuses further samples, yet a second close still succeeds.
    EXPECT_FALSE(writer->write(samples.data(), 1));
    const auto bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 2002u);
    // 1001 mono 16-bit frames are 2002 bytes; the RIFF size adds the 36 header bytes after the
    // first 8.
    EXPECT_EQ(little32(bytes, 4), 2002u + 36u);
    EXPECT_EQ(little32(bytes, 40), 2002u);
    EXPECT_EQ(little16(bytes, 22), 1u);
    // For mono at 22050 Hz, the byte rate is 22050 * 2 = 44100.
    EXPECT_EQ(little32(bytes, 28), 44100u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 2002), 0);
}

TEST(WaveWriterTest, UncreatableFileAnswersNullWithAReason) {
    core::TestEnvironment env;
    std::string error;
    EXPECT_FALSE(WaveWriter::create(env.tmp() / "missing" / "x.wav", 44100, 2, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WaveWriter::create(env.tmp() / "x.wav", 44100, 0, &error));
}

// A working file that outgrows a RIFF header (4 GiB; here a limit of a few kilobytes stands in
// for it) is finished as RF64, which the decoders read whole; one that stays within the limit
// is a plain WAVE file with one more chunk; without room for RF64 the writer refuses to grow.
TEST(WaveWriterTest, AFileThatOutgrowsARiffHeaderBecomesRF64) {
    core::TestEnvironment env;
    // At 4 bytes a stereo frame, 1900 frames are 7600 data bytes (7680 with the 80-byte header)
    // and stay under 8000, while 3000 or 3001 frames (12000 or 12004 bytes) pass it.
    constexpr std::uint64_t kLimit = 8000;
    struct Case {
        const char* what;
        WaveWriter::Options options;
        std::int64_t frames;  // stereo
        bool written;
        bool rf64;
        std::int64_t dataOffset;
    };
    // With rf64 set, samples start at 80 rather than 44. The extra 36 bytes are a JUNK chunk sized
    // for a ds64 chunk, whose 8-byte header and 28-byte body the RF64 checks below expect.
    const Case cases[] = {
        {"within the limit", {.rf64 = true, .riffLimit = kLimit}, 1900, true, false, 80},
        {"past the limit", {.rf64 = true, .riffLimit = kLimit}, 3001, true, true, 80},
        {"past the limit, samples at byte 4096",
         {.dataOffset = 4096, .rf64 = true, .riffLimit = kLimit}, 3000, true, true, 4096},
        {"past the limit without room for RF64", {.riffLimit = kLimit}, 3000, false, false, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = env.tmp() / "long.wav";
        const auto samples = countingFrames(c.frames, 2);
        auto writer = WaveWriter::create(path, 44100, 2, nullptr, c.options);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->dataOffset(), c.dataOffset);
        // In blocks, the header brought up to date after each, as a recording does.
        bool ok = true;
        // The file is written in blocks of 500 frames, and the first failed write or header update
        // ends the loop.
        for (std::int64_t at = 0; at < c.frames && ok; at += 500) {
            const std::int64_t frames = std::min<std::int64_t>(500, c.frames - at);
            ok = writer->write(samples.data() + at * 2, frames) && writer->updateHeader();
        }
        // Close runs even after a failure, and its result is folded into ok, so the case without
        // rf64 must fail somewhere along the way.
        ok = writer->close() && ok;
        EXPECT_EQ(ok, c.written);
        if (!c.written) continue;
        EXPECT_EQ(writer->isRF64(), c.rf64);

        const auto bytes = fileBytes(path);
        // Frames of 4 bytes keep the data even, so the file is exactly offset plus data with no
        // pad.
        ASSERT_EQ(bytes.size(), std::size_t(c.dataOffset + c.frames * 4));
        EXPECT_EQ(std::memcmp(bytes.data() + c.dataOffset, samples.data(), c.frames * 4), 0);
        if (c.rf64) {
            EXPECT_EQ(std::memcmp(bytes.data(), "RF64", 4), 0);
            // In RF64 the 32-bit RIFF and data sizes are set to all ones, and the true sizes are
            // held in ds64.
            EXPECT_EQ(little32(bytes, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEds64", 8), 0);
            EXPECT_EQ(little32(bytes, 16), 28u);
            auto little64 = [&](std::size_t at) {
                return little32(bytes, at) | std::uint64_t(little32(bytes, at + 4)) << 32;
            };
            // The ds64 fields are the RIFF size (file minus 8) at byte 20, the data size at 28,
            // and the frame count at 36.
            EXPECT_EQ(little64(20), bytes.size() - 8);
            EXPECT_EQ(little64(28), std::uint64_t(c.frames * 4));
            EXPECT_EQ(little64(36), std::uint64_t(c.frames));
            EXPECT_EQ(std::memcmp(bytes.data() + c.dataOffset - 8, "data", 4), 0);
            EXPECT_EQ(little32(bytes, c.dataOffset - 4), 0xFFFFFFFFu);
        } else {
            const auto wav = readWav(path);
            ASSERT_TRUE(wav.valid);
            // A file kept as WAVE still carries the JUNK chunk that was reserved for ds64, and it
            // comes first.
            EXPECT_EQ(wav.chunks.front(), "JUNK") << "the room kept for the 64-bit sizes";
            EXPECT_EQ(wav.dataOffset, c.dataOffset);
            EXPECT_EQ(wav.frames(), c.frames);
        }
        // What we write, our readers read whole.
        auto decoder = AudioDecoder::open(path, 0, 0);
        ASSERT_TRUE(decoder);
        // The buffer has 100 frames to spare, so a decoder that produced extra frames would show
        // up in the total check.
        std::vector<std::int16_t> decoded(std::size_t(c.frames + 100) * 2);
        std::int64_t total = 0;
        for (std::int64_t got; (got = decoder->read(decoded.data() + total * 2, 512)) > 0;)
            total += got;
        ASSERT_EQ(total, c.frames);
        decoded.resize(std::size_t(total) * 2);
        EXPECT_EQ(decoded, samples);
    }
}

TEST(WaveWriterTest, OnlyFilesThatMayComeNearTheLimitKeepRoomForRF64) {
    struct Case {
        double hours;  // of 44.1 kHz 16-bit stereo
        bool room;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{3, false}, Case{3.5, true},
                         Case{6.8, true}, Case{12, true}}) {
        SCOPED_TRACE(c.hours);
        // 3 hours is 476,280,000 frames, about 1.91e9 bytes, and keeps no room; 3.5 hours is about
        // 2.22e9 bytes and does. The cut therefore lies between them, well below the 4 GiB a RIFF
        // size can hold.
        EXPECT_EQ(WaveWriter::mayOutgrowRiff(std::int64_t(c.hours * 3600 * 44100), 2), c.room);
    }
    EXPECT_FALSE(WaveWriter::mayOutgrowRiff(-1, 2)) << "an unknown length";
}

}  // namespace
}  // namespace sondrift::media

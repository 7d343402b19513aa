/*
 * Tests BackwardsReader and ChunkDecoder against WAVE files written by WaveWriter. BackwardsReader
 * is opened at data offset 44 with a frame count and channel count, then read in blocks until it
 * returns 0. The tests require every frame in reverse order, refusal of special files without
 * blocking, and -1 once the file has shrunk. ChunkDecoder::open returns an empty string on
 * success; decode then fills stereo chunks of up to 1024 frames and signals End together with the
 * last frames, or Error after a failed open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/media/BackwardsReader.h"
#include "platform/media/ChunkDecoder.h"
#include "platform/media/WaveWriter.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/BadMedia.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {
namespace fs = std::filesystem;

using sondrift::testing::fileBytes;
using sondrift::testing::little16;
using sondrift::testing::little32;
using sondrift::testing::randomSamples;

// The frame count is the number of samples divided by channels. Its ASSERTs leave only this helper
// on failure, not the calling test.
void writeWave(const fs::path& path, unsigned rate, unsigned channels,
               const std::vector<std::int16_t>& samples) {
    auto writer = WaveWriter::create(path, int(rate), int(channels));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(samples.data(), samples.size() / channels));
    ASSERT_TRUE(writer->close());
}

TEST(BackwardsReaderTest, HandsOutEveryFrameFromTheLastToTheFirst) {
    core::TestEnvironment env;
    for (unsigned channels : {1u, 2u, 3u}) {
        const std::size_t frames = 5003;
        const auto samples = randomSamples(frames * channels, channels);
        const fs::path path = env.tmp() / "forward.wav";
        writeWave(path, 44100, channels, samples);
        // The block sizes cover single frames, 7 (which does not divide 5003), 4096, and a block
        // larger than the whole file.
        for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(4096), frames * 2}) {
            auto reader = BackwardsReader::open(path, 44, frames, channels);
            ASSERT_TRUE(reader);
            std::vector<std::int16_t> reversed, buffer(block * channels);
            for (;;) {
                const std::int64_t got = reader->read(buffer.data(), block);
                ASSERT_GE(got, 0);
                if (got == 0) break;
                // Only got frames of the buffer are valid, so got * channels samples are appended.
                reversed.insert(reversed.end(), buffer.begin(), buffer.begin() + got * channels);
            }
            ASSERT_EQ(reversed.size(), samples.size());
            // Frame k read backwards must be frame frames - 1 - k of the file, with the channels
            // inside each frame kept in their order.
            for (std::size_t k = 0; k < frames; ++k)
                for (unsigned c = 0; c < channels; ++c)
                    ASSERT_EQ(reversed[k * channels + c], samples[(frames - 1 - k) * channels + c])
                        << "channels " << channels << " block " << block << " frame " << k;
            // Once exhausted, the reader keeps answering 0.
            EXPECT_EQ(reader->read(buffer.data(), block), 0);
        }
    }
}

TEST(BackwardsReaderTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    core::TestEnvironment env;
    for (const auto& special : sondrift::testing::makeSpecialFiles(env.tmp())) {
        SCOPED_TRACE(special.kind);
        std::string error;
        bool opened = true;
        // The open runs under answersWithoutBlocking, with its result passed back through opened.
        // It must be refused with a "not a regular file" reason.
        ASSERT_TRUE(sondrift::testing::answersWithoutBlocking<bool>(
            special.path,
            [&] { return BackwardsReader::open(special.path, 44, 1, 2, &error) != nullptr; },
            &opened));
        EXPECT_FALSE(opened);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
}

TEST(BackwardsReaderTest, ShortOrShrunkFilesAreReportedNotRead) {
    core::TestEnvironment env;
    const fs::path path = env.tmp() / "short.wav";
    // 200 stereo samples make 100 frames, or 400 bytes of data after the 44-byte header.
    writeWave(path, 44100, 2, randomSamples(200, 3));
    std::string error;
    // Asking for 101 frames is one more than the file holds, so open fails and gives a reason.
    EXPECT_FALSE(BackwardsReader::open(path, 44, 101, 2, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(BackwardsReader::open(env.tmp() / "none.wav", 44, 1, 2));

    auto reader = BackwardsReader::open(path, 44, 100, 2);
    ASSERT_TRUE(reader);
    // After open, the data is cut to 40 bytes, or 10 stereo frames. A backwards read of 32 frames,
    // starting at frame 99, must then answer -1 rather than a short count.
    fs::resize_file(path, 44 + 40);
    std::vector<std::int16_t> buffer(64);
    EXPECT_EQ(reader->read(buffer.data(), 32), -1);
}

TEST(ChunkDecoderTest, DeliversStereoChunksAndTheLastFramesWithTheEnd) {
    core::TestEnvironment env;
    const fs::path path = env.tmp() / "take.wav";
    const auto samples = randomSamples(2500, 4);
    // These are 2500 mono samples. The decoder hands them out as stereo, with each sample copied
    // to both channels.
    writeWave(path, 22050, 1, samples);

    ChunkDecoder decoder;
    ASSERT_EQ(decoder.open(path), "");
    EXPECT_EQ(decoder.sampleRate(), 22050u);
    EXPECT_EQ(decoder.framesPerChunk(), 1024u);
    std::vector<std::int16_t> chunk(1024 * 2), all;
    std::vector<unsigned> counts;
    ChunkDecoder::Status status;
    do {
        unsigned frames = 1024;
        status = decoder.decode(chunk.data(), frames);
        ASSERT_NE(status, ChunkDecoder::Status::Error);
        counts.push_back(frames);
        all.insert(all.end(), chunk.begin(), chunk.begin() + frames * 2);
    } while (status == ChunkDecoder::Status::Ok);
    // 2500 frames in chunks of 1024 arrive as 1024, 1024, then 452. The last chunk comes with a
    // status other than Ok, which ends the loop.
    EXPECT_EQ(counts, (std::vector<unsigned>{1024, 1024, 452}));
    ASSERT_EQ(all.size(), 5000u);
    for (std::size_t n = 0; n < 2500; ++n) {
        ASSERT_EQ(all[2 * n], samples[n]);
        ASSERT_EQ(all[2 * n + 1], samples[n]);
    }
    // After the end, decode answers End again with zero frames.
    unsigned frames = 1024;
    EXPECT_EQ(decoder.decode(chunk.data(), frames), ChunkDecoder::Status::End);
    EXPECT_EQ(frames, 0u);
}

TEST(ChunkDecoderTest, OpenFailureAnswersAText) {
    core::TestEnvironment env;
    ChunkDecoder decoder;
    // A failed open, whether the file is missing or not a sound, answers a non-empty message.
    // Decode after that answers Error.
    EXPECT_NE(decoder.open(env.tmp() / "missing.wav"), "");
    sondrift::testing::writeNotASound(env.tmp() / "junk.wav");
    EXPECT_NE(decoder.open(env.tmp() / "junk.wav"), "");
    unsigned frames = 1024;
    std::vector<std::int16_t> chunk(2048);
    EXPECT_EQ(decoder.decode(chunk.data(), frames), ChunkDecoder::Status::Error);
}

}  // namespace
}  // namespace sondrift::media

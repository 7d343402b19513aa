/*
 * Exercises EAFRead against files the tests write themselves. Each test opens a source with
 * openFileForRead at a requested rate and channel count, then pulls frames with
 * readFloatsConsecutive or readSInt16Consecutive until a call answers zero or a negative status.
 * Length and rate checks use fileNumFrames and rateRatio, which describe the source scaled to the
 * requested rate. Status codes are paired with LogCapture checks for the '!!!' lines the reader
 * logs on failure. Each test first builds a TestEnvironment, whose caches and music folders supply
 * every path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "kit/EAFRead.h"
#include "platform/core/Log.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/MusicLibrary.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/BadMedia.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;
using testing::countingFrames;
using testing::sineFrames;
using testing::writeWav;

// Reads everything as 16-bit frames of every channel, interleaved back for comparison.
std::vector<std::int16_t> readAll(EAFRead& reader, int channels, std::int64_t block) {
    // One plane per channel, each block frames long, because the reader fills separate per-channel
    // arrays rather than one interleaved buffer.
    std::vector<std::vector<std::int16_t>> planes(channels, std::vector<std::int16_t>(block));
    std::vector<std::int16_t*> pointers;
    for (auto& plane : planes) pointers.push_back(plane.data());
    std::vector<std::int16_t> all;
    while (true) {
        // Each call hands out at most block frames and advances the read position. Zero marks the
        // end. A negative value is an error, which EXPECT_GE turns into a test failure before the
        // loop stops.
        std::int32_t got = reader.readSInt16Consecutive(block, pointers.data());
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        // Only the first got entries of each plane are fresh, so interleaving stops there; frame j
        // of channel c lands at index j*channels + c.
        for (std::int32_t j = 0; j < got; ++j)
            for (int c = 0; c < channels; ++c) all.push_back(planes[c][j]);
    }
    return all;
}

TEST(EAFReadTest, OwnRateAndLengthAtTheFilesRate) {
    core::TestEnvironment env;
    auto path = env.caches() / "tone22.wav";
    writeWav(path, sineFrames(440, 22050, 11025), 22050, 1);
    EAFRead reader;
    EXPECT_EQ(reader.fileNumFrames(), 0);  // nothing opened yet
    // A rate of -1 keeps the file's own rate, so the playback rate stays 22050 and the ratio is
    // exactly 1.
    ASSERT_EQ(reader.openFileForRead(path.string(), -1, 1), 0);
    EXPECT_EQ(reader.playbackSampleRate(), 22050.0);
    EXPECT_EQ(reader.rateRatio(), 1.0);
    EXPECT_EQ(reader.fileNumFrames(), 11025);
    // A block of 1000 does not divide 11025, so the last read returns the 25 remaining frames
    // before the zero.
    EXPECT_EQ(readAll(reader, 1, 1000).size(), 11025u);
}

TEST(EAFReadTest, AnotherRateScalesTheLengthRoundedHalfUp) {
    core::TestEnvironment env;
    struct Case {
        int fileRate;
        std::int64_t fileFrames;
        double rate;
        double ratio;
        std::int64_t length;
    };
    // The length is the file's frames times the ratio, rounded half up. 3 frames at ratio 0.5 give
    // 1.5, reported as 2. 48000 frames at 44100/48000 = 0.91875 give exactly 44100.
    const Case cases[] = {
        {22050, 11025, 44100, 2.0, 22050},
        {22050, 11025, 44100.0, 2.0, 22050},
        {44100, 3, 22050, 0.5, 2},  // 1.5 rounds up
        {44100, 5, 22050, 0.5, 3},  // 2.5 rounds up
        {48000, 48000, 44100, 0.91875, 44100},
        {8000, 1001, 44100, 5.5125, 5518},  // 5517.99 rounds to 5518
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileRate);
        // Each case gets its own file named by rate, so the 22050 file outlives the loop and is
        // reopened below.
        auto path = env.caches() / ("rate" + std::to_string(c.fileRate) + ".wav");
        writeWav(path, sineFrames(440, c.fileRate, c.fileFrames), c.fileRate, 1);
        EAFRead reader;
        ASSERT_EQ(reader.openFileForRead(path.string(), c.rate, 1), 0);
        EXPECT_DOUBLE_EQ(reader.rateRatio(), c.ratio);
        EXPECT_EQ(reader.fileNumFrames(), c.length);
    }
    // The frames handed out are at the asked rate: a 440 Hz tone stays 440 Hz.
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead((env.caches() / "rate22050.wav").string(), 44100, 1), 0);
    auto all = readAll(reader, 1, 1024);
    // A resampled read may hand out a frame or two more or fewer than the reported length, hence
    // the tolerance of 2.
    EXPECT_NEAR(static_cast<double>(all.size()), 22050, 2);
    EXPECT_NEAR(testing::measureFrequency(all.data(), all.size(), 44100), 440.0, 1.0);
}

TEST(EAFReadTest, TwoChannelFileReadAsOneChannel) {
    core::TestEnvironment env;
    auto path = env.caches() / "stereo.wav";
    writeWav(path, sineFrames(440, 44100, 4410, 2), 44100, 2);
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 1), 0);
    EXPECT_EQ(reader.numChannels(), 1);
    // Both buffers are prefilled with 9.0 so that any write to the second one would be visible.
    std::vector<float> mono(5000, 9.0f), never(5000, 9.0f);
    float* channels[2] = {mono.data(), never.data()};
    // Asking for 5000 frames from a 4410-frame file returns just the 4410 it has, mixed down into
    // the single channel.
    ASSERT_EQ(reader.readFloatsConsecutive(5000, channels), 4410);
    EXPECT_NEAR(testing::measureFrequency(mono.data(), 4410, 44100), 440.0, 1.0);
    EXPECT_EQ(never[0], 9.0f);  // only the handed-out channel is touched
}

TEST(EAFReadTest, RemainderThenZeroWithArraysUnchangedPastTheFramesRead) {
    core::TestEnvironment env;
    auto path = env.caches() / "count.wav";
    // Counting frames give each sample a distinct value, so a value found at an index proves which
    // frame and channel it came from.
    auto samples = countingFrames(2500, 2);
    writeWav(path, samples, 44100, 2);
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 2), 0);
    std::vector<float> left(1024, 5.0f), right(1024, 5.0f);
    float* channels[2] = {left.data(), right.data()};
    ASSERT_EQ(reader.readFloatsConsecutive(1024, channels), 1024);
    ASSERT_EQ(reader.readFloatsConsecutive(1024, channels), 1024);
    // Refilling with 5.0 before the last, partial read lets the checks below tell written entries
    // from untouched ones.
    std::fill(left.begin(), left.end(), 5.0f);
    std::fill(right.begin(), right.end(), 5.0f);
    // 2500 frames minus the 2048 already read leaves 452.
    ASSERT_EQ(reader.readFloatsConsecutive(1024, channels), 452);
    for (int j = 0; j < 452; ++j) {
        // Floats are exactly the 16-bit samples divided by 32768.
        ASSERT_EQ(left[j], samples[(2048 + j) * 2] / 32768.0f);
        ASSERT_EQ(right[j], samples[(2048 + j) * 2 + 1] / 32768.0f);
    }
    EXPECT_EQ(left[452], 5.0f);
    EXPECT_EQ(right[1023], 5.0f);
    // At the end, each further read answers zero rather than an error and writes nothing.
    EXPECT_EQ(reader.readFloatsConsecutive(1024, channels), 0);
    EXPECT_EQ(left[0], samples[2048 * 2] / 32768.0f);  // unchanged by the read past the end
    EXPECT_EQ(reader.readFloatsConsecutive(1024, channels), 0);
}

TEST(EAFReadTest, OffsetsNullArraysAndSixteenBitReads) {
    core::TestEnvironment env;
    auto path = env.caches() / "count.wav";
    auto samples = countingFrames(300, 2);
    writeWav(path, samples, 44100, 2);
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 2), 0);
    std::vector<std::int16_t> left(200, -7);
    std::int16_t* channels[2] = {left.data(), nullptr};
    // The third argument is an offset into each channel array, so frames go to left[50] through
    // left[149] and the sentinel -7 stays on both sides. The null second pointer means channel 2
    // is read but not stored.
    ASSERT_EQ(reader.readSInt16Consecutive(100, channels, 50), 100);
    EXPECT_EQ(left[49], -7);
    for (int j = 0; j < 100; ++j) ASSERT_EQ(left[50 + j], samples[j * 2]);
    EXPECT_EQ(left[150], -7);
    // A null buffer skips the frames.
    ASSERT_EQ(reader.readSInt16Consecutive(100, static_cast<std::int16_t**>(nullptr)), 100);
    // Frames 100 to 199 were skipped, so this read starts at frame 200 and, with no offset, writes
    // from left[0].
    ASSERT_EQ(reader.readSInt16Consecutive(100, channels), 100);
    EXPECT_EQ(left[0], samples[200 * 2]);
}

TEST(EAFReadTest, RefusesReadsWithNothingOpenAndCountsOfZeroOrBelow) {
    core::TestEnvironment env;
    auto path = env.caches() / "a.wav";
    writeWav(path, sineFrames(440, 44100, 1000), 44100, 1);
    std::vector<float> block(16);
    float* channels[1] = {block.data()};
    EAFRead reader;
    // Before any open, reads answer -1.
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels), -1);
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 1), 0);
    // Zero or negative counts and a negative offset are refused with -1 before anything is
    // consumed.
    EXPECT_EQ(reader.readFloatsConsecutive(0, channels), -1);
    EXPECT_EQ(reader.readFloatsConsecutive(-16, channels), -1);
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels, -1), -1);
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels), 16);  // nothing was consumed
    // closeFile answers 0 even when nothing is open. Afterwards reads are refused and the length
    // is back to 0.
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels), -1);
    EXPECT_EQ(reader.fileNumFrames(), 0);
}

TEST(EAFReadTest, AFailedOpenLeavesNothingHalfOpen) {
    core::TestEnvironment env;
    auto good = env.caches() / "good.wav";
    writeWav(good, sineFrames(440, 44100, 1000), 44100, 1);
    std::vector<float> block(16);
    float* channels[1] = {block.data()};
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead(good.string(), 44100, 1), 0);
    // Opening again closes the first source, even when the second cannot be opened.
    {
        core::LogCapture log;
        // The second open fails with the negated errno of the missing file, and the log line
        // carries the same code.
        std::int32_t status =
            reader.openFileForRead((env.caches() / "missing.wav").string(), 44100, 1);
        EXPECT_EQ(status, -ENOENT);
        EXPECT_TRUE(log.contains("!!! Error in ExtAudioFileOpen, -2"));
    }
    // The earlier good source was not kept: the reader is closed, reads are refused and the length
    // is 0.
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels), -1);
    EXPECT_EQ(reader.fileNumFrames(), 0);
    // A client format that cannot describe frames fails too, and nothing stays open.
    {
        core::LogCapture log;
        // A channel count of 0 gets past opening the file itself but fails when the client format
        // is set, and the reader still ends closed.
        EXPECT_NE(reader.openFileForRead(good.string(), 44100, 0), 0);
        EXPECT_TRUE(log.contains("!!! Error in ExtAudioFileSetProperty"));
        EXPECT_EQ(reader.readFloatsConsecutive(16, channels), -1);
    }
    // Reopening the good file starts from its first frame.
    ASSERT_EQ(reader.openFileForRead(good.string(), 44100, 1), 0);
    ASSERT_EQ(reader.readFloatsConsecutive(16, channels), 16);
    // Opening the same file again after 16 frames were read resets the position, so all 1000
    // frames come out.
    ASSERT_EQ(reader.openFileForRead(good.string(), 44100, 1), 0);
    EXPECT_EQ(reader.fileNumFrames(), 1000);
    EXPECT_EQ(readAll(reader, 1, 300).size(), 1000u);
}

// A reader whose read blocks cannot be allocated.
class StarvedReader : public EAFRead {
  public:
    // While true, every block allocation fails, which drives the reader down its
    // allocation-failure path.
    bool starve = true;

  protected:
    // Once starve is cleared, allocation falls through to the base class.
    std::int16_t* allocateBlock(std::size_t samples) override {
        return starve ? nullptr : EAFRead::allocateBlock(samples);
    }
};

TEST(EAFReadTest, ABlockThatCannotBeAllocatedAnswersMinus108WithoutReading) {
    core::TestEnvironment env;
    auto path = env.caches() / "count.wav";
    auto samples = countingFrames(100, 1);
    writeWav(path, samples, 44100, 1);
    StarvedReader reader;
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 1), 0);
    std::vector<float> block(10, 3.0f);
    float* channels[1] = {block.data()};
    {
        core::LogCapture log;
        // With no block, the read answers -108, logs 'data is nil' and leaves the caller's array
        // untouched.
        EXPECT_EQ(reader.readFloatsConsecutive(10, channels), -108);
        EXPECT_TRUE(log.contains("data is nil"));
        EXPECT_EQ(block[0], 3.0f);
    }
    reader.starve = false;
    ASSERT_EQ(reader.readFloatsConsecutive(10, channels), 10);
    EXPECT_EQ(block[0], samples[0] / 32768.0f);  // the failed read consumed nothing
}

TEST(EAFReadTest, ReadsM4aAndMp3Inputs) {
    core::TestEnvironment env;
    auto tone = sineFrames(440, 44100, 44100, 2);
    {
        // The encoder is scoped, so finish and its destruction complete the file before the reader
        // opens it.
        auto encoder = media::AudioEncoder::create(env.caches() / "tone.m4a",
                                                   media::AudioEncoder::Format::m4aAac(44100, 2));
        ASSERT_TRUE(encoder);
        ASSERT_TRUE(encoder->write(tone.data(), 44100));
        ASSERT_TRUE(encoder->finish());
    }
    std::vector<fs::path> inputs = {env.caches() / "tone.m4a"};
    // The mp3 case runs only where the lame command exists; the m4a input is always tested.
    if (testing::commandExists("lame")) {
        writeWav(env.caches() / "tone.wav", tone, 44100, 2);
        ASSERT_TRUE(testing::run("lame --quiet " + (env.caches() / "tone.wav").string() + " " +
                                 (env.caches() / "tone.mp3").string()));
        inputs.push_back(env.caches() / "tone.mp3");
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        EAFRead reader;
        ASSERT_EQ(reader.openFileForRead(input.string(), 44100, 1), 0);
        // Lossy encoders can pad or trim frames at the ends, so the length checks allow 2500
        // frames either way.
        EXPECT_NEAR(static_cast<double>(reader.fileNumFrames()), 44100, 2500);
        auto all = readAll(reader, 1, 1024);
        EXPECT_NEAR(static_cast<double>(all.size()), 44100, 2500);
        EXPECT_NEAR(testing::measureFrequency(all.data(), all.size(), 44100), 440.0, 1.5);
    }
}

TEST(EAFReadTest, MusicLibraryUrls) {
    core::TestEnvironment env;
    auto song = env.music() / "Song.wav";
    auto samples = countingFrames(10000, 2);
    writeWav(song, samples, 44100, 2);
    // The library maps the relative path to a persistent ID, and the URL's id query carries that
    // ID to the reader.
    auto id = media::MusicLibrary::persistentIDForRelativePath("Song.wav");
    std::string url = "ipod-library://item/item.wav?id=" + std::to_string(id);

    EAFRead reader;
    {
        core::LogCapture log;
        // A library URL with no query at all is refused with -1 and its own log line.
        EXPECT_EQ(reader.openFileForRead("ipod-library://item/item.wav", 44100, 2), -1);
        EXPECT_TRUE(log.contains("!!! iPod URL has no ID query"));
    }
    // A neighbouring ID, an ID too large for any 64-bit integer, and a query with no id key all
    // end as 'asset not found', and each leaves the reader closed.
    for (std::string unknown : {"ipod-library://item/item.wav?id=" + std::to_string(id + 1),
                                std::string("ipod-library://item/item.wav?id=99999999999999999999"),
                                std::string("ipod-library://item/item.wav?name=Song")}) {
        core::LogCapture log;
        EXPECT_EQ(reader.openFileForRead(unknown, 44100, 2), -1);
        EXPECT_TRUE(log.contains(
            "!!! ERROR - specified asset not found. Did you try reading a DRM protected song?"));
        std::vector<float> block(16);
        float* channels[2] = {block.data(), block.data()};
        EXPECT_EQ(reader.readFloatsConsecutive(16, channels), -1);
    }

    ASSERT_EQ(reader.openFileForRead(url, 44100, 2), 0);
    // readFromAsset reports that this source is the library item rather than a plain file.
    EXPECT_TRUE(reader.readFromAsset());
    EXPECT_EQ(reader.rateRatio(), 1.0);
    EXPECT_EQ(reader.fileNumFrames(), 10000);
    // Odd block sizes cross the decoder's buffers: every sample comes once, in order.
    EXPECT_EQ(readAll(reader, 2, 999), samples);
    std::vector<float> block(16);
    float* channels[2] = {block.data(), block.data()};
    // After all 10000 frames, the next read answers zero.
    EXPECT_EQ(reader.readFloatsConsecutive(16, channels), 0);

    // The same item at another rate and as one channel.
    ASSERT_EQ(reader.openFileForRead(url, 22050, 1), 0);
    // Half the rate halves the length: 10000 frames at ratio 0.5 are reported as 5000, mixed down
    // to one channel.
    EXPECT_EQ(reader.fileNumFrames(), 5000);
    EXPECT_NEAR(static_cast<double>(readAll(reader, 1, 1000).size()), 5000, 2);
}

TEST(EAFReadTest, BadInputsAnswerAnErrorWithALogLine) {
    core::TestEnvironment env;
    // Writes the damaged files into caches. Only the truncated path's result is checked here; the
    // loop then opens each file by name.
    ASSERT_FALSE(sondrift::testing::makeBadMedia(env.caches(), 11, 100000).truncated.empty());

    for (const char* name : {"truncated.m4a", "noise.wav", "text.txt", "missing.wav"}) {
        SCOPED_TRACE(name);
        core::LogCapture log;
        EAFRead reader;
        std::int32_t status = reader.openFileForRead((env.caches() / name).string(), 44100, 1);
        // A bad input may fail at open, with the ExtAudioFileOpen log line, or only while
        // decoding; either outcome passes.
        if (status != 0) {
            EXPECT_TRUE(log.contains("!!! Error in ExtAudioFileOpen"));
            continue;
        }
        std::vector<float> block(1024);
        float* channels[1] = {block.data()};
        std::int32_t got;
        int reads = 0;
        // The cap of 10000 reads keeps a decoder that never ends from hanging the test. Hitting
        // the cap leaves got positive, which fails the check below.
        while ((got = reader.readFloatsConsecutive(1024, channels)) > 0 && ++reads < 10000) {
        }
        EXPECT_LT(got, 0);
        EXPECT_TRUE(log.contains("!!!"));
    }
}

TEST(EAFReadTest, ConcurrentReadsHandOutEveryFrameOnce) {
    core::TestEnvironment env;
    auto path = env.caches() / "count.wav";
    // 40000 is not a multiple of 333, so the final hand-out is a short block.
    auto samples = countingFrames(40000, 1);
    writeWav(path, samples, 44100, 1);
    EAFRead reader;
    ASSERT_EQ(reader.openFileForRead(path.string(), 44100, 1), 0);
    std::atomic<std::int64_t> total{0};
    auto worker = [&] {
        std::vector<std::int16_t> block(333);
        std::int16_t* channels[1] = {block.data()};
        std::int32_t got;
        while ((got = reader.readSInt16Consecutive(333, channels)) > 0) total += got;
    };
    // Three threads share one reader. The total must match the file's 40000 frames, so no frame
    // may be handed out twice or lost.
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(total.load(), 40000);
}

}  // namespace
}  // namespace sondrift::kit

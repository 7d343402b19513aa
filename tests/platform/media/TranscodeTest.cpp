/*
 * Exercises the audio path from a decoded source to a written file. AudioSource opens a WAVE file
 * at a requested rate and channel count and is handed to Transcode::run. The run reads it in
 * blocks, passes each block through the optional work callback, reports progress, and writes
 * through a sink that an OpenSink factory creates at a staging path. The tests check the block and
 * progress sequence, and that failure and cancellation leave an existing target and no staging
 * files. They also check that a full disk reaches the caller as NoSpace with the system's words,
 * from the WAVE writer, from FFmpeg status codes and from Transcode's own error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <fstream>

#include "platform/core/BackgroundJob.h"
#include "platform/media/AudioSource.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/Transcode.h"
#include "platform/media/WaveWriter.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {
namespace fs = std::filesystem;
using testing::countingFrames;
using testing::readWav;
using testing::writeWav;

// Builds an OpenSink that creates a WAVE writer at whatever staging path Transcode::run passes in,
// so the run, not the test, picks where the file is first written.
Transcode::OpenSink waveSink(int rate, int channels) {
    return [rate, channels](const fs::path& staging, std::string* error) {
        return std::unique_ptr<AudioSink>(WaveWriter::create(staging, rate, channels, error));
    };
}

TEST(AudioSourceTest, ReportsLengthAndPositionAtTheRequestedRateAndSeeks) {
    core::TestEnvironment env;
    const fs::path path = env.tmp() / "in.wav";
    // One second of mono at 22050 Hz, opened below at 44100 Hz stereo, so the same second must be
    // reported as 44100 frames.
    writeWav(path, countingFrames(22050, 1), 22050, 1);

    std::string error;
    auto source = AudioSource::open(path, 44100, 2, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->sampleRate(), 44100);
    EXPECT_EQ(source->channels(), 2);
    EXPECT_EQ(source->lengthFrames(), 44100);
    // The block holds 1000 interleaved stereo frames, 2000 samples; read, position and seek all
    // count frames, not samples.
    std::vector<std::int16_t> block(1000 * 2);
    EXPECT_EQ(source->read(block.data(), 1000), 1000);
    EXPECT_EQ(source->position(), 1000);
    ASSERT_TRUE(source->seek(0));
    EXPECT_EQ(source->position(), 0);

    // A mono file on both channels at its own level.
    auto stereo = AudioSource::open(path, 0, 0, &error, AudioSource::Layout::StereoAtOwnLevel);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->channels(), 2);
    // Rate 0 keeps the file's own 22050 Hz here, so the length stays the file's 22050 frames while
    // the channel count still becomes 2.
    EXPECT_EQ(stereo->lengthFrames(), 22050);
    const auto samples = countingFrames(22050, 1);
    ASSERT_EQ(stereo->read(block.data(), 1000), 1000);
    // Interleaved stereo puts frame j at 2j and 2j+1; both must equal the mono sample unscaled.
    for (int j = 0; j < 1000; ++j) {
        ASSERT_EQ(block[2 * j], samples[j]);
        ASSERT_EQ(block[2 * j + 1], samples[j]);
    }

    // A missing file gives no source and fills the error text.
    EXPECT_FALSE(AudioSource::open(env.tmp() / "missing.wav", 0, 0, &error));
    EXPECT_FALSE(error.empty());
}

TEST(TranscodeTest, CopiesEveryFrameThroughTheWorkIntoTheTargetWithProgress) {
    core::TestEnvironment env;
    const fs::path input = env.tmp() / "in.wav";
    const fs::path target = env.documents() / "out.wav";
    // 10000 stereo frames in blocks of 4096 give blocks of 4096, 4096 and 10000 − 8192 = 1808.
    writeWav(input, countingFrames(10000, 2), 44100, 2);
    auto source = AudioSource::open(input, 0, 0);
    ASSERT_TRUE(source);

    Transcode::Options options;
    options.blockFrames = 4096;
    std::vector<std::int64_t> blocks;
    // The work callback edits samples in place; halving each one lets the output be checked
    // against a separately halved copy of the input, and returning true lets the run go on.
    options.work = [&](std::int16_t* samples, std::int64_t frames, int channels) {
        blocks.push_back(frames);
        for (std::int64_t i = 0; i < frames * channels; ++i)
            samples[i] = std::int16_t(samples[i] / 2);
        return true;
    };
    std::vector<std::int64_t> done;
    // Progress gets the running count after each block, 4096, 8192, 10000, with the total fixed at
    // 10000.
    options.progress = [&](std::int64_t frames, std::int64_t total) {
        EXPECT_EQ(total, 10000);
        done.push_back(frames);
    };
    auto result = Transcode::run(*source, target, waveSink(44100, 2), options);
    ASSERT_TRUE(result) << result.error();
    // The result's value is the number of frames written.
    EXPECT_EQ(result.value(), 10000);
    EXPECT_EQ(blocks, (std::vector<std::int64_t>{4096, 4096, 1808}));
    EXPECT_EQ(done, (std::vector<std::int64_t>{4096, 8192, 10000}));
    auto wav = readWav(target);
    ASSERT_TRUE(wav.valid);
    auto expected = countingFrames(10000, 2);
    for (auto& s : expected) s = std::int16_t(s / 2);
    EXPECT_EQ(wav.samples, expected);
}

TEST(TranscodeTest, FailuresAndCancellationLeaveTheEarlierTargetWhole) {
    core::TestEnvironment env;
    const fs::path input = env.tmp() / "in.wav";
    const fs::path target = env.documents() / "out.wav";
    writeWav(input, countingFrames(5000, 1), 8000, 1);
    // The target already holds text; every failing case below must leave it byte for byte
    // unchanged.
    std::ofstream(target) << "earlier";
    auto bytesOfTarget = [&] {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    struct Case {
        const char* what;
        bool failWork, failSink, cancel;
        const char* error;
    };
    // Three ways to fail: work returns false, the sink cannot be opened, or the token is cancelled
    // during work; each expects its error text to begin a certain way.
    for (const Case& c : {Case{"work", true, false, false, "the sound cannot be processed"},
                          Case{"sink", false, true, false, "the result cannot be written"},
                          Case{"cancel", false, false, true, "cancelled"}}) {
        auto source = AudioSource::open(input, 0, 0);
        ASSERT_TRUE(source);
        core::CancelToken token;
        Transcode::Options options;
        options.blockFrames = 1000;
        options.cancel = &token;
        options.work = [&](std::int16_t*, std::int64_t, int) {
            // Cancelling inside work while still returning true shows the run checks the token
            // itself, not only the callback's answer.
            if (c.cancel) token.cancel();
            return !c.failWork;
        };
        // The refusing factory writes a reason and returns no sink, as a failed open would.
        auto open = c.failSink ? Transcode::OpenSink([](const fs::path&, std::string* error) {
            *error = "refused";
            return std::unique_ptr<AudioSink>();
        })
                               : waveSink(8000, 1);
        auto result = Transcode::run(*source, target, open, options);
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.isCancelled(), c.cancel) << c.what;
        // rfind at position 0 only tests whether the error begins with the expected words, leaving
        // room for a reason after them.
        EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.what << ": " << result.error();
        EXPECT_EQ(bytesOfTarget(), "earlier") << c.what;
    }
    // Nothing of the staging files is left behind.
    for (const auto& entry : fs::directory_iterator(env.documents()))
        EXPECT_EQ(entry.path().filename(), "out.wav");
    for (const auto& entry : fs::directory_iterator(env.tmp()))
        EXPECT_EQ(entry.path().filename(), "in.wav");
}

// A full disk says so, from the file writers up through the transcode step. /dev/full takes a
// file's creation and fails every write with ENOSPC, as a full disk does. (Only the WAVE writer
// goes there: a failed encoder removes the file it began, and /dev/full must stay.)
TEST(TranscodeTest, AFullDiskReadsAsNoSpaceLeftOnDevice) {
    // The writer check runs only where /dev/full exists and is writable; the code mapping and sink
    // checks below run everywhere.
    core::TestEnvironment env;
    if (::access("/dev/full", W_OK) == 0) {
        auto sink = WaveWriter::create("/dev/full", 44100, 2);
        ASSERT_TRUE(sink);
        const std::vector<std::int16_t> second(44100 * 2, 1000);
        bool written = true;
        // Up to 40 seconds of stereo: the loop stops at the first failed write, and finish is
        // tried only if every write went through, so a failure at either point is caught.
        for (int i = 0; i < 40 && written; ++i) written = sink->write(second.data(), 44100);
        if (written) written = sink->finish();
        EXPECT_FALSE(written);
        EXPECT_EQ(sink->error().kind(), core::ErrorKind::NoSpace);
        EXPECT_EQ(sink->error().message(), "No space left on device");
    }
    // FFmpeg's codes in words: the system's errors keep the system's words.
    struct Code {
        int status;
        core::ErrorKind kind;
        const char* words;
    };
    for (const Code& c :
         {Code{AVERROR(ENOSPC), core::ErrorKind::NoSpace, "No space left on device"},
          Code{AVERROR(EACCES), core::ErrorKind::NotAllowed, "Permission denied"},
          Code{AVERROR_INVALIDDATA, core::ErrorKind::Unreadable,
               "The file cannot be read: it is damaged or not an audio file"}}) {
        EXPECT_EQ(ffmpegError(c.status).kind(), c.kind) << c.words;
        EXPECT_EQ(ffmpegError(c.status).message(), c.words);
    }

    // The transcode step hands the sink's reason on, after what could not be done.
    class FullSink : public AudioSink {
      public:
        // FullSink fails every write and finish and reports ENOSPC, so whatever failure
        // Transcode::run meets comes from the sink.
        bool write(const std::int16_t*, std::int64_t) override { return false; }
        bool finish() override { return false; }
        core::Error error() const override { return core::Error::fromErrno(ENOSPC); }
    };
    const fs::path input = env.tmp() / "in.wav";
    writeWav(input, countingFrames(5000, 1), 8000, 1);
    auto source = AudioSource::open(input, 0, 0);
    ASSERT_TRUE(source);
    Transcode::Options options;
    // resultName becomes the subject of the error text, giving "the copy cannot be written:"
    // followed by the sink's reason.
    options.resultName = "the copy";
    auto result = Transcode::run(
        *source, env.documents() / "out.wav",
        [](const fs::path&, std::string*) { return std::unique_ptr<AudioSink>(new FullSink()); },
        options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.errorKind(), core::ErrorKind::NoSpace);
    EXPECT_EQ(result.error(), "the copy cannot be written: No space left on device");
}

}  // namespace
}  // namespace sondrift::media

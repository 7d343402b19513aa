/*
 * Checks that media entry points refuse anything but a regular file at once, with a clear reason,
 * and that the microphone's file source is checked before any take. Each special file from
 * makeSpecialFiles goes to AudioDecoder::open, probeMedia and InputFile::openRegularFile under
 * answersWithoutBlocking. Regular, linked and missing files are then tried. Microphone::shared is
 * configured with "wav:" sources, and the last tests cover WAVE files with no usable sound and
 * sample rates outside 1000 to 768000 Hz.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/InputFile.h"
#include "platform/media/Microphone.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/SpecialFiles.h"

namespace sondrift::media {
namespace {
namespace fs = std::filesystem;
using testing::answersWithoutBlocking;
using testing::makeSpecialFiles;
using testing::sineFrames;
using testing::writeWav;

class InputFileTest : public ::testing::Test {
  protected:
    // The microphone is shared across the process. TearDown runs even after a failed ASSERT, so
    // each test leaves it on the silence source.
    void TearDown() override { Microphone::shared().configure("silence"); }
    core::TestEnvironment env;
};

TEST_F(InputFileTest, WhatIsNotARegularFileIsRefusedAtOnceWithAClearReason) {
    for (const auto& special : makeSpecialFiles(env.tmp())) {
        SCOPED_TRACE(special.kind);
        std::string error;
        bool opened = true;
        ASSERT_TRUE(answersWithoutBlocking<bool>(
            special.path,
            [&] { return AudioDecoder::open(special.path, 44100, 2, &error) != nullptr; },
            &opened));
        EXPECT_FALSE(opened);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

        MediaInfo info;
        bool probed = true;
        ASSERT_TRUE(answersWithoutBlocking<bool>(
            special.path, [&] { return probeMedia(special.path, info); }, &probed));
        EXPECT_FALSE(probed);

        // openRegularFile answers a descriptor, or -1 on refusal with the reason put in error.
        int fd = 0;
        ASSERT_TRUE(answersWithoutBlocking<int>(
            special.path, [&] { return InputFile::openRegularFile(special.path, &error); }, &fd));
        EXPECT_EQ(fd, -1);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    // A regular file passes, also through a symbolic link; a missing one tells why.
    const fs::path wave = env.tmp() / "tone.wav";
    writeWav(wave, sineFrames(440, 8000, 800, 1), 8000, 1);
    fs::create_symlink(wave, env.tmp() / "link.wav");
    // checkRegularFile answers nothing for a regular file, including one reached through a
    // symbolic link, and a reason text for a missing one.
    EXPECT_FALSE(InputFile::checkRegularFile(wave));
    EXPECT_FALSE(InputFile::checkRegularFile(env.tmp() / "link.wav"));
    EXPECT_TRUE(AudioDecoder::open(env.tmp() / "link.wav", 0, 0));
    auto missing = InputFile::checkRegularFile(env.tmp() / "none.wav");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file"), std::string::npos);
}

TEST_F(InputFileTest, TheMicrophoneFileIsCheckedBeforeAnyTake) {
    const auto specials = makeSpecialFiles(env.tmp());
    const fs::path fifo = specials[0].path;
    // configure accepts the path as given. The refusal only comes from checkSource, and again from
    // open.
    ASSERT_TRUE(Microphone::shared().configure("wav:" + fifo.string()));
    std::string error;
    bool usable = true;
    ASSERT_TRUE(answersWithoutBlocking<bool>(
        fifo, [&] { return Microphone::shared().checkSource(&error); }, &usable));
    EXPECT_FALSE(usable);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // A take on it fails at once as well, rather than blocking the main thread.
    bool opened = true;
    ASSERT_TRUE(answersWithoutBlocking<bool>(
        fifo, [&] { return Microphone::shared().open(&error) != nullptr; }, &opened));
    EXPECT_FALSE(opened);

    const fs::path wave = env.tmp() / "voice.wav";
    writeWav(wave, sineFrames(440, 44100, 4410, 1), 44100, 1);
    ASSERT_TRUE(Microphone::shared().configure("wav:" + wave.string()));
    EXPECT_TRUE(Microphone::shared().checkSource(&error)) << error;
    // A missing file is also accepted by configure but refused by checkSource. The silence source
    // needs no file and passes.
    ASSERT_TRUE(Microphone::shared().configure("wav:" + (env.tmp() / "none.wav").string()));
    EXPECT_FALSE(Microphone::shared().checkSource(&error));
    ASSERT_TRUE(Microphone::shared().configure("silence"));
    EXPECT_TRUE(Microphone::shared().checkSource());
}

// A microphone file is decoded a little at start: a WAVE file that opens but holds no sound a
// take could hear is refused then with its reason, not met as silent takes later.
TEST_F(InputFileTest, AMicrophoneFileWithoutSoundIsRefusedAtStart) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        const char* reason;
    };
    const Case cases[] = {
        {"255 channels",
         [](const fs::path& path) {
             // 255 channels of 441 frames each, every sample 1000: the header opens, but the
             // decoder cannot read it.
             writeWav(path, std::vector<std::int16_t>(255 * 441, 1000), 44100, 255);
         },
         "cannot be read ("},
        {"a header and no samples", [](const fs::path& path) { writeWav(path, {}, 44100, 1); },
         "it holds no sound"},
        {"samples of a format no decoder knows",
         [](const fs::path& path) {
             writeWav(path, sineFrames(440, 44100, 4410, 1), 44100, 1);
             // The file is reopened in place, so its length and samples stay as written and only
             // the two bytes at offset 20 differ from a readable file.
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(20);
             file.put('\x34').put('\x12');  // the format code
         },
         "cannot be read ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path wave = env.tmp() / "voice.wav";
        c.write(wave);
        ASSERT_TRUE(Microphone::shared().configure("wav:" + wave.string()));
        std::string error;
        EXPECT_FALSE(Microphone::shared().checkSource(&error));
        // rfind at position 0 checks that the message starts with the common prefix. The case's
        // own reason must appear further on.
        EXPECT_EQ(error.rfind("The microphone file cannot be read (", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    ASSERT_TRUE(Microphone::shared().configure("silence"));
}

TEST_F(InputFileTest, SampleRatesOutsideRealAudioAreRefusedAsUnreadable) {
    struct Case {
        int rate;
        bool readable;
    };
    // The cases sit at and just past both limits: 999 and 768001 are refused, while 1000 and
    // 768000 are accepted. INT_MAX is the extreme case.
    const Case cases[] = {{1, false},      {500, false},     {999, false},
                          {1000, true},    {8000, true},     {768000, true},
                          {768001, false}, {4000000, false}, {INT_MAX, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const fs::path wave = env.tmp() / ("rate" + std::to_string(c.rate) + ".wav");
        // The same 2000 samples are written every time, and only the rate in the header changes.
        writeWav(wave, sineFrames(100, 8000, 2000, 1), c.rate, 1);
        std::string error;
        auto decoder = AudioDecoder::open(wave, 44100, 1, &error);
        EXPECT_EQ(decoder != nullptr, c.readable) << error;
        if (!c.readable) {
            // A refusal names the rate. For 999, for example, the text holds "unsupported sample
            // rate 999 Hz".
            EXPECT_NE(error.find("unsupported sample rate " + std::to_string(c.rate) + " Hz"),
                      std::string::npos)
                << error;
        }
    }
}

}  // namespace
}  // namespace sondrift::media

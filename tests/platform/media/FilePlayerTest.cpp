/*
 * Drives FilePlayer on the shared OutputMixer with its null output, advancing time with
 * env.advance, and checks what the player reports through a FilePlayerDelegate. The Reports
 * delegate counts each callback and keeps the last position and the peak of the last played
 * buffer. The tests use it to check report rate, positions in the file's own frames, seeking and
 * clamping, the end of the file, a file that fails to open, and volume limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AudioFile.h"
#include "platform/media/FilePlayer.h"
#include "platform/media/OutputMixer.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::sineFrames;
using testing::writeWav;

// Counts what a file player reports.
struct Reports : FilePlayerDelegate {
    int buffers = 0;
    int positions = 0;
    int ends = 0;
    std::int64_t lastPosition = -1;
    int lastFrames = 0;
    float lastPeak = 0;
    // The buffer is planar, one float array per channel. The peak is the largest absolute sample
    // across all of them.
    void playedAudio(FilePlayer&, const float* const* buffer, int frames, int channels) override {
        ++buffers;
        lastFrames = frames;
        lastPeak = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i) lastPeak = std::max(lastPeak, std::fabs(buffer[c][i]));
    }
    // frame is the player's position in the file. A lastPosition of -1 means no report has arrived
    // yet.
    void updatedPosition(FilePlayer&, std::int64_t frame,
                         const std::shared_ptr<AudioFile>&) override {
        ++positions;
        lastPosition = frame;
    }
    void reachedEndOfFile(FilePlayer&) override { ++ends; }
};

class FilePlayerTest : public ::testing::Test {
  protected:
    // Each test configures the shared mixer with the null output and shuts it down afterward, so
    // no mixer state carries from one test to the next.
    void SetUp() override { OutputMixer::shared().configure("null"); }
    void TearDown() override { OutputMixer::shared().shutdown(); }

    // Writes a mono 1000 Hz sine at half level into the test's home folder and opens it. On
    // failure the test goes on with a null file.
    std::shared_ptr<AudioFile> tone(const std::string& name, int rate, double seconds) {
        const fs::path path = env.home() / name;
        writeWav(path, sineFrames(1000, rate, std::llround(seconds * rate), 1, 0.5), rate, 1);
        auto file = AudioFile::open(path);
        EXPECT_NE(file, nullptr);
        return file;
    }

    core::TestEnvironment env;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
};

TEST_F(FilePlayerTest, PositionsAreInTheFilesOwnFramesAndDoNotDrift) {
    // After three seconds of play, the position must be near 3 * rate, for example 66150 at 22050
    // Hz, within a tenth of a second's frames.
    for (int rate : {48000, 22050, 44100}) {
        SCOPED_TRACE(rate);
        auto file = tone("tone.wav", rate, 4.0);
        auto player = FilePlayer::make(reports);
        ASSERT_TRUE(player->setAudioFile(file));
        EXPECT_EQ(player->totalFrames(), 4 * rate);
        EXPECT_FLOAT_EQ(player->volume(), 1.0f);
        player->play();
        env.advance(3.0);
        // Three seconds of sound are three seconds of the file's frames, within a report.
        EXPECT_NEAR(static_cast<double>(reports->lastPosition), 3.0 * rate, rate / 10.0);
        EXPECT_NEAR(player->currentTime(), 3.0, 0.1);
        player->pause();
    }
}

TEST_F(FilePlayerTest, ReportsAboutFifteenTimesASecondWithTheLatestPlayedFrames) {
    auto player = FilePlayer::make(reports);
    ASSERT_TRUE(player->setAudioFile(tone("tone.wav", 44100, 5.0)));
    player->play();
    env.advance(2.0);
    // About fifteen reports a second over two seconds gives 30, and 28 to 31 allows for timing at
    // the edges. buffers may not exceed positions.
    EXPECT_GE(reports->positions, 28);
    EXPECT_LE(reports->positions, 31);
    EXPECT_LE(reports->buffers, reports->positions);
    EXPECT_GE(reports->buffers, 28);
    // Each played buffer holds kReportFrames frames and carries the tone's 0.5 peak.
    EXPECT_EQ(reports->lastFrames, FilePlayer::kReportFrames);
    EXPECT_NEAR(reports->lastPeak, 0.5, 0.02);

    // Paused, nothing more is reported.
    player->pause();
    const int before = reports->positions;
    env.advance(1.0);
    EXPECT_EQ(reports->positions, before);
}

TEST_F(FilePlayerTest, SeeksToAFrameOfTheFile) {
    auto file = tone("tone.wav", 48000, 4.0);
    auto player = FilePlayer::make(reports);
    ASSERT_TRUE(player->setAudioFile(file));
    // At 48000 Hz, frame 96000 is two seconds in. One more second of play should bring the
    // position near 144000, within 4800 frames (a tenth of a second).
    player->seekToFrame(96000);
    EXPECT_EQ(player->frameIndex(), 96000);
    player->play();
    env.advance(1.0);
    EXPECT_NEAR(static_cast<double>(player->frameIndex()), 144000, 4800);
    // Outside the file: clamped.
    player->seekToFrame(-5);
    EXPECT_EQ(player->frameIndex(), 0);
    // Seeking past the end clamps to totalFrames, which is 4 * 48000 = 192000 here.
    player->seekToFrame(10'000'000);
    EXPECT_EQ(player->frameIndex(), file->totalFrames());
}

TEST_F(FilePlayerTest, AtTheEndItPausesRewindsAndReportsOnce) {
    auto player = FilePlayer::make(reports);
    ASSERT_TRUE(player->setAudioFile(tone("short.wav", 48000, 1.0)));
    player->play();
    // A one-second file played for two seconds reaches its end once. The player pauses, rewinds to
    // frame 0, and does not report the end again while stopped.
    env.advance(2.0);
    EXPECT_EQ(reports->ends, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->frameIndex(), 0);
    env.advance(1.0);
    EXPECT_EQ(reports->ends, 1);
    // It plays again from the start.
    player->play();
    env.advance(0.5);
    EXPECT_NEAR(player->currentTime(), 0.5, 0.1);
}

TEST_F(FilePlayerTest, AFileThatCannotOpenLeavesNoFileToResume) {
    auto player = FilePlayer::make(reports);
    ASSERT_TRUE(player->setAudioFile(tone("tone.wav", 44100, 3.0)));
    player->play();
    env.advance(0.5);
    // The second AudioFile opens while the file still exists, and the file is removed only
    // afterward. The failure therefore comes from setAudioFile, not from AudioFile::open.
    auto gone = AudioFile::open(env.home() / "tone.wav");
    ASSERT_NE(gone, nullptr);
    fs::remove(env.home() / "tone.wav");
    std::string error;
    EXPECT_FALSE(player->setAudioFile(gone, &error));
    EXPECT_FALSE(error.empty());
    // The failed switch also drops the file that was playing, so play has nothing to start and
    // duration is zero.
    EXPECT_EQ(player->audioFile(), nullptr);
    player->play();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->duration(), 0);
}

TEST_F(FilePlayerTest, VolumeStaysWithinRangeAndAcrossFiles) {
    auto player = FilePlayer::make(reports);
    // Volume above 1 is clamped to 1, and NaN becomes 0.
    player->setVolume(2.0f);
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    player->setVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(player->volume(), 0.0f);
    player->setVolume(0.25f);
    ASSERT_TRUE(player->setAudioFile(tone("tone.wav", 44100, 2.0)));
    player->play();
    env.advance(0.5);
    // The played frames are reported before the volume.
    EXPECT_NEAR(reports->lastPeak, 0.5, 0.02);
    // The volume set before any file was loaded is kept after setAudioFile.
    EXPECT_FLOAT_EQ(player->volume(), 0.25f);
}

}  // namespace
}  // namespace sondrift::media

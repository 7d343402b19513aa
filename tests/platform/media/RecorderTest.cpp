/*
 * Tests the audio recorder end to end on the test environment's manual clock. The fixture points
 * the shared microphone at a generated WAV file of sine tones, or at "silence", and makes a
 * recorder that writes into the caches folder. Each test drives the recorder by advancing the
 * clock and running pending work until idle, then reads the take back to check its length, format,
 * frequency and level. Finish reports arrive through onFinish or a delegate and are checked for
 * count and success. TearDown resets the shared microphone so no test's source leaks into the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/Microphone.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::measureFrequency;
using testing::readWav;
using testing::rmsLevel;
using testing::sineFrames;
using testing::writeWav;

// Sample rate of both the generated microphone files and the takes, so frame counts are seconds
// times this: 3 s gives 132300 frames.
constexpr int kRate = 44100;

class RecorderTest : public ::testing::Test {
  protected:
    // The microphone is a process-wide singleton, so without this reset a later test would hear
    // the previous test's file.
    void TearDown() override { Microphone::shared().configure("silence"); }

    // The microphone hears the file: a tone per second, 300 Hz, then 600 Hz, then 900 Hz …
    void microphoneHears(int seconds, double amplitude = 0.5) {
        std::vector<std::int16_t> all;
        // Second i holds a tone of 300·i Hz, kRate frames long; with 4 seconds that is 300, 600,
        // 900 and 1200 Hz, so each second of a take shows which second of the source it came from.
        for (int i = 1; i <= seconds; ++i) {
            auto part = sineFrames(300.0 * i, kRate, kRate, 1, amplitude);
            all.insert(all.end(), part.begin(), part.end());
        }
        // Both helpers write the same file name, so each call replaces the microphone's previous
        // source.
        const fs::path file = env_.tmp() / "microphone.wav";
        writeWav(file, all, kRate, 1);
        ASSERT_TRUE(Microphone::shared().configure("wav:" + file.string()));
    }

    void microphoneHearsTone(double frequency, double seconds, double amplitude = 0.5) {
        const fs::path file = env_.tmp() / "microphone.wav";
        // llround turns seconds into a whole frame count: 2.0 s at 44100 gives 88200 frames.
        writeWav(file, sineFrames(frequency, kRate, std::llround(seconds * kRate), 1, amplitude),
                 kRate, 1);
        ASSERT_TRUE(Microphone::shared().configure("wav:" + file.string()));
    }

    std::shared_ptr<AudioRecorder> recorder(const std::string& name = "take.wav") {
        std::string error;
        auto made = AudioRecorder::initWithPath(env_.caches() / name, {}, &error);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on failure this returns null and callers must check it themselves.
        EXPECT_TRUE(made) << error;
        return made;
    }

    core::TestEnvironment env_;
};

TEST_F(RecorderTest, ATakeWithADurationStopsByItselfAfterExactlyThatManyFrames) {
    microphoneHearsTone(440, 3.0);
    auto take = recorder();
    ASSERT_TRUE(take);
    int reports = 0;
    bool success = false;
    take->onFinish = [&](bool ok) {
        ++reports;
        success = ok;
    };
    ASSERT_TRUE(take->recordForDuration(3.0));
    EXPECT_TRUE(take->isRecording());
    // 2.99 s is 131859 frames, short of 132300, so the take must still run; the final 0.01 s
    // reaches exactly 3 s and the report comes within that advance.
    env_.advance(2.99);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(take->isRecording());
    env_.advance(0.01);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(success);
    EXPECT_FALSE(take->isRecording());
    EXPECT_EQ(take->framesWritten(), 132300);
    // A further second after the end must add no frames and no second report.
    env_.advance(1.0);
    EXPECT_EQ(take->framesWritten(), 132300);
    EXPECT_EQ(reports, 1);

    auto wav = readWav(env_.caches() / "take.wav");
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, kRate);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.frames(), 132300);
    EXPECT_NEAR(measureFrequency(wav.samples.data(), wav.samples.size(), kRate), 440, 0.5);
    // Exact equality holds because the take stores the microphone file's samples unchanged.
    EXPECT_EQ(wav.samples, sineFrames(440, kRate, 132300, 1, 0.5));
    // What reads the takes elsewhere reads it too.
    auto decoder = AudioDecoder::open(env_.caches() / "take.wav", 0, 0);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sourceLengthFrames(), 132300);
}

TEST_F(RecorderTest, MetersFollowTheLevelOfWhatIsHeard) {
    struct Case {
        const char* name;
        double amplitude;  // 0: the "silence" microphone
        float average;
        float peak;
    };
    // Expected dB for a sine: peak is 20·log10(amplitude), so 0.5 gives -6.02 and 0.01 gives -40;
    // the average is 3.01 dB lower (RMS is peak/√2). Silence is expected at the -160 floor.
    const Case cases[] = {
        {"half scale", 0.5, -9.03f, -6.02f},
        {"quiet", 0.01, -43.01f, -40.0f},
        {"silence", 0, -160.0f, -160.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.amplitude > 0) {
            microphoneHearsTone(440, 2.0, c.amplitude);
        } else {
            ASSERT_TRUE(Microphone::shared().configure("silence"));
        }
        auto take = recorder();
        ASSERT_TRUE(take);
        take->setMeteringEnabled(true);
        ASSERT_TRUE(take->record());
        for (int tick = 0; tick < 5; ++tick) {
            env_.advance(0.1);
            take->updateMeters();
            EXPECT_NEAR(take->averagePowerForChannel(0), c.average, 0.1);
            EXPECT_NEAR(take->peakPowerForChannel(0), c.peak, 0.1);
        }
        // The take view counts anything below -45 dB as silence.
        if (c.amplitude == 0) {
            EXPECT_LT(take->averagePowerForChannel(0), -45.0f);
        }
        take->stop();
        // Lets the deferred stop work finish before the next case opens a new recorder on the same
        // file.
        env_.runUntilIdle();
    }
}

TEST_F(RecorderTest, AFileShorterThanTheTakeIsFollowedBySilence) {
    microphoneHearsTone(440, 1.0);
    auto take = recorder();
    ASSERT_TRUE(take->recordForDuration(2.0));
    env_.advance(2.0);
    auto wav = readWav(env_.caches() / "take.wav");
    ASSERT_EQ(wav.frames(), 2 * kRate);
    // The first second is the 440 Hz tone at amplitude 0.5, with an RMS of about 0.354·32767 ≈
    // 11585; the second second must be pure zeros.
    EXPECT_GT(rmsLevel(wav.samples.data(), kRate), 10000);
    EXPECT_EQ(rmsLevel(wav.samples.data() + kRate, kRate), 0);
}

TEST_F(RecorderTest, PauseLeavesOutWhatIsHeardMeanwhileAndResumeGoesOn) {
    microphoneHears(4);
    auto take = recorder();
    bool reported = false, success = false;
    take->onFinish = [&](bool ok) {
        reported = true;
        success = ok;
    };
    ASSERT_TRUE(take->record());
    // Recorded: second one (300 Hz). Paused: second two (600 Hz). Resumed: second three (900 Hz).
    // The file must therefore go straight from 300 to 900 Hz.
    env_.advance(1.0);
    take->pause();
    EXPECT_TRUE(take->isPaused());
    EXPECT_FALSE(take->isRecording());
    EXPECT_EQ(take->framesWritten(), kRate);
    env_.advance(1.0);  // the microphone plays its second second: not recorded
    EXPECT_EQ(take->framesWritten(), kRate);
    ASSERT_TRUE(take->resume());
    EXPECT_TRUE(take->isRecording());
    env_.advance(1.0);
    take->stop();
    // stop never calls onFinish from inside itself; the report runs only when pending work is run.
    EXPECT_FALSE(reported);  // never inline
    env_.runUntilIdle();
    EXPECT_TRUE(reported);
    EXPECT_TRUE(success);
    EXPECT_EQ(take->framesWritten(), 2 * kRate);
    // currentTime counts recorded frames, not elapsed clock time: 88200 / 44100 = 2.0, although 3
    // s passed.
    EXPECT_DOUBLE_EQ(take->currentTime(), 2.0);

    auto wav = readWav(env_.caches() / "take.wav");
    ASSERT_EQ(wav.frames(), 2 * kRate);
    EXPECT_NEAR(measureFrequency(wav.samples.data(), kRate, kRate), 300, 1);
    EXPECT_NEAR(measureFrequency(wav.samples.data() + kRate, kRate, kRate), 900, 1);
    // A stopped take stays stopped.
    take->stop();
    env_.runUntilIdle();
    EXPECT_EQ(take->framesWritten(), 2 * kRate);
}

TEST_F(RecorderTest, StopEndsATakeWithADurationEarlyAndANewTakeReplacesTheFile) {
    struct Delegate : AudioRecorderDelegate {
        std::vector<bool> reports;
        void audioRecorderDidFinishRecording(AudioRecorder&, bool ok) override {
            reports.push_back(ok);
        }
    };
    auto delegate = std::make_shared<Delegate>();
    microphoneHearsTone(440, 10.0);
    auto take = recorder();
    take->setDelegate(delegate);
    ASSERT_TRUE(take->recordForDuration(6.0));
    EXPECT_FALSE(take->recordForDuration(6.0));  // one take at a time
    env_.advance(3.0);
    take->stop();
    env_.runUntilIdle();
    ASSERT_EQ(delegate->reports, std::vector<bool>{true});
    EXPECT_EQ(take->framesWritten(), 3 * kRate);
    // Advancing past the original 6 s end gives no second report, so stop also cancels the
    // duration's end.
    env_.advance(5.0);
    EXPECT_EQ(delegate->reports.size(), 1u);

    auto second = recorder();
    ASSERT_TRUE(second->record());
    env_.advance(0.5);
    second->stop();
    env_.runUntilIdle();
    // The second recorder on the same name truncates the file to its own 22050 frames.
    EXPECT_EQ(readWav(env_.caches() / "take.wav").frames(), kRate / 2);
}

TEST_F(RecorderTest, WithoutAMicrophoneATakeFailsWithAClearReason) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    std::string saved = before ? before : "";
    // An unknown SDL driver leaves the "sdl" microphone with no device. configure still succeeds;
    // the failure shows only when the take prepares.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_TRUE(Microphone::shared().configure("sdl"));
    auto take = recorder();
    ASSERT_TRUE(take);
    EXPECT_FALSE(take->prepareToRecord());
    EXPECT_NE(take->lastError().find("No microphone is available"), std::string::npos);
    EXPECT_FALSE(take->record());
    EXPECT_FALSE(take->isRecording());
    // Restores the variable as it was found, unsetting it if it was absent, so later tests see the
    // real driver choice.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");

    // The same recorder can try again after the source changes; a "wav:" source whose file is
    // missing fails at record with its own reason.
    ASSERT_TRUE(Microphone::shared().configure("wav:" + (env_.tmp() / "missing.wav").string()));
    EXPECT_FALSE(take->record());
    EXPECT_NE(take->lastError().find("cannot be read"), std::string::npos);
    env_.runUntilIdle();
}

TEST_F(RecorderTest, RefusesWhatItCannotMake) {
    std::string error;
    AudioRecorderSettings stereo;
    stereo.numberOfChannels = 2;
    // Only one channel at kRate is accepted: stereo and 22050 Hz are refused when the recorder is
    // made, and "usb" is not a microphone kind configure accepts.
    EXPECT_FALSE(AudioRecorder::initWithPath(env_.caches() / "x.wav", stereo, &error));
    EXPECT_FALSE(error.empty());
    AudioRecorderSettings rate;
    rate.sampleRate = 22050;
    EXPECT_FALSE(AudioRecorder::initWithPath(env_.caches() / "x.wav", rate));
    EXPECT_FALSE(Microphone::shared().configure("usb", &error));

    ASSERT_TRUE(Microphone::shared().configure("silence"));
    // Making a recorder in a missing folder succeeds; the failure comes at record, with the
    // system's reason in parentheses.
    auto nowhere = AudioRecorder::initWithPath(env_.tmp() / "no-such-folder" / "take.wav");
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->record());
    // The reason says what failed and why, and names no working file.
    EXPECT_EQ(nowhere->lastError(), "The recording cannot be written (No such file or directory)");
    auto take = recorder();
    // A zero duration is refused.
    EXPECT_FALSE(take->recordForDuration(0));
    bool reported = false;
    take->onFinish = [&](bool) { reported = true; };
    // stop with nothing recording produces no report, even once pending work has run.
    take->stop();  // nothing running: no report
    env_.runUntilIdle();
    EXPECT_FALSE(reported);
    // A take's file URL works like its path.
    auto byUrl = AudioRecorder::initWithURL("file://" + (env_.caches() / "url.wav").string());
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(byUrl->path(), env_.caches() / "url.wav");
}

TEST_F(RecorderTest, AFullDiskEndsTheTakeWithTheReasonAndNoFileName) {
    // Every write to /dev/full fails as on a full disk.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    microphoneHearsTone(440, 3.0);
    auto take = AudioRecorder::initWithPath("/dev/full");
    ASSERT_TRUE(take);
    int reports = 0;
    bool success = true;
    take->onFinish = [&](bool ok) {
        ++reports;
        success = ok;
    };
    ASSERT_TRUE(take->recordForDuration(3.0));
    env_.advance(3.0);
    // The write failure ends the take within its 3 s with exactly one report, success false, and
    // errno's text as the reason.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(success);
    EXPECT_EQ(take->lastError(), "The recording cannot be written (No space left on device)");
}

TEST_F(RecorderTest, DeleteRecordingRemovesAStoppedTake) {
    ASSERT_TRUE(Microphone::shared().configure("silence"));
    auto take = recorder();
    ASSERT_TRUE(take->record());
    env_.advance(0.2);
    // Deleting is refused while the take runs; after stop and idle the file exists and
    // deleteRecording removes it.
    EXPECT_FALSE(take->deleteRecording());  // still running
    take->stop();
    env_.runUntilIdle();
    EXPECT_TRUE(fs::exists(env_.caches() / "take.wav"));
    EXPECT_TRUE(take->deleteRecording());
    EXPECT_FALSE(fs::exists(env_.caches() / "take.wav"));
}

}  // namespace
}  // namespace sondrift::media

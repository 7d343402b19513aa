/*
 * Tests AudioPlayer, OutputMixer, AssetDuration and MediaURL by playing generated WAV files into a
 * speaker that writes a WAV file, then reading that file back and measuring what was heard. SetUp
 * points the shared mixer at a file speaker in the test's temp folder, and TearDown shuts it down.
 * The tests call shutdown() before readWav, so the speaker file is read only after output has
 * stopped. Time moves only through env_.advance(), so positions and frame counts are exact. The
 * speaker writes 44100 Hz stereo with each mono source on both channels. The last test instead
 * uses a steady clock and SDL's dummy driver to run the real-time threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/core/EventLoop.h"
#include "tests/support/TestEnvironment.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MediaURL.h"
#include "platform/media/OutputMixer.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::measureFrequency;
using testing::readWav;
using testing::rmsLevel;
using testing::sineFrames;
using testing::writeWav;

// The speaker's rate and the rate of most generated files, so one second is 44100 frames on both
// sides.
constexpr int kRate = 44100;

// The amplitude of one frequency in a signal, as a fraction of full scale.
double amplitudeAt(const std::vector<std::int16_t>& mono, double frequency) {
    // Measured over every sample of the mono buffer and scaled by 1/32768, so full scale is 1.0.
    return testing::toneLevel(mono, 1, 0, frequency, 0, mono.size(), 1.0 / 32768, kRate);
}

// The left channel of frames [from, to) of interleaved stereo samples.
std::vector<std::int16_t> left(const std::vector<std::int16_t>& stereo, std::int64_t from,
                               std::int64_t to) {
    // Channel 0 of two interleaved channels; both channels carry the same signal in these tests.
    return testing::channelFrames(stereo, 2, 0, from, to);
}

// Seconds of a tone per step: 300 Hz, then 600 Hz, then 900 Hz …, so a position in the file
// can be told from the frequency heard.
std::vector<std::int16_t> steps(int count, int channels = 1) {
    std::vector<std::int16_t> all;
    for (int i = 1; i <= count; ++i) {
        // Each step is kRate frames, one second, at amplitude 0.5. steps(4) lasts 4 s with 300,
        // 600, 900 and 1200 Hz, so second n of the file sounds at 300·(n+1) Hz.
        auto part = sineFrames(300.0 * i, kRate, kRate, channels, 0.5);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        speaker_ = env_.tmp() / "speaker.wav";
        std::string error;
        // The "wav:" prefix picks the file speaker; if it cannot be set up, every test of the
        // fixture stops here.
        ASSERT_TRUE(OutputMixer::shared().configure("wav:" + speaker_.string(), &error)) << error;
    }
    void TearDown() override { OutputMixer::shared().shutdown(); }

    fs::path tone(const std::string& name, double frequency, double seconds, double amplitude = 0.5,
                  int channels = 1) {
        auto path = env_.tmp() / name;
        // The frame count is llround(seconds·kRate); for example 0.5 s gives 22050 frames.
        writeWav(path,
                 sineFrames(frequency, kRate, std::llround(seconds * kRate), channels, amplitude),
                 kRate, channels);
        return path;
    }

    std::shared_ptr<AudioPlayer> player(const fs::path& path) {
        std::string error;
        auto made = AudioPlayer::initWithContentsOfPath(path, &error);
        // Uses EXPECT rather than ASSERT so it can return the null player, which each caller then
        // asserts on.
        EXPECT_TRUE(made) << error;
        return made;
    }

    core::TestEnvironment env_;
    fs::path speaker_;
};

TEST_F(PlayerTest, WavSpeakerWritesThePlayedToneAtItsFrequencyAndLevel) {
    auto path = tone("tone.wav", 440, 1.0);
    auto source = sineFrames(440, kRate, kRate, 1, 0.5);
    auto p = player(path);
    ASSERT_TRUE(p);
    // 44100 frames at 44100 Hz is exactly 1.0 s.
    EXPECT_DOUBLE_EQ(p->duration(), 1.0);
    int finishes = 0;
    bool finishedWell = false;
    p->onFinish = [&](bool ok) {
        ++finishes;
        finishedWell = ok;
    };
    ASSERT_TRUE(p->play());
    EXPECT_TRUE(p->isPlaying());
    // 1.5 s covers the 1 s tone plus 0.5 s of silence; onFinish must fire exactly once, with true.
    env_.advance(1.5);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(finishedWell);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0);  // the end rewinds
    OutputMixer::shared().shutdown();

    auto heard = readWav(speaker_);
    ASSERT_TRUE(heard.valid);
    EXPECT_EQ(heard.channels, 2);
    EXPECT_EQ(heard.sampleRate, kRate);
    // The speaker writes for the whole time advanced, playing or not: 1.5·44100 = 66150 frames.
    EXPECT_EQ(heard.frames(), std::llround(1.5 * kRate));
    // The tone starts with the first frame after play and ends exactly with the file.
    int mismatches = 0;
    for (std::int64_t i = 0; i < kRate; ++i) {
        const auto l = heard.samples[static_cast<std::size_t>(i * 2)];
        const auto r = heard.samples[static_cast<std::size_t>(i * 2 + 1)];
        // Each left sample may differ from the source by one step, and the right sample must equal
        // the left.
        if (std::abs(l - source[static_cast<std::size_t>(i)]) > 1 || l != r) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    auto sound = left(heard.samples, 0, kRate);
    EXPECT_NEAR(measureFrequency(sound.data(), sound.size(), kRate), 440, 1);
    // A sine at amplitude 0.5 has RMS 0.5·32767/√2 ≈ 11585.
    EXPECT_NEAR(rmsLevel(sound.data(), sound.size()), 0.5 * 32767 / std::sqrt(2.0), 50);
    auto after = left(heard.samples, kRate, heard.frames());
    // Exactly zero after the file's end, so nothing is played past the last frame.
    EXPECT_EQ(rmsLevel(after.data(), after.size()), 0);
}

TEST_F(PlayerTest, TwoPlayersSoundAtOnce) {
    auto a = player(tone("a.wav", 440, 1.0, 0.3));
    auto b = player(tone("b.wav", 1000, 1.0, 0.3));
    ASSERT_TRUE(a && b);
    a->play();
    b->play();
    // Both players started at the same clock instant, so the whole first second holds both tones.
    env_.advance(1.0);
    OutputMixer::shared().shutdown();
    auto heard = readWav(speaker_);
    ASSERT_TRUE(heard.valid);
    auto mixed = left(heard.samples, 0, kRate);
    EXPECT_NEAR(amplitudeAt(mixed, 440), 0.3, 0.01);
    EXPECT_NEAR(amplitudeAt(mixed, 1000), 0.3, 0.01);
    // 700 Hz lies between the two tones and is in neither source, so a low level there shows the
    // mix adds no other tone.
    EXPECT_LT(amplitudeAt(mixed, 700), 0.01);
    // The mix is the sum of the two.
    auto sa = sineFrames(440, kRate, kRate, 1, 0.3), sb = sineFrames(1000, kRate, kRate, 1, 0.3);
    int off = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i)
        if (std::abs(mixed[i] - (sa[i] + sb[i])) > 2) ++off;
    EXPECT_EQ(off, 0);
}

// Timeline: the file plays 0–1 s, a pause lasts 1–2 s, and resuming plays file time 1–1.5 s. A
// seek to 3.25 then plays file time 3.25–3.75 s in speaker time 2.5–3 s, which is the fourth step
// at 1200 Hz.
TEST_F(PlayerTest, CurrentTimeMovesWithTheClockPausesAndSeeks) {
    writeWav(env_.tmp() / "steps.wav", steps(4), kRate, 1);
    auto p = player(env_.tmp() / "steps.wav");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->duration(), 4.0);
    // prepareToPlay does not move the position.
    EXPECT_TRUE(p->prepareToPlay());
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0);
    p->play();
    env_.advance(1.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.0);
    p->pause();
    EXPECT_FALSE(p->isPlaying());
    env_.advance(1.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.0);
    p->play();
    env_.advance(0.5);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.5);
    p->setCurrentTime(3.25);
    // setCurrentTime takes effect on currentTime at once, without waiting for the next rendered
    // frames.
    EXPECT_DOUBLE_EQ(p->currentTime(), 3.25);  // at once, before anything was heard
    env_.advance(0.5);
    EXPECT_DOUBLE_EQ(p->currentTime(), 3.75);
    p->setCurrentTime(99);  // clamped to the end
    EXPECT_DOUBLE_EQ(p->currentTime(), 4.0);
    p->stop();
    OutputMixer::shared().shutdown();

    auto heard = readWav(speaker_);
    ASSERT_TRUE(heard.valid);
    auto first = left(heard.samples, 0, kRate);                    // file 0 … 1 s
    auto paused = left(heard.samples, kRate, 2 * kRate);           // nothing
    auto resumed = left(heard.samples, 2 * kRate, 5 * kRate / 2);  // file 1 … 1.5 s
    auto seeked = left(heard.samples, 5 * kRate / 2, 3 * kRate);   // file 3.25 … 3.75 s
    EXPECT_NEAR(measureFrequency(first.data(), first.size(), kRate), 300, 1);
    EXPECT_EQ(rmsLevel(paused.data(), paused.size()), 0);
    EXPECT_NEAR(measureFrequency(resumed.data(), resumed.size(), kRate), 600, 1);
    // The tolerance is wider here: only half a second is measured, and the tone is higher.
    EXPECT_NEAR(measureFrequency(seeked.data(), seeked.size(), kRate), 1200, 2);
}

// 1.5 s plays, then stop() rewinds and 0.5 s passes in silence. Playing again therefore puts
// speaker time 2–2.5 s at the file's first step, 300 Hz. stop() never calls onFinish.
TEST_F(PlayerTest, StopRewindsWithoutAReportAndPlayStartsAgainFromTheBeginning) {
    writeWav(env_.tmp() / "steps.wav", steps(3), kRate, 1);
    auto p = player(env_.tmp() / "steps.wav");
    ASSERT_TRUE(p);
    int finishes = 0;
    p->onFinish = [&](bool) { ++finishes; };
    p->play();
    env_.advance(1.5);
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0);
    env_.advance(0.5);
    p->play();
    env_.advance(0.5);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.5);
    EXPECT_EQ(finishes, 0);
    OutputMixer::shared().shutdown();
    auto heard = readWav(speaker_);
    auto again = left(heard.samples, 2 * kRate, 5 * kRate / 2);
    EXPECT_NEAR(measureFrequency(again.data(), again.size(), kRate), 300, 1);
}

TEST_F(PlayerTest, LoopsVolumeAndTheDelegateReportOnTheMainQueue) {
    struct Delegate : AudioPlayerDelegate {
        int finished = 0;
        bool ok = false;
        void audioPlayerDidFinishPlaying(AudioPlayer&, bool successfully) override {
            ++finished;
            ok = successfully;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto p = player(tone("short.wav", 440, 0.5, 0.8));
    ASSERT_TRUE(p);
    p->setDelegate(delegate);
    // numberOfLoops 2 means three passes of the 0.5 s file, 1.5 s in all. At 1.49 s the player is
    // in the third pass at 0.49 s. 0.02 s more ends it with one delegate call.
    p->setNumberOfLoops(2);
    p->setVolume(0.25f);
    EXPECT_FLOAT_EQ(p->volume(), 0.25f);
    // Volume is clamped to 1.0.
    p->setVolume(3.0f);
    EXPECT_FLOAT_EQ(p->volume(), 1.0f);
    p->setVolume(0.25f);
    p->play();
    env_.advance(1.49);
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 0.49, 0.011);  // the third pass
    env_.advance(0.02);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->ok);
    // A finished player plays again from its start, and reports again.
    p->setNumberOfLoops(0);
    p->play();
    env_.advance(0.6);
    EXPECT_EQ(delegate->finished, 2);
    OutputMixer::shared().shutdown();
    auto heard = readWav(speaker_);
    auto sound = left(heard.samples, 0, 3 * kRate / 2);
    // The level heard is the file's 0.8 times the volume 0.25, that is 0.2, so the RMS is about
    // 0.2·32767/√2 ≈ 4634.
    EXPECT_NEAR(rmsLevel(sound.data(), sound.size()), 0.2 * 32767 / std::sqrt(2.0), 40);
    EXPECT_NEAR(measureFrequency(sound.data(), sound.size(), kRate), 440, 1);
}

TEST_F(PlayerTest, ADestroyedPlayerGoesQuietAndItsReportIsDropped) {
    auto p = player(tone("tone.wav", 440, 0.2));
    ASSERT_TRUE(p);
    bool reported = false;
    p->onFinish = [&](bool) { reported = true; };
    p->play();
    env_.advance(0.1);
    // Releasing the last reference ends playback halfway through the 0.2 s tone, and the pending
    // finish must not be reported.
    p.reset();
    env_.advance(0.5);
    EXPECT_FALSE(reported);
    OutputMixer::shared().shutdown();
    auto heard = readWav(speaker_);
    // kRate/10 frames is the 0.1 s already heard; everything after it must be silent.
    auto later = left(heard.samples, kRate / 10, heard.frames());
    EXPECT_EQ(rmsLevel(later.data(), later.size()), 0);
}

TEST_F(PlayerTest, PlaysCompressedFilesAndFileUrls) {
    auto path = env_.tmp() / "a song.wav";
    // 22050 Hz stereo played into the 44100 Hz speaker. The pitch must stay 523.25 Hz, so the rate
    // is converted rather than the samples copied one to one.
    writeWav(path, sineFrames(523.25, 22050, 22050 * 2, 2, 0.5), 22050, 2);
    std::string error;
    auto p = AudioPlayer::initWithContentsOfURL(MediaURL::fileURLWithPath(path), &error);
    ASSERT_TRUE(p) << error;
    // The player reports the file's own rate and channel count, not the speaker's.
    EXPECT_EQ(p->sampleRate(), 22050);
    EXPECT_EQ(p->numberOfChannels(), 2);
    // 44100 frames at 22050 Hz is 2.0 s.
    EXPECT_DOUBLE_EQ(p->duration(), 2.0);
    p->play();
    env_.advance(1.0);
    OutputMixer::shared().shutdown();
    auto heard = readWav(speaker_);
    auto sound = left(heard.samples, 0, kRate);
    EXPECT_NEAR(measureFrequency(sound.data(), sound.size(), kRate), 523.25, 1);
}

// A text file, an http URL and a missing path each give no player. The text file case must also
// fill the error text.
TEST_F(PlayerTest, FilesWithoutSoundMakeNoPlayer) {
    std::ofstream(env_.tmp() / "notes.txt") << "no sound here";
    std::string error;
    EXPECT_FALSE(AudioPlayer::initWithContentsOfPath(env_.tmp() / "notes.txt", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL("http://example.com/a.mp3", &error));
    EXPECT_FALSE(AudioPlayer::initWithContentsOfPath(env_.tmp() / "missing.wav", &error));
}

TEST(AssetDurationTest, AnswersTheSoundsLengthOrZero) {
    core::TestEnvironment env;
    // 1318590 / 44100 is exactly 29.9 s. b c.wav is 240000 frames at 8000 Hz, 30 s. Unreadable,
    // missing and non-file inputs all give 0.
    writeWav(env.tmp() / "a.wav", sineFrames(440, kRate, 1318590), kRate, 1);  // 29.9 s
    writeWav(env.tmp() / "b c.wav", sineFrames(440, 8000, 8000 * 30), 8000, 1);
    std::ofstream(env.tmp() / "junk.wav") << "RIFF nonsense";
    EXPECT_DOUBLE_EQ(AssetDuration::seconds(env.tmp() / "a.wav"), 29.9);
    EXPECT_DOUBLE_EQ(AssetDuration::secondsOfURL(MediaURL::fileURLWithPath(env.tmp() / "b c.wav")),
                     30.0);
    EXPECT_EQ(AssetDuration::seconds(env.tmp() / "junk.wav"), 0);
    EXPECT_EQ(AssetDuration::seconds(env.tmp() / "missing.wav"), 0);
    EXPECT_EQ(AssetDuration::secondsOfURL("ipod-library://item/item.mp3?id=77"), 0);
}

// Plain paths, relative ones included, pass through. File URLs are percent-decoded, and an empty
// host or localhost is accepted. Another host, another scheme, a bad escape, an encoded NUL and an
// empty string give nullopt.
TEST(MediaURLTest, NamesFilesByPathOrFileUrl) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"/tmp/a.wav", "/tmp/a.wav"},
        {"relative/a.wav", "relative/a.wav"},
        {"file:///tmp/a%20b.wav", "/tmp/a b.wav"},
        {"file://localhost/tmp/x.mp3", "/tmp/x.mp3"},
        {"file:///tmp/bad%zz", std::nullopt},
        {"file:///tmp/nul%00.wav", std::nullopt},
        {"file://host/tmp/x.mp3", std::nullopt},
        {"http://example.com/a.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto path = MediaURL::pathFromURL(c.url);
        EXPECT_EQ(path.has_value(), c.path.has_value());
        if (path && c.path) {
            EXPECT_EQ(path->string(), *c.path);
        }
    }
    // A space becomes %20 and # becomes %23. Non-ASCII letters and a literal % survive the round
    // trip.
    EXPECT_EQ(MediaURL::fileURLWithPath("/tmp/a b#1.wav"), "file:///tmp/a%20b%231.wav");
    EXPECT_EQ(MediaURL::pathFromURL(MediaURL::fileURLWithPath("/tmp/ä ö%.wav"))->string(),
              "/tmp/ä ö%.wav");
}

// A failed configure keeps the previous speaker: an unknown name and a wav file in a missing
// folder both leave null in place.
TEST(OutputMixerTest, ChoosesTheSpeakerByName) {
    core::TestEnvironment env;
    auto& mixer = OutputMixer::shared();
    std::string error;
    EXPECT_TRUE(mixer.configure("null", &error));
    EXPECT_EQ(mixer.backendName(), "null");
    EXPECT_FALSE(mixer.isRealtime());
    env.advance(1.0);
    // The null speaker is paced by the clock, so advancing 1 s renders 44100 frames.
    EXPECT_EQ(mixer.framesRendered(), kRate);

    EXPECT_FALSE(mixer.configure("loud", &error));
    EXPECT_NE(error.find("unknown speaker"), std::string::npos);
    EXPECT_EQ(mixer.backendName(), "null");

    EXPECT_FALSE(
        mixer.configure("wav:" + (env.tmp() / "no-such-folder" / "x.wav").string(), &error));
    EXPECT_EQ(mixer.backendName(), "null");

    // No sound device: the application still starts, with the sound discarded.
    const char* before = std::getenv("SDL_AUDIODRIVER");
    std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // An SDL driver that cannot start still counts as success, falling back to the null speaker.
    EXPECT_TRUE(mixer.configure("sdl", &error));
    EXPECT_EQ(mixer.backendName(), "null");
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    mixer.shutdown();
    // After shutdown no speaker is active and the name is empty.
    EXPECT_EQ(mixer.backendName(), "");
}

// The null speaker configured while the first environment lived keeps working in the second, and
// it follows the new clock: 0.5 s advanced gives currentTime 0.5.
TEST(OutputMixerTest, AClockPacedSpeakerFollowsANewClock) {
    {
        core::TestEnvironment first;
        ASSERT_TRUE(OutputMixer::shared().configure("null"));
        first.advance(2.0);
    }
    // A new environment brings a new clock and drops the old loop's timers.
    core::TestEnvironment second;
    auto path = second.tmp() / "tone.wav";
    writeWav(path, sineFrames(440, kRate, kRate), kRate, 1);
    auto p = AudioPlayer::initWithContentsOfPath(path);
    ASSERT_TRUE(p);
    p->play();
    second.advance(0.5);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.5);
    EXPECT_EQ(OutputMixer::shared().backendName(), "null");
    OutputMixer::shared().shutdown();
}

// The real-time path: SDL's dummy driver calls back on its own thread in real time, the
// player decodes on its own thread, and the end comes back through the main queue.
TEST(OutputMixerTest, RealTimeSpeakerPlaysToTheEndOnItsOwnThreads) {
    // A steady clock means real time, which the SDL callback thread needs.
    core::TestEnvironment env(core::TestEnvironment::ClockKind::Steady);
    const char* before = std::getenv("SDL_AUDIODRIVER");
    std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto& mixer = OutputMixer::shared();
    mixer.configure("sdl");
    // If SDL did not come up, the environment and mixer are restored before skipping, because
    // GTEST_SKIP returns from the test.
    if (mixer.backendName() != "sdl") {
        if (before)
            setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        mixer.shutdown();
        GTEST_SKIP() << "SDL has no dummy audio driver here";
    }
    auto path = env.tmp() / "tone.wav";
    // kRate/5 frames is 0.2 s of tone.
    writeWav(path, sineFrames(440, kRate, kRate / 5), kRate, 1);
    auto p = AudioPlayer::initWithContentsOfPath(path);
    ASSERT_TRUE(p);
    bool finished = false, ok = false;
    p->onFinish = [&](bool successfully) {
        finished = true;
        ok = successfully;
        // Quitting the main loop makes run() below return once the end has been reported.
        core::EventLoop::main().quit();
    };
    ASSERT_TRUE(p->play());
    // A watchdog bounds the wait; the loop normally ends with the report after 0.2 s.
    std::mutex mutex;
    std::condition_variable done;
    bool stop = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // If stop is not set within 10 s, the watchdog quits the loop itself, so a missing report
        // fails the test instead of hanging it.
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return stop; }))
            core::EventLoop::main().quit();
    });
    core::EventLoop::main().run();
    {
        std::lock_guard lock(mutex);
        // stop is set under the mutex and then notified, so the watchdog wakes at once and join()
        // does not wait out the 10 s.
        stop = true;
    }
    done.notify_all();
    watchdog.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(ok);
    // At least the tone's 8820 frames were rendered.
    EXPECT_GE(mixer.framesRendered(), kRate / 5);
    // The player is released before the mixer shuts down and before the driver variable is
    // restored.
    p.reset();
    mixer.shutdown();
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace sondrift::media

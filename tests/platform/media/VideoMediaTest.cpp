/*
 * Tests the video side of the media layer against small movies made by fixtures or by the ffmpeg
 * command. CameraRoll lists and enumerates the movies in a folder, and VideoFrameReader returns
 * RGBA pictures at a time, cropped or fitted to a size with rotation and pixel aspect applied.
 * AudioRangeExport cuts a time range of a movie's sound into a file, and MoviePlayer plays a movie
 * against the test environment's clock, sending pictures to onFrame and sound to the shared
 * OutputMixer. The clock moves only when a test calls advance, and queued work runs only on
 * runUntilIdle, so each expectation meets a known time. Tests that need the ffmpeg command skip
 * when it is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioRangeExport.h"
#include "platform/media/CameraRoll.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/OutputMixer.h"
#include "platform/media/VideoFrameReader.h"
#include "tests/support/VideoFixtures.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
namespace video = sondrift::testing::video;

// Sets a file's modification time from seconds since the Unix epoch, converting through the system
// clock because the filesystem clock's own epoch is unspecified.
void setModified(const fs::path& path, std::int64_t epochSeconds) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds));
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(sys));
}

TEST(CameraRollTest, ListsOnlyReadableMoviesDirectlyInTheFolderOldestFirst) {
    core::TestEnvironment env;
    const fs::path roll = env.cameraRoll();
    fs::create_directories(roll);
    // The names sort a, b, c but the dates set below make b oldest and a newest, so the expected
    // order b, c, a can only come from the dates.
    const auto b = video::makeClickMovie(roll, "b.mov", 2, 1);
    const auto c = video::makeClickMovie(roll, "c.mov", 3, 1);
    const auto a = video::makeClickMovie(roll, "a.mov", 4, 1);
    setModified(b, 1'600'000'000);
    setModified(c, 1'600'000'100);
    setModified(a, 1'600'000'200);
    // Not videos of the roll: a broken movie, a sound file, a picture, a folder holding a
    // movie, and a link to a movie elsewhere.
    std::ofstream(roll / "broken.mp4") << "this is no movie";
    sondrift::testing::writeWav(roll / "sound.wav", sondrift::testing::sineFrames(440, 44100, 4410),
                                44100, 1);
    std::ofstream(roll / "still.ppm", std::ios::binary) << "P6\n2 2\n255\n" << std::string(12, 'x');
    fs::create_directories(roll / "album");
    video::makeClickMovie(roll / "album", "d.mov", 2, 1);
    video::makeClickMovie(env.tmp(), "e.mov", 2, 1);
    fs::create_symlink(env.tmp() / "e.mov", roll / "e.mov");

    core::LogCapture log;
    const auto videos = CameraRoll::listVideos(roll);
    // Only the three movies at the folder's top level count; the broken file, sound, picture,
    // subfolder movie and link are all left out.
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_EQ(videos[0].path, b);
    EXPECT_EQ(videos[1].path, c);
    EXPECT_EQ(videos[2].path, a);
    EXPECT_NEAR(videos[2].durationSeconds, 4, 0.05);
    EXPECT_TRUE(videos[0].hasSound);
    // The unreadable movie is logged by name rather than dropped silently.
    EXPECT_TRUE(log.contains("broken.mp4"));
}

TEST(CameraRollTest, AMissingFolderAnswersAnErrorOnTheMainQueue) {
    core::TestEnvironment env;
    fs::remove_all(env.cameraRoll());
    bool answered = false;
    std::string reason;
    CameraRoll::enumerate([&](std::vector<CameraRollVideo> videos, std::string error) {
        answered = true;
        EXPECT_TRUE(videos.empty());
        reason = error;
    });
    EXPECT_FALSE(answered);  // never inline
    // runUntilIdle drains the main queue, where the answer arrives: an empty list and a reason for
    // the missing folder.
    env.runUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(reason.empty());
}

TEST(VideoFrameReaderTest, CentreCropGivesASquareOfTheMiddle) {
    core::TestEnvironment env;
    const auto movie = video::makeClickMovie(env.tmp(), "m.mov", 2, 1);
    auto reader = VideoFrameReader::open(movie);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->pictureWidth(), 64);
    auto square = reader->frameAt(0, 40, 40, FrameFit::CentreCrop);
    ASSERT_EQ(square.width, 40);
    ASSERT_EQ(square.height, 40);
    // The picture's red rises with x; the middle square of a 64 × 48 picture spans x 8 … 56,
    // so its left edge is not black and its right edge is not full red.
    const int leftRed = square.rgba[static_cast<std::size_t>(20 * 40 * 4)];
    const int rightRed = square.rgba[static_cast<std::size_t>((20 * 40 + 39) * 4)];
    EXPECT_NEAR(leftRed, 8 * 4, 12);
    EXPECT_NEAR(rightRed, 56 * 4, 12);
    // AspectFit keeps 64:48 inside 100 × 100: the width fills, and the height is 48 × 100 / 64 =
    // 75.
    auto fit = reader->frameAt(1.0, 100, 100, FrameFit::AspectFit);
    EXPECT_EQ(fit.width, 100);
    EXPECT_EQ(fit.height, 75);
    // Back to the start again after reading forward.
    EXPECT_FALSE(reader->frameAt(0, 16, 16, FrameFit::CentreCrop).empty());
}

TEST(VideoFrameReaderTest, PicturesStandAsTheMovieSaysTheyAreShown) {
    // A phone keeps a movie filmed upright as a sideways picture with a turn to show it by.
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    core::TestEnvironment env;
    const fs::path plain = env.tmp() / "plain.mov";
    // Stored 64 × 48: red on the left half, blue on the right.
    ASSERT_TRUE(sondrift::testing::run(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=32x48:r=10:d=1 -f lavfi -i "
        "color=c=blue:s=32x48:r=10:d=1 -filter_complex hstack -c:v mpeg4 -q:v 2 '" +
        plain.string() + "'"));
    // Each case gives a rotation, the size the picture should be shown at, and the colour expected
    // at each side.
    struct Case {
        int rotate;  // counter-clockwise, as the movie's display matrix says
        int width, height;
        char top, bottom, left, right;  // 'r' red, 'b' blue, '-' either
    } cases[] = {
        {0, 64, 48, '-', '-', 'r', 'b'},
        {90, 48, 64, 'b', 'r', '-', '-'},
        {180, 64, 48, '-', '-', 'b', 'r'},
        {270, 48, 64, 'r', 'b', '-', '-'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        // Each turned movie copies the plain one's stream and only adds the rotate tag, so the tag
        // is the one difference between cases.
        const fs::path movie = env.tmp() / ("turned" + std::to_string(c.rotate) + ".mov");
        ASSERT_TRUE(sondrift::testing::run("ffmpeg -nostdin -v error -y -i '" + plain.string() +
                                           "' -c copy -metadata:s:v:0 rotate=" +
                                           std::to_string(c.rotate) + " '" + movie.string() +
                                           "'"));
        auto reader = VideoFrameReader::open(movie);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->pictureWidth(), c.width);
        EXPECT_EQ(reader->pictureHeight(), c.height);
        const auto fit = reader->frameAt(0, 96, 96, FrameFit::AspectFit);
        // AspectFit into 96 × 96 scales the longer side to 96: an upright 48 × 64 becomes 72 × 96.
        ASSERT_EQ(fit.width, c.width * 96 / std::max(c.width, c.height));
        ASSERT_EQ(fit.height, c.height * 96 / std::max(c.width, c.height));
        // A pixel counts only as clearly red, clearly blue, or '?', so a blend at the boundary
        // fails instead of matching.
        auto colour = [&](int x, int y) {
            const auto* p = &fit.rgba[static_cast<std::size_t>((y * fit.width + x) * 4)];
            return p[0] > 200 && p[2] < 60 ? 'r' : p[2] > 200 && p[0] < 60 ? 'b' : '?';
        };
        const int w = fit.width, h = fit.height;
        // Samples sit a quarter of the way along each side and a few pixels in from it; sides
        // marked '-' straddle the colour boundary and are skipped.
        const std::pair<char, char> sides[] = {{c.top, colour(w / 4, 2)},
                                               {c.bottom, colour(w / 4, h - 3)},
                                               {c.left, colour(2, h / 4)},
                                               {c.right, colour(w - 3, h / 4)}};
        for (const auto& [wanted, seen] : sides)
            if (wanted != '-') EXPECT_EQ(seen, wanted);
        // A square cut of an upright picture is cut across its height.
        const auto square = reader->frameAt(0, 20, 20, FrameFit::CentreCrop);
        EXPECT_EQ(square.width, 20);
        EXPECT_EQ(square.height, 20);
    }
}

TEST(VideoFrameReaderTest, WidePixelsGiveAWiderPicture) {
    // Some cameras store a wide picture in fewer, wider pixels (a sample aspect ratio).
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    core::TestEnvironment env;
    const fs::path movie = env.tmp() / "wide.mov";
    // 64 × 48 pixels twice as wide as high, shown 128 × 48: red, then blue from x = 48 on.
    ASSERT_TRUE(sondrift::testing::run(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=48x48:r=10:d=1 -f lavfi -i "
        "color=c=blue:s=16x48:r=10:d=1 -filter_complex hstack,setsar=2 -c:v mpeg4 -q:v 2 '" +
        movie.string() + "'"));
    auto reader = VideoFrameReader::open(movie);
    ASSERT_TRUE(reader);
    // setsar=2 makes each stored pixel twice as wide, so 64 stored columns are shown as 128 and
    // the reader reports the shown size.
    EXPECT_EQ(reader->pictureWidth(), 128);
    EXPECT_EQ(reader->pictureHeight(), 48);
    // 128 × 48 fitted into 96 × 96: width 96, height 48 × 96 / 128 = 36.
    const auto fit = reader->frameAt(0, 96, 96, FrameFit::AspectFit);
    EXPECT_EQ(fit.width, 96);
    EXPECT_EQ(fit.height, 36);
    // The middle square of the picture shown (x 40 … 88 of 128) ends in blue (x 96 on is
    // blue as shown): its right edge is red, and so is its left.
    const auto square = reader->frameAt(0, 24, 24, FrameFit::CentreCrop);
    ASSERT_EQ(square.width, 24);
    ASSERT_EQ(square.height, 24);
    // Tests red on the middle row, row 12, of the 24 × 24 square; columns 1 and 22 keep just off
    // the extreme edges.
    auto red = [&](int x) {
        const auto* p = &square.rgba[static_cast<std::size_t>((12 * 24 + x) * 4)];
        return p[0] > 200 && p[2] < 60;
    };
    EXPECT_TRUE(red(1));
    EXPECT_TRUE(red(22));
}

TEST(VideoFrameReaderTest, FilesWithoutPicturesAreRefused) {
    core::TestEnvironment env;
    const fs::path sound = env.tmp() / "s.wav";
    sondrift::testing::writeWav(sound, sondrift::testing::sineFrames(440, 44100, 4410), 44100, 1);
    std::string error;
    // A sound file has no picture, so it is refused with a reason; a missing file is refused too,
    // with the error argument left out.
    EXPECT_FALSE(VideoFrameReader::open(sound, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(VideoFrameReader::open(env.tmp() / "missing.mov"));
}

// Members are set up in declaration order, so env and its tmp folder exist before movie is made in
// it.
class AudioRangeExportTest : public ::testing::Test {
  protected:
    core::TestEnvironment env;
    fs::path movie = video::makeClickMovie(env.tmp(), "click.mov", 12, 5.0);
    fs::path output = env.tmp() / "trim.m4a";
};

// Collects file names so a folder can be compared before and after an export.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST_F(AudioRangeExportTest, CopiesTheAacOfTheRangeExactly) {
    // The range 2.7 to 9.9 s lasts 7.2 s; the click, heard 2.3 s in, sits at 5.0 − 2.7 into the
    // range. copiedStream shows the AAC was copied, not re-encoded.
    auto result = AudioRangeExport::exportRange(movie, 2.7, 9.9, output);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result.value().copiedStream);
    EXPECT_NEAR(result.value().seconds, 7.2, 1e-6);
    const auto heard = video::listen(output);
    EXPECT_NEAR(heard.seconds, 7.2, 0.03);
    EXPECT_NEAR(heard.clickAt, 2.3, 0.03);
    MediaInfo info;
    // probeMedia reads the written file back: one AAC sound stream and no video.
    ASSERT_TRUE(probeMedia(output, info));
    EXPECT_FALSE(info.hasVideo);
    EXPECT_EQ(info.audioCodec, "aac");
    // The file's own length (its edit list) is the range's exactly.
    EXPECT_NEAR(info.durationSeconds, 7.2, 0.002);
}

TEST_F(AudioRangeExportTest, EncodesSoundThatIsNotAac) {
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path pcm = env.tmp() / "pcm.mov";
    // Rewrites the movie with PCM sound, so the export must encode rather than copy, yet the same
    // timings must hold.
    ASSERT_TRUE(sondrift::testing::run("ffmpeg -nostdin -y -i '" + movie.string() +
                                       "' -c:v copy -c:a pcm_s16le '" + pcm.string() + "'"));
    auto result = AudioRangeExport::exportRange(pcm, 2.7, 9.9, output);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result.value().copiedStream);
    const auto heard = video::listen(output);
    EXPECT_NEAR(heard.seconds, 7.2, 0.03);
    EXPECT_NEAR(heard.clickAt, 2.3, 0.03);
}

TEST_F(AudioRangeExportTest, EmptyReversedAndImpossibleRangesFailWithoutAFile) {
    struct Case {
        fs::path source;
        double start, end;
    };
    const fs::path broken = env.tmp() / "broken.mov";
    std::ofstream(broken) << "not a movie";
    const auto silent = video::makeSilentMovie(env.tmp(), "silent.mov", 3);
    // In order: an empty range, a reversed one, a NaN start, a range past the movie's end, an
    // unreadable file, a movie without sound, and a missing file.
    const Case cases[] = {
        {movie, 5, 5},
        {movie, 9.9, 2.7},
        {movie, NAN, 3},
        {movie, 20, 25},
        {broken, 0, 1},
        {silent, 0, 1},
        {env.tmp() / "missing.mov", 0, 1},
    };
    // The output lies in this same tmp folder, so an unchanged listing shows that neither a result
    // nor a working file was left.
    const auto before = namesIn(env.tmp());
    for (const auto& c : cases) {
        auto result = AudioRangeExport::exportRange(c.source, c.start, c.end, output);
        EXPECT_FALSE(result) << c.source << " " << c.start << " " << c.end;
        EXPECT_FALSE(result.error().empty());
        EXPECT_EQ(namesIn(env.tmp()), before);  // no result, no working file left behind
    }
}

TEST_F(AudioRangeExportTest, ACancelledExportLeavesTheEarlierFileWhole) {
    std::ofstream(output) << "an earlier result";
    core::CancelToken token;
    int reports = 0;
    // Cancelled half-way, from the progress report.
    auto result =
        AudioRangeExport::exportRange(movie, 0, 12, output, &token, [&](double done, double total) {
            ++reports;
            EXPECT_NEAR(total, 12, 1e-9);
            if (done > 6) token.cancel();
        });
    EXPECT_TRUE(result.isCancelled());
    // More than ten reports before the cancel show that progress arrives in many steps, not once
    // at the end.
    EXPECT_GT(reports, 10);
    // The earlier output must read back unchanged after the cancel.
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "an earlier result");
}

class MoviePlayerTest : public ::testing::Test {
  protected:
    // Each player test starts with the shared mixer on the null output, so sound is taken without
    // a device; the ASSERT ends the test if that fails.
    void SetUp() override { ASSERT_TRUE(OutputMixer::shared().configure("null")); }
    core::TestEnvironment env;
};

TEST_F(MoviePlayerTest, PicturesFollowThePlayingSoundAndStopWhenPaused) {
    const auto movie = video::makeClickMovie(env.tmp(), "m.mov", 4, 1);
    auto player = MoviePlayer::create();
    // With autoplay off, preparing shows only the first picture and then waits for play.
    player->setShouldAutoplay(false);
    player->setFrameSize(32, 24);
    std::vector<double> shown;
    int states = 0;
    player->onFrame = [&](const VideoFrame& frame) { shown.push_back(frame.seconds); };
    player->onPlaybackStateChanged = [&] { ++states; };
    player->setContentURL(movie);
    player->prepareToPlay();
    // Preparing completes through the main queue; only after runUntilIdle are the sound, length
    // and first picture known.
    env.runUntilIdle();
    EXPECT_TRUE(player->hasSound());
    EXPECT_NEAR(player->duration(), 4, 0.05);
    ASSERT_EQ(shown.size(), 1u);  // the first picture, before playing

    player->play();
    // Ten frame intervals are expected to bring playback to about 1 s; at least 8 pictures leaves
    // room for a few skipped.
    for (int i = 0; i < 10; ++i) {
        env.advance(MoviePlayer::kFrameInterval);
        env.runUntilIdle();
    }
    EXPECT_NEAR(player->currentPlaybackTime(), 1.0, 0.1);
    EXPECT_GE(shown.size(), 8u);
    player->pause();
    env.runUntilIdle();
    const auto count = shown.size();
    // A further second of clock while paused must add no pictures.
    env.advance(1.0);
    env.runUntilIdle();
    EXPECT_EQ(shown.size(), count);
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Paused);
    // Two state changes: to playing, then to paused.
    EXPECT_EQ(states, 2);
}

TEST_F(MoviePlayerTest, AMovieWithoutSoundRunsOnTheClockAndLoops) {
    const auto movie = video::makeSilentMovie(env.tmp(), "silent.mov", 3);
    auto player = MoviePlayer::create();
    player->setShouldAutoplay(false);
    // RepeatMode One makes playback wrap at the end instead of stopping.
    player->setRepeatMode(MoviePlayer::RepeatMode::One);
    player->setContentURL(movie);
    player->prepareToPlay();
    EXPECT_FALSE(player->hasSound());
    player->play();
    // Without sound the position follows the environment clock exactly, hence the 1e-6 tolerance
    // and no runUntilIdle.
    env.advance(2.0);
    EXPECT_NEAR(player->currentPlaybackTime(), 2.0, 1e-6);
    // Seeking to 1.0 and then advancing 2.5 s crosses the movie's end once.
    player->setCurrentPlaybackTime(1.0);
    env.advance(2.5);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);  // 3.5 s into a 3-s movie
    player->pause();
    // While paused, the clock no longer moves the position.
    env.advance(1.0);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);
}

TEST_F(MoviePlayerTest, TheSoundPlaysWithItsPicturesWhenItStartsLaterOrEarlier) {
    // Movies whose sound starts after their first picture, or before it. A ten-pictures-a-
    // second movie is played from its start into a WAVE speaker; when the click is heard, the
    // picture on screen must be the one the click belongs to.
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path sound = env.tmp() / "click.wav";
    video::writeToneWithClick(sound, 8, 3.0);
    struct Case {
        const char* what;
        double soundLater;  // how much later than the picture the sound starts
        const char* container;  // a QuickTime movie keeps a late picture in an edit list
    } cases[] = {{"in step", 0, "mov"},
                 {"sound 1 s late", 1.0, "mov"},
                 {"picture 0.5 s late", -0.5, "mkv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path movie = env.tmp() / (std::string("moved.") + c.container);
        const std::string pictures = "-f lavfi -i color=c=gray:s=64x48:r=10:d=8";
        const std::string heard = "-i '" + sound.string() + "'";
        // -itsoffset delays the input after it: placed before the sound when the sound is late,
        // before the pictures when they are late, and left out at 0.
        const std::string delay = "-itsoffset " + std::to_string(std::abs(c.soundLater)) + " ";
        const std::string inputs = c.soundLater > 0 ? pictures + " " + delay + heard
                                                    : (c.soundLater < 0 ? delay : "") + pictures +
                                                          " " + heard;
        ASSERT_TRUE(sondrift::testing::run("ffmpeg -nostdin -v error -y " + inputs +
                                           " -map 0:v -map 1:a -c:v mpeg4 -c:a aac '" +
                                           movie.string() + "'"));
        // The click's time on the movie's timeline is 3 + soundLater: 3.0 in step, 4.0 with the
        // sound 1 s late, 2.5 with the picture 0.5 s late.
        const double clickInPicture = 3.0 + c.soundLater;

        const fs::path speaker = env.tmp() / "speaker.wav";
        // The speaker writes everything played into a WAVE file, so the click's clock time can be
        // measured from it.
        ASSERT_TRUE(OutputMixer::shared().configure("wav:" + speaker.string()));
        auto player = MoviePlayer::create();
        player->setShouldAutoplay(false);
        player->setFrameSize(32, 24);
        std::vector<std::pair<double, double>> shown;  // (clock, picture time)
        // Pictures are timed by the main queue clock since play, to set them beside the click's
        // place in the speaker file.
        const double start = core::MainQueue::now();
        player->onFrame = [&](const VideoFrame& frame) {
            shown.emplace_back(core::MainQueue::now() - start, frame.seconds);
        };
        player->setContentURL(movie);
        player->prepareToPlay();
        player->play();
        // 60 intervals are expected to reach about 6 s of picture time, checked once the player is
        // released.
        for (int i = 0; i < 60; ++i) {
            env.advance(MoviePlayer::kFrameInterval);
            env.runUntilIdle();
        }
        const double position = player->currentPlaybackTime();
        // Past the end: the movie stops there, and plays again from its start.
        for (int i = 0; i < 40; ++i) {
            env.advance(MoviePlayer::kFrameInterval);
            env.runUntilIdle();
        }
        EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Stopped);
        player->play();
        env.advance(0.5);
        env.runUntilIdle();
        EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 0.1);
        // Repeating, it comes round to its start and on.
        player->setRepeatMode(MoviePlayer::RepeatMode::One);
        for (int i = 0; i < 100; ++i) {
            env.advance(MoviePlayer::kFrameInterval);
            env.runUntilIdle();
        }
        EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Playing);
        // Restarted at 0.5, 100 intervals add about 10 s; wrapping once leaves 10.5 minus the
        // duration.
        EXPECT_NEAR(player->currentPlaybackTime(), 10.5 - player->duration(), 0.2);
        // The player is released and the mixer shut down before the speaker file is read, and the
        // null output is restored for the next case.
        player.reset();
        OutputMixer::shared().shutdown();
        ASSERT_TRUE(OutputMixer::shared().configure("null"));
        EXPECT_NEAR(position, 6.0, 0.15);  // times of the picture

        const auto wav = sondrift::testing::readWav(speaker);
        ASSERT_TRUE(wav.valid);
        std::size_t loudestAt = 0;
        // Six seconds of 44100 Hz interleaved stereo is 6 × 44100 × 2 samples; the loudest must
        // pass 16000 to be the click rather than the tone.
        const std::size_t firstSixSeconds = 6 * 44100 * 2;
        ASSERT_GT(wav.samples.size(), firstSixSeconds);
        for (std::size_t i = 0; i < firstSixSeconds; ++i)
            if (std::abs(wav.samples[i]) > std::abs(wav.samples[loudestAt])) loudestAt = i;
        ASSERT_GT(std::abs(wav.samples[loudestAt]), 16000);
        // Sample index / 2 gives the frame, and / 44100 the seconds played.
        const double clickClock = static_cast<double>(loudestAt / 2) / 44100;
        double pictureThen = -1;
        // pictureThen becomes the last picture shown at or before the click's clock time.
        for (const auto& [clock, picture] : shown)
            if (clock <= clickClock + 1e-6) pictureThen = picture;
        EXPECT_NEAR(clickClock, clickInPicture, 0.1);
        // Pictures change ten times a second and are shown once decoded: up to two behind.
        EXPECT_NEAR(pictureThen, clickInPicture - 0.1, 0.15);
    }
}

// An unreadable movie has duration 0 and sends no frames, even after play and a second of clock.
TEST_F(MoviePlayerTest, AnUnreadableMovieHasNoLengthAndShowsNothing) {
    const fs::path broken = env.tmp() / "broken.mov";
    std::ofstream(broken) << "not a movie";
    auto player = MoviePlayer::create();
    int frames = 0;
    player->onFrame = [&](const VideoFrame&) { ++frames; };
    player->setContentURL(broken);
    player->prepareToPlay();
    player->play();
    env.advance(1.0);
    env.runUntilIdle();
    EXPECT_EQ(player->duration(), 0);
    EXPECT_EQ(frames, 0);
}

}  // namespace
}  // namespace sondrift::media

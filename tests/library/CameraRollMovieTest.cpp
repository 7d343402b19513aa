/*
 * Checks the movie made from a sound file and a still picture by inspecting the output with
 * ffprobe and ffmpeg, so the fixture skips every test when either tool is missing. Helpers turn
 * ffprobe's csv output into numbers or text: the times of video frames, the container duration,
 * and the stream kinds with their sizes. Tests trace the cut of the sound to whole seconds, how
 * the picture is sized and coloured, the refused requests, and that no working file is left in the
 * temporary folder once make returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <sstream>

#include "library/CameraRollMovie.h"
#include "platform/core/AppHome.h"
#include "platform/core/StagedFile.h"
#include "tests/support/BadMedia.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using sondrift::testing::commandExists;
using sondrift::testing::measureFrequency;
using sondrift::testing::readWav;
using sondrift::testing::run;
using sondrift::testing::sineFrames;
using sondrift::testing::writeWav;
using testing::capture;

// Parses one number per line, skipping blank lines and ffprobe's N/A; std::stod throws on any
// other text, which fails the test.
std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line != "N/A") numbers.push_back(std::stod(line));
    return numbers;
}

// A picture of one colour made in memory, of any pixel size.
ui::ImagePtr solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Four bytes per pixel with opaque alpha, in row order: 64×48 gives 3072 pixels and 12288
    // bytes.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return ui::Image::fromRGBA(width, height, std::move(rgba));
}

// The error_code form makes a missing or unreadable folder give an empty list instead of throwing.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
    return found;
}

class CameraRollMovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!commandExists("ffprobe") || !commandExists("ffmpeg"))
            GTEST_SKIP() << "ffprobe and ffmpeg are needed to look at the movie";
    }

    // Presentation time of each frame of the first video stream; paths are wrapped in single
    // quotes for the shell, so a path here must not contain one.
    std::vector<double> videoFrameTimes(const fs::path& movie) {
        return numbersIn(
            capture("ffprobe -v error -select_streams v:0 -show_entries "
                    "frame=pts_time -of csv=p=0 '" +
                    movie.string() + "'"));
    }
    double formatDuration(const fs::path& movie) {
        auto numbers =
            numbersIn(capture("ffprobe -v error -show_entries format=duration -of "
                              "csv=p=0 '" +
                              movie.string() + "'"));
        // -1 when ffprobe prints no duration, which fails any check near a real duration.
        return numbers.empty() ? -1 : numbers.front();
    }
    std::string streams(const fs::path& movie) {
        return capture(
            "ffprobe -v error -show_entries stream=codec_type,width,height -of "
            "csv=p=0 '" +
            movie.string() + "'");
    }

    core::TestEnvironment env;
};

TEST_F(CameraRollMovieTest, TenPointSevenSecondsGiveATenSecondMovieWithTheFirstTenSecondsOfSound) {
    // 440 Hz for 5 s, then 880 Hz for 5.7 s: the movie's sound tells which part it carries.
    auto sound = sineFrames(440, 44100, 5 * 44100);
    auto rest = sineFrames(880, 44100, std::llround(5.7 * 44100));
    sound.insert(sound.end(), rest.begin(), rest.end());
    const fs::path audio = env.documents() / "song.wav";
    writeWav(audio, sound, 44100, 1);
    EXPECT_EQ(CameraRollMovie::frameCount(audio), 20);

    auto result = CameraRollMovie::make(audio, solidPicture(64, 48, 200, 30, 30));
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_TRUE(result.savedMovie);
    EXPECT_EQ(result.savedMovie->parent_path(), core::AppHome::cameraRoll());
    EXPECT_EQ(result.savedMovie->extension(), ".mov");
    EXPECT_TRUE(fs::is_regular_file(*result.savedMovie));

    // The still is written as two video frames, the second at 9.5 s, and the container lasts ten
    // seconds: 10.7 s is cut down to whole seconds.
    const auto frames = videoFrameTimes(*result.savedMovie);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(frames[0], 0.0, 0.01);
    EXPECT_NEAR(frames[1], 9.5, 0.01);
    EXPECT_NEAR(formatDuration(*result.savedMovie), 10.0, 0.1);

    const fs::path heard = env.home() / "heard.wav";
    ASSERT_TRUE(run("ffmpeg -v error -y -i '" + result.savedMovie->string() +
                    "' -vn -ac 1 -ar 44100 -c:a pcm_s16le '" + heard.string() + "'"));
    auto wav = readWav(heard);
    ASSERT_TRUE(wav.valid);
    // The decoded sound lasts ten seconds within 60 ms.
    EXPECT_NEAR(static_cast<double>(wav.frames()) / 44100, 10.0, 0.06);
    const auto* samples = wav.samples.data();
    // Seconds 1 to 4 must carry the 440 Hz part and seconds 6 to 9 the 880 Hz part, so the kept
    // sound is the start of the file.
    EXPECT_NEAR(measureFrequency(samples + 44100, 3 * 44100, 44100), 440, 2);
    EXPECT_NEAR(measureFrequency(samples + 6 * 44100, 3 * 44100, 44100), 880, 4);

    // Nothing of the work is left behind: no working file in the temporary folder, nothing
    // new beside the saved file.
    EXPECT_TRUE(entries(env.tmp()).empty());
    // Only song.wav remains in documents; the movie was saved in the camera roll folder.
    EXPECT_EQ(entries(env.documents()).size(), 1u);
}

TEST_F(CameraRollMovieTest, TheWorkingMovieIsOneTheNextStartRemovesIfTheProcessEndsMidWay) {
    // Long enough that the working movie can be seen while it is written.
    const fs::path song = env.documents() / "long.wav";
    writeWav(song, sineFrames(440, 44100, 120 * 44100), 44100, 1);
    // make runs on another thread so the test can look at the temporary folder every 2 ms while it
    // writes, for up to 20 seconds.
    auto making = std::async(std::launch::async, [&song] {
        return CameraRollMovie::make(song, solidPicture(64, 64, 200, 0, 0));
    });
    std::vector<fs::path> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.empty() && std::chrono::steady_clock::now() < deadline &&
           making.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
        seen = entries(env.tmp());
    // A fast machine may finish before the file shows; the result is still collected so the thread
    // is done before skipping.
    if (seen.empty()) {
        making.get();
        GTEST_SKIP() << "the movie was written before its working file could be seen";
    }
    // Were the process to end now, the file would be a leftover the next start recognises and
    // removes; while the movie is made, that cleanup leaves it alone.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(core::StagedFile::isStagingName(seen[0].filename().string())) << seen[0];
    // removeLeftovers removes nothing while make still holds its working file, and returns a count
    // of 0.
    EXPECT_EQ(core::StagedFile::removeLeftovers(), 0);
    auto result = making.get();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(entries(env.tmp()).empty());
}

TEST_F(CameraRollMovieTest, AFileWithoutSoundGivesASilentMovieOfItsWholeSeconds) {
    const fs::path video = env.documents() / "picture-only.mp4";
    // ffmpeg's lavfi source makes 3 s of blue 32×32 video at 10 frames per second with no audio
    // stream.
    ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=blue:s=32x32:r=10:d=3 -c:v mpeg4 '" +
                    video.string() + "'"));
    auto result = CameraRollMovie::make(video, solidPicture(40, 30, 0, 0, 255));
    ASSERT_TRUE(result.ok()) << result.error;
    const std::string kinds = streams(*result.savedMovie);
    EXPECT_NE(kinds.find("video"), std::string::npos);
    EXPECT_EQ(kinds.find("audio"), std::string::npos);
    const auto frames = videoFrameTimes(*result.savedMovie);
    ASSERT_EQ(frames.size(), 2u);
    // A second frame at 2.5 s and a 3 s duration follow the ten-second case: the last frame falls
    // half a second before the end.
    EXPECT_NEAR(frames[1], 2.5, 0.01);
    EXPECT_NEAR(formatDuration(*result.savedMovie), 3.0, 0.1);
    EXPECT_TRUE(entries(env.tmp()).empty());
}

TEST_F(CameraRollMovieTest, AnOddSizedPictureIsPaddedAndKeepsItsColour) {
    const fs::path audio = env.documents() / "short.wav";
    testing::writeTone(audio, 2.2);
    // 33 × 17 pixels: rows of 132 bytes, which cairo's stride rounds up; H.264 needs even sizes.
    auto result = CameraRollMovie::make(audio, solidPicture(33, 17, 0, 200, 0));
    ASSERT_TRUE(result.ok()) << result.error;
    // Odd sizes are rounded up to even: 33×17 becomes 34×18.
    EXPECT_NE(streams(*result.savedMovie).find("video,34,18"), std::string::npos)
        << streams(*result.savedMovie);

    const fs::path still = env.home() / "still.rgb";
    ASSERT_TRUE(run("ffmpeg -v error -y -i '" + result.savedMovie->string() +
                    "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + still.string() + "'"));
    std::ifstream in(still, std::ios::binary);
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rgb24 holds 3 bytes per pixel, so 34×18 gives 1836 bytes.
    ASSERT_EQ(pixels.size(), 34u * 18u * 3u);
    // The middle and the padded corner both show the picture's green.
    for (size_t at : {(9u * 34u + 16u) * 3u, (17u * 34u + 33u) * 3u}) {
        EXPECT_LT(static_cast<std::uint8_t>(pixels[at]), 40);
        EXPECT_GT(static_cast<std::uint8_t>(pixels[at + 1]), 160);
        EXPECT_LT(static_cast<std::uint8_t>(pixels[at + 2]), 40);
    }
}

TEST_F(CameraRollMovieTest, RequestsThatCannotGiveAMovieAreRefusedAndLeaveNothing) {
    const fs::path shortFile = env.documents() / "blip.wav";
    testing::writeTone(shortFile, 0.6);
    const fs::path text = env.documents() / "notes.mp3";
    sondrift::testing::writeNotASound(text);
    const fs::path audio = env.documents() / "fine.wav";
    testing::writeTone(audio, 2);
    auto picture = solidPicture(8, 8, 1, 2, 3);

    struct Case {
        fs::path audio;
        ui::ImagePtr picture;
        CameraRollMovie::Status status;
        std::string reason;  // what the user reads
    };
    // The missing file and the text file share the NotSound status but carry different messages;
    // 0.6 s is below the one-second minimum.
    const Case cases[] = {
        {shortFile, picture, CameraRollMovie::Status::TooShort,
         "A movie needs a file of at least one second"},
        // A file that is not sound is not called too short.
        {text, picture, CameraRollMovie::Status::NotSound,
         "The file cannot be read: it is damaged or not an audio file"},
        {env.documents() / "missing.wav", picture, CameraRollMovie::Status::NotSound,
         "The file does not exist any more"},
        {audio, nullptr, CameraRollMovie::Status::NoPicture, "The movie's picture is missing"},
    };
    for (const auto& c : cases) {
        auto result = CameraRollMovie::make(c.audio, c.picture);
        EXPECT_EQ(result.status, c.status) << c.audio;
        EXPECT_FALSE(result.savedMovie);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.reason().message(), c.reason) << c.audio;
    }
    // No refused case leaves anything in the camera roll or the temporary folder.
    EXPECT_TRUE(entries(env.cameraRoll()).empty());
    EXPECT_TRUE(entries(env.tmp()).empty());
}

TEST_F(CameraRollMovieTest, TheBundlePictureIsUsedAtItsPixelSize) {
    auto picture = ui::Image::named(CameraRollMovie::kPictureName);
    ASSERT_TRUE(picture);
    // The buffer keeps the picture's pixel size; rows may be padded past four bytes per pixel, and
    // the byte count is exactly bytesPerRow times height.
    auto buffer = CameraRollMovie::newPixelBufferFromCGImage(*picture);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width, picture->pixelWidth());
    EXPECT_EQ(buffer->height, picture->pixelHeight());
    EXPECT_GE(buffer->bytesPerRow, buffer->width * 4);
    EXPECT_EQ(buffer->bytes.size(), static_cast<size_t>(buffer->bytesPerRow) * buffer->height);
}

}  // namespace
}  // namespace sondrift::library

/*
 * Tests the still-picture movie writer and the camera-roll writer. twoColours builds an RGBA
 * picture with padded rows. StillMovieWriter::writeMovie turns that picture and a sound file into
 * a movie of a given length. readVideo reopens the result with FFmpeg, lists the video packets'
 * times and converts the first decoded frame to packed RGB for pixel checks, while the app's
 * decoder checks the sound. Refusals must report an error and leave no file, and CameraRollWriter
 * must copy a movie under a new name each time and report a missing file through a callback run on
 * the environment's loop.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "tests/support/TestEnvironment.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/CameraRollWriter.h"
#include "platform/media/StillMovieWriter.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::measureFrequency;
using testing::sineFrames;
using testing::writeWav;

constexpr int kRate = 44100;

// A picture of two halves, red on the left and blue on the right, with rows longer than
// the pixels (the gap filled with green, which must never show).
struct TwoColourPicture {
    // stride is the number of bytes per row, longer than width * 4 by the gap.
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    // The returned picture points into bytes, so it is valid only while this object lives and its
    // bytes are unchanged.
    StillPicture picture(StillPicture::Layout layout = StillPicture::Layout::RGBA) const {
        return StillPicture{width, height, stride, bytes.data(), layout};
    }
};

TwoColourPicture twoColours(int width, int height) {
    // stride adds 12 bytes, three pixels, to each row; for a width of 33 it is 132 + 12 = 144.
    TwoColourPicture p{width, height, width * 4 + 12, {}};
    p.bytes.assign(static_cast<std::size_t>(p.stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.bytes.data() + static_cast<std::ptrdiff_t>(y) * p.stride;
        for (int x = 0; x < width; ++x) {
            // With an odd width the right half is the wider one: width 33 gives 16 red columns (0
            // to 15) and 17 blue ones (16 to 32).
            const bool leftHalf = x < width / 2;
            row[x * 4 + 0] = leftHalf ? 230 : 20;
            row[x * 4 + 1] = 20;
            row[x * 4 + 2] = leftHalf ? 20 : 230;
            row[x * 4 + 3] = 255;
        }
        // Only the green byte of each gap pixel is set, so any gap byte that reaches the movie
        // shows up as strong green.
        for (int i = width * 4; i < p.stride; i += 4) row[i + 1] = 255;
    }
    return p;
}

// What readVideo found; found stays false when the file cannot be opened or has no video stream
// with a decoder.
struct VideoTrack {
    bool found = false;
    std::string codec;
    int width = 0, height = 0;
    std::vector<double> frameTimes;  // seconds
    double end = 0;                  // seconds: the last frame's time plus its duration
    // The first decoded frame as packed RGB24 rows of width * 3 bytes; empty if nothing was
    // decoded.
    std::vector<std::uint8_t> firstFrameRgb;
};

// Reads the movie's video track back with FFmpeg: its frames' times and the first picture.
VideoTrack readVideo(const fs::path& movie) {
    VideoTrack track;
    AVFormatContext* format = nullptr;
    // A file that cannot be opened gives back the empty track with found false.
    if (avformat_open_input(&format, movie.c_str(), nullptr, nullptr) < 0) return track;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    // av_find_best_stream also fills codec with a decoder for the chosen stream; index is negative
    // when there is no such stream.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index >= 0 && codec) {
        AVStream* stream = format->streams[index];
        track.found = true;
        track.codec = avcodec_get_name(stream->codecpar->codec_id);
        track.width = stream->codecpar->width;
        track.height = stream->codecpar->height;
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // takeFrames drains every frame the decoder has ready; only the first is converted, and
        // the rest are released.
        auto takeFrames = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                if (track.firstFrameRgb.empty()) {
                    // swscale writes whole SIMD blocks: give it an aligned picture of its own.
                    std::uint8_t* planes[4] = {};
                    int strides[4] = {};
                    av_image_alloc(planes, strides, frame->width, frame->height, AV_PIX_FMT_RGB24,
                                   64);
                    SwsContext* sws = sws_getContext(frame->width, frame->height,
                                                     static_cast<AVPixelFormat>(frame->format),
                                                     frame->width, frame->height, AV_PIX_FMT_RGB24,
                                                     SWS_POINT, nullptr, nullptr, nullptr);
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                    sws_freeContext(sws);
                    // Copies width * 3 bytes of each row, dropping the alignment padding of the
                    // allocated strides.
                    for (int y = 0; y < frame->height; ++y)
                        track.firstFrameRgb.insert(track.firstFrameRgb.end(),
                                                   planes[0] + y * strides[0],
                                                   planes[0] + y * strides[0] + frame->width * 3);
                    av_freep(&planes[0]);
                }
                av_frame_unref(frame);
            }
        };
        // Each video packet counts as one frame time, taken from its pts in the stream's time
        // base.
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                const double time = packet->pts * av_q2d(stream->time_base);
                track.frameTimes.push_back(time);
                // end is the latest pts plus duration: a last frame at 9.5 s lasting 0.5 s gives
                // 10.0.
                track.end =
                    std::max(track.end, time + packet->duration * av_q2d(stream->time_base));
                avcodec_send_packet(decoder, packet);
                takeFrames();
            }
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into draining mode, so the frames it still holds come
        // out.
        avcodec_send_packet(decoder, nullptr);
        takeFrames();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&format);
    return track;
}

std::array<int, 3> pixel(const VideoTrack& track, int x, int y) {
    // Row-major RGB24 index: for x 29, y 10 and width 34 it is (10 * 34 + 29) * 3 = 1107.
    const std::size_t at = (static_cast<std::size_t>(y) * track.width + x) * 3;
    return {track.firstFrameRgb[at], track.firstFrameRgb[at + 1], track.firstFrameRgb[at + 2]};
}

TEST(MovieWriterTest, AMovieOfTenSecondsFromALongerFileHasThePictureAndTheFirstTenSeconds) {
    core::TestEnvironment env;
    const fs::path sound = env.tmp() / "saved.wav";
    // 10.7 seconds of stereo sound, so the 10-second movie has to cut it.
    writeWav(sound, sineFrames(440, kRate, std::llround(10.7 * kRate), 2, 0.5), kRate, 2);
    // The odd sizes must come out rounded up to even ones, 34 by 22, as checked below.
    const auto picture = twoColours(33, 21);  // odd both ways
    const fs::path movie = env.tmp() / "movie.mov";
    std::string error;
    ASSERT_TRUE(StillMovieWriter::writeMovie(picture.picture(), sound, 10.0, movie, &error))
        << error;

    MediaInfo info;
    ASSERT_TRUE(probeMedia(movie, info));
    EXPECT_TRUE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_NEAR(info.durationSeconds, 10.0, 0.05);
    EXPECT_NEAR(AssetDuration::seconds(movie), 10.0, 0.05);

    auto video = readVideo(movie);
    ASSERT_TRUE(video.found);
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 34);
    EXPECT_EQ(video.height, 22);
    // Two frames: the picture at 0 and again at 9.5 s, so the track ends at exactly 10 s.
    ASSERT_EQ(video.frameTimes.size(), 2u);
    EXPECT_DOUBLE_EQ(video.frameTimes[0], 0.0);
    EXPECT_DOUBLE_EQ(video.frameTimes[1], 9.5);
    EXPECT_DOUBLE_EQ(video.end, 10.0);
    ASSERT_FALSE(video.firstFrameRgb.empty());
    for (int y : {2, 10, 20}) {
        // x 4 is in the red half, x 29 is in the blue half, and x 33 is the added column past the
        // picture's 33 pixels (0 to 32).
        auto red = pixel(video, 4, y), blue = pixel(video, 29, y), padding = pixel(video, 33, y);
        EXPECT_GT(red[0], 180);
        EXPECT_LT(red[2], 80);
        EXPECT_GT(blue[2], 180);
        EXPECT_LT(blue[0], 80);
        EXPECT_LT(padding[1], 80);  // the padding repeats the blue edge, never the row gap's green
        EXPECT_GT(padding[2], 150);
    }

    auto decoder = AudioDecoder::open(movie, kRate, 1);
    ASSERT_TRUE(decoder);
    // Room for 11 seconds, more than the movie holds, so read stops where the sound ends.
    std::vector<std::int16_t> heard(static_cast<std::size_t>(11 * kRate));
    const std::int64_t frames = decoder->read(heard.data(), 11 * kRate);
    // Within 1024 frames of 10 * 44100 = 441000.
    EXPECT_NEAR(frames, 10 * kRate, 1024);
    EXPECT_NEAR(measureFrequency(heard.data(), static_cast<std::size_t>(frames), kRate), 440, 1);
}

TEST(MovieWriterTest, AFileWithoutSoundGivesASilentMovie) {
    core::TestEnvironment env;
    // A tiny picture file: FFmpeg opens it, and it holds no sound.
    const fs::path still = env.tmp() / "still.ppm";
    // A binary PPM: a header for 2 by 2 pixels at 255 levels, then 2 * 2 * 3 = 12 bytes of grey.
    std::ofstream(still, std::ios::binary) << "P6\n2 2\n255\n" << std::string(12, '\x40');
    const auto picture = twoColours(40, 30);
    const fs::path movie = env.tmp() / "silent.mov";
    std::string error;
    // BGRA reads the same bytes as blue, green, red and alpha.
    ASSERT_TRUE(StillMovieWriter::writeMovie(picture.picture(StillPicture::Layout::BGRA), still,
                                             3.0, movie, &error))
        << error;
    MediaInfo info;
    ASSERT_TRUE(probeMedia(movie, info));
    EXPECT_TRUE(info.hasVideo);
    EXPECT_FALSE(info.hasAudio);
    auto video = readVideo(movie);
    ASSERT_EQ(video.frameTimes.size(), 2u);
    // For 3 seconds the second frame sits at 2.5 s, half a second before the end.
    EXPECT_DOUBLE_EQ(video.frameTimes[1], 2.5);
    EXPECT_DOUBLE_EQ(video.end, 3.0);
    // BGRA bytes: the left half's first byte is now blue.
    auto left = pixel(video, 4, 10);
    EXPECT_GT(left[2], 180);
    EXPECT_LT(left[0], 80);
}

TEST(MovieWriterTest, RefusalsLeaveNoFile) {
    core::TestEnvironment env;
    const fs::path sound = env.tmp() / "saved.wav";
    // One second of mono sound, a valid source for every case except the last two.
    writeWav(sound, sineFrames(440, kRate, kRate), kRate, 1);
    std::ofstream(env.tmp() / "notes.txt") << "not media";
    const auto picture = twoColours(8, 8);
    struct Case {
        const char* name;
        StillPicture picture;
        fs::path sound;
        double duration;
    };
    StillPicture shortRows = picture.picture();
    // Eight bytes per row cannot hold eight RGBA pixels, which need 32.
    shortRows.bytesPerRow = 8;
    // Each case breaks one input: the duration, the picture, the row length, or the sound file's
    // presence or content.
    const Case cases[] = {
        {"no duration", picture.picture(), sound, 0},
        {"no picture", StillPicture{}, sound, 3},
        {"rows too short", shortRows, sound, 3},
        {"missing sound file", picture.picture(), env.tmp() / "missing.wav", 3},
        {"not a media file", picture.picture(), env.tmp() / "notes.txt", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = env.tmp() / "refused.mov";
        std::string error;
        EXPECT_FALSE(StillMovieWriter::writeMovie(c.picture, c.sound, c.duration, movie, &error));
        // A refusal explains itself in error.
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(movie));
    }
}

TEST(CameraRollWriterTest, EachSaveGetsANewNameAndKeepsTheOriginal) {
    core::TestEnvironment env;
    const fs::path movie = env.tmp() / "outputFile.mov";
    // The save succeeds with these plain bytes, as checked below, so the content is copied as it
    // stands.
    std::ofstream(movie, std::ios::binary) << "movie bytes";
    std::set<fs::path> saved;
    for (int i = 0; i < 3; ++i) {
        std::string error;
        auto path = CameraRollWriter::saveVideo(movie, &error);
        ASSERT_TRUE(path) << error;
        EXPECT_EQ(path->parent_path(), env.cameraRoll());
        EXPECT_EQ(path->extension(), ".mov");
        std::ifstream in(*path);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "movie bytes");
        saved.insert(*path);
    }
    // Three saves give three different paths.
    EXPECT_EQ(saved.size(), 3u);
    // Saving copies the movie; the source file stays.
    EXPECT_TRUE(fs::exists(movie));

    std::optional<fs::path> result;
    std::string failure;
    bool called = false;
    // The asynchronous form reports through the callback; it must not run before the loop does,
    // and here it must give no path and an error for the missing file.
    CameraRollWriter::writeVideoAtPathToSavedPhotosAlbum(
        env.tmp() / "missing.mov", [&](std::optional<fs::path> path, std::string error) {
            called = true;
            result = path;
            failure = error;
        });
    EXPECT_FALSE(called);
    env.runUntilIdle();
    EXPECT_TRUE(called);
    EXPECT_FALSE(result);
    EXPECT_FALSE(failure.empty());
}

}  // namespace
}  // namespace sondrift::media

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sondrift::media {

// One decoded picture: straight RGBA bytes, row after row, 4 × width × height of them.
struct VideoFrame {
    int width = 0;
    int height = 0;
    double seconds = 0;  // where the picture stands in the movie
    std::vector<std::uint8_t> rgba;
    bool empty() const { return width <= 0 || height <= 0; }
};

// How a picture is fitted into the requested size.
enum class FrameFit {
    AspectFit,   // the whole picture, scaled to fit; the answer may be smaller than asked
    CentreCrop,  // the middle of the picture, cut to the requested shape and scaled to fill it
};

// Decodes the pictures of a movie's first video stream (anything FFmpeg reads) and scales
// them with libswscale. Reading forward from the last picture is cheap, so a preview that
// asks for rising times ten times a second decodes each picture once; a time behind the last
// one, or far ahead of it, seeks to the key frame before it first.
//
// Thread safety: one reader is used by one thread at a time (the screens keep theirs on a
// serial queue).
class VideoFrameReader {
  public:
    // Null with the reason in *error when the file cannot be opened or has no picture.
    static std::unique_ptr<VideoFrameReader> open(const std::filesystem::path& path,
                                                  std::string* error = nullptr);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The picture shown at a time (the last one that starts at or before it), fitted into
    // width × height pixels; an empty frame when nothing could be decoded.
    VideoFrame frameAt(double seconds, int width, int height, FrameFit fit);

    int pictureWidth() const;
    int pictureHeight() const;
    double durationSeconds() const;

  private:
    struct State;
    explicit VideoFrameReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace sondrift::media

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sondrift::media {

// A picture in memory, 8 bits per channel, four bytes per pixel, rows bytesPerRow apart
// (which may be more than four times the width). The alpha byte is ignored.
struct StillPicture {
    enum class Layout {
        RGBA,  // bytes R, G, B, A
        BGRA   // bytes B, G, R, A: cairo's ARGB32 surfaces on little-endian machines
    };
    int width = 0;   // pixels
    int height = 0;  // pixels
    int bytesPerRow = 0;
    const std::uint8_t* pixels = nullptr;
    Layout layout = Layout::RGBA;
};

// Writes a QuickTime movie that shows one still picture for a given duration, with the first
// `duration` seconds of an audio file's sound: H.264 (libx264 through libavcodec) and AAC in
// a .mov file. The picture is shown from 0 s and again from duration − 0.5 s, so the video
// track has a frame near its end, and the track ends at the duration. H.264 needs even sizes:
// an odd width or height is padded by repeating the last column or row.
//
// A file without sound gives a silent movie; a file that cannot be opened at all is an
// error. A failed movie leaves no output file.
//
// Thread safety: any thread; the call is synchronous (the screens run it on their own queue).
class StillMovieWriter {
  public:
    static bool writeMovie(const StillPicture& picture, const std::filesystem::path& audioPath,
                           double durationSeconds, const std::filesystem::path& output,
                           std::string* error = nullptr);
};

}  // namespace sondrift::media

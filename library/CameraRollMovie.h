#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/StillMovieWriter.h"
#include "platform/ui/Image.h"

namespace sondrift::library {

// The camera-roll movie of a saved file: one still picture for the whole length of the sound,
// saved into the camera roll so the sound can go wherever videos go.
//
// The movie lasts the file's duration in whole seconds (frame count N = twice that; the
// picture shows at 0 s and again at (N − 1) / 2 s, the movie ends at N / 2 s) and carries that
// much of the file's sound; a file without sound gives a silent movie. It is written into a
// working file of its own in the temporary folder, copied into the camera roll under a new
// name, and the working file is removed whatever happened.
//
// Every stage is checked: a file that gives no sound of a second or more (it is gone, damaged,
// not audio, or a picture), a file shorter than one second (N = 0 could hold no frame), a
// missing picture, a failed movie and a failed save each end the request with its reason.
//
// Thread safety: no screen, no shared state; the library runs it on the serial queue
// "ImageToVideoQueue".
class CameraRollMovie {
  public:
    static constexpr const char* kQueueLabel = "ImageToVideoQueue";
    static constexpr const char* kPictureName = "Lockscreen.png";

    enum class Status { Saved, NotSound, TooShort, NoPicture, WriteFailed, SaveFailed };
    struct Result {
        Status status = Status::WriteFailed;
        std::optional<std::filesystem::path> savedMovie;  // in the camera roll, when saved
        std::string error;                                // why not, otherwise (the log's)
        // Why not, in the words a user reads (no working file, no library's name).
        core::Error reason() const;
        bool ok() const { return status == Status::Saved; }
    };

    // The whole request, synchronously.
    static Result make(const std::filesystem::path& audio, const ui::ImagePtr& picture);

    // N: twice the file's duration in whole seconds; 0 when it has none.
    static std::int64_t frameCount(const std::filesystem::path& audio);

    // The picture's pixels as the movie takes them: its own pixel width and height, drawn over
    // black (the movie has no transparency), rows as far apart as the buffer's stride.
    struct PixelBuffer {
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::vector<std::uint8_t> bytes;
        media::StillPicture picture() const;
    };
    static std::optional<PixelBuffer> newPixelBufferFromCGImage(const ui::Image& image);

    // Writes the movie of N frames' length with the audio file's sound into `movie`.
    static bool writeImagesToMovie(const PixelBuffer& frame, std::int64_t frameCount,
                                   const std::filesystem::path& audio,
                                   const std::filesystem::path& movie, std::string* error);
};

}  // namespace sondrift::library

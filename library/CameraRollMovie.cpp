#include "library/CameraRollMovie.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "library/SoundFileProblem.h"
#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/CameraRollWriter.h"

namespace sondrift::library {
namespace fs = std::filesystem;

namespace {

// A new, empty working file in the temporary folder that no other request can be given; the
// object removes it when it goes, however the request ended. It is a staging file, held
// locked while the movie is made, so that one a process left behind when it ended mid-movie
// is removed at the next start.
class WorkingFile {
  public:
    WorkingFile() {
        std::error_code error;
        fs::create_directories(core::AppHome::tmp(), error);
        staged_.emplace(core::AppHome::tmp() / "essai.mov");
    }
    const fs::path& path() const { return staged_->path(); }

  private:
    // Never committed: it is discarded when the object goes.
    std::optional<core::StagedFile> staged_;
};

CameraRollMovie::Result failure(CameraRollMovie::Status status, std::string error) {
    core::logLine("Camera-roll movie failed: %s", error.c_str());
    return {status, std::nullopt, std::move(error)};
}

}  // namespace

core::Error CameraRollMovie::Result::reason() const {
    using core::Error;
    using core::ErrorKind;
    switch (status) {
        case Status::Saved:
            break;
        case Status::NotSound:
            // The sound check's own words.
            return Error(ErrorKind::Unreadable, error);
        case Status::TooShort:
            return Error(ErrorKind::TooShort, "A movie needs a file of at least one second");
        case Status::NoPicture:
            return Error(ErrorKind::NotFound, "The movie's picture is missing");
        case Status::WriteFailed:
            return Error(ErrorKind::Failed, "The movie cannot be written");
        case Status::SaveFailed:
            return Error(ErrorKind::Failed, "The movie cannot be saved in the camera roll");
    }
    return Error(ErrorKind::Failed, "");
}

media::StillPicture CameraRollMovie::PixelBuffer::picture() const {
    media::StillPicture still;
    still.width = width;
    still.height = height;
    still.bytesPerRow = bytesPerRow;
    still.pixels = bytes.data();
    // cairo's native 32-bit pixels on a little-endian machine.
    still.layout = media::StillPicture::Layout::BGRA;
    return still;
}

std::int64_t CameraRollMovie::frameCount(const fs::path& audio) {
    const double seconds = media::AssetDuration::seconds(audio);
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return 2 * static_cast<std::int64_t>(std::floor(seconds));
}

std::optional<CameraRollMovie::PixelBuffer> CameraRollMovie::newPixelBufferFromCGImage(
    const ui::Image& image) {
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    if (width <= 0 || height <= 0) return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    PixelBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.bytesPerRow = cairo_image_surface_get_stride(surface);
    const std::uint8_t* data = cairo_image_surface_get_data(surface);
    buffer.bytes.assign(data, data + static_cast<size_t>(buffer.bytesPerRow) * height);
    cairo_surface_destroy(surface);
    return buffer;
}

bool CameraRollMovie::writeImagesToMovie(const PixelBuffer& frame, std::int64_t frameCount,
                                         const fs::path& audio, const fs::path& movie,
                                         std::string* error) {
    core::logLine("Write Started");
    return media::StillMovieWriter::writeMovie(frame.picture(), audio,
                                               static_cast<double>(frameCount) / 2, movie, error);
}

CameraRollMovie::Result CameraRollMovie::make(const fs::path& audio, const ui::ImagePtr& picture) {
    const std::int64_t frames = frameCount(audio);
    if (frames < 2) {
        // A file that gives no sound at all says so; a silent video of a second or more still
        // gives a (silent) movie.
        if (auto problem = soundFileProblem(audio))
            return failure(Status::NotSound, problem->message());
        // Below one second there is no whole second to show: no movie can be made.
        return failure(Status::TooShort, "the file is shorter than one second");
    }
    if (!picture) return failure(Status::NoPicture, "the movie's picture is missing");
    auto frame = newPixelBufferFromCGImage(*picture);
    if (!frame) return failure(Status::NoPicture, "the movie's picture cannot be drawn");

    WorkingFile movie;
    if (movie.path().empty())
        return failure(Status::WriteFailed, "no working file can be made in the temporary folder");
    std::string error;
    if (!writeImagesToMovie(*frame, frames, audio, movie.path(), &error))
        return failure(Status::WriteFailed, error);
    auto saved = media::CameraRollWriter::saveVideo(movie.path(), &error);
    if (!saved) return failure(Status::SaveFailed, error);
    return {Status::Saved, std::move(saved), {}};
}

}  // namespace sondrift::library

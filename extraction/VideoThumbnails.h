#pragma once

#include <filesystem>
#include <memory>

#include "platform/core/DispatchQueue.h"
#include "platform/ui/Image.h"

namespace sondrift::extraction {

// Square thumbnails of videos: the first picture, its middle cut square and scaled to the
// size asked, made on a queue of their own and kept for the process (by path and size, made
// again when the file changed).
//
//   jobs_.start<ui::ImagePtr>(VideoThumbnails::queue(), [path, pixels](core::JobContext&) {
//       return core::Result<ui::ImagePtr>::success(VideoThumbnails::make(path, pixels));
//   }, {}, [this](core::Result<ui::ImagePtr> image) { ... });
//
// Thread safety: make on the thumbnails' queue; cached and clear on any thread.
class VideoThumbnails {
  public:
    // The queue thumbnails are made on, one at a time.
    static std::shared_ptr<core::DispatchQueue> queue();
    // The thumbnail, made now or taken from the cache; null when the video shows no picture.
    static ui::ImagePtr make(const std::filesystem::path& video, int pixels);
    // The image made already, if any.
    static ui::ImagePtr cached(const std::filesystem::path& video, int pixels);
    // Forgets every thumbnail (tests).
    static void clear();
};

}  // namespace sondrift::extraction

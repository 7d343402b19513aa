#pragma once

#include <filesystem>
#include <functional>

#include "platform/ui/Image.h"

namespace sondrift::extraction {

// Square thumbnails of videos: the first picture, its middle cut square and scaled to the
// size asked, made on a queue of their own and kept for the process (by path and size, made
// again when the file changed). Main thread only; the completion is posted to the main queue
// (null when the video shows no picture).
class VideoThumbnails {
  public:
    static void thumbnail(const std::filesystem::path& video, int pixels,
                          std::function<void(ui::ImagePtr)> completion);
    // The image made already, if any.
    static ui::ImagePtr cached(const std::filesystem::path& video, int pixels);
    // Forgets every thumbnail (tests).
    static void clear();
};

}  // namespace sondrift::extraction

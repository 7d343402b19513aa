#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sondrift::media {

// One video of the camera roll.
struct CameraRollVideo {
    std::filesystem::path path;
    double durationSeconds = 0;  // 0 when the container does not tell
    std::filesystem::file_time_type modified;
    bool hasSound = false;
};

// The camera roll read as the phone's assets library enumerates its saved-photos group: the
// videos among the regular files directly in the folder (sub-folders and links to elsewhere
// are not the camera roll's), oldest first by modification time, then by name. A file counts
// as a video when FFmpeg finds a moving picture in it: an audio file with cover art or a
// still image does not. A file FFmpeg cannot read is skipped with a log line.
//
// Thread safety: any thread; enumerate reads in the background and answers on the main queue.
class CameraRoll {
  public:
    static std::vector<CameraRollVideo> listVideos(const std::filesystem::path& folder);
    // Reads core::AppHome::cameraRoll() on a global queue; the completion is posted to the
    // main queue with the videos, or with nothing and the reason when the folder cannot be
    // read (access refused, missing).
    static void enumerate(
        std::function<void(std::vector<CameraRollVideo> videos, std::string error)> completion);
    // What one file holds; false (with the reason) when it is not a readable movie.
    static bool probeVideo(const std::filesystem::path& path, CameraRollVideo& video,
                           std::string* reason = nullptr);
};

}  // namespace sondrift::media

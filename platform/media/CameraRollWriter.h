#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sondrift::media {

// Saves movies into the camera roll (core::AppHome::cameraRoll(), a folder of videos) under
// a new name that no file there has: "Sondrift_<yyyyMMdd>_<HHmmss>.mov", with "-2", "-3", …
// added when that name is taken. The name is reserved atomically, so two saves at the same
// second never overwrite each other. The movie is copied; the caller keeps its own file.
//
// Thread safety: any thread.
class CameraRollWriter {
  public:
    // The path of the saved movie; nothing with the reason in *error.
    static std::optional<std::filesystem::path> saveVideo(const std::filesystem::path& movie,
                                                          std::string* error = nullptr);
    // The same on a global queue; the completion is posted to the main queue with the saved
    // path, or nothing and the reason.
    static void writeVideoAtPathToSavedPhotosAlbum(
        const std::filesystem::path& movie,
        std::function<void(std::optional<std::filesystem::path> saved, std::string error)>
            completion);
};

}  // namespace sondrift::media

/*
 * Copies a movie into the camera-roll folder under a fresh timestamped name, and offers the same
 * work asynchronously. saveVideo checks the source and makes the folder. It then claims a name
 * with an exclusive create and copies the movie over that empty placeholder. The asynchronous form
 * runs saveVideo on a global queue and posts the outcome to the main queue.
 */
#include "platform/media/CameraRollWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

// Local time of the call to the second, formatted as %Y%m%d_%H%M%S, which is fifteen characters
// and fits the 32-byte buffer.
std::string stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm);
    return text;
}

}  // namespace

std::optional<fs::path> CameraRollWriter::saveVideo(const fs::path& movie, std::string* error) {
    auto refuse = [&](const std::string& reason) -> std::optional<fs::path> {
        if (error) *error = reason;
        return std::nullopt;
    };
    std::error_code ec;
    if (!fs::is_regular_file(movie, ec)) return refuse("no movie at " + movie.string());
    const fs::path folder = core::AppHome::cameraRoll();
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return refuse("the camera roll " + folder.string() + " cannot be made");

    std::string extension = movie.extension().string();
    if (extension.empty()) extension = ".mov";
    const std::string base = "Sondrift_" + stamp();
    // The bare name is tried first, then -2, -3 and so on up to -9999. The stamp is taken once, so
    // every candidate shares it.
    for (int n = 1; n < 10000; ++n) {
        const fs::path target =
            folder / (n == 1 ? base + extension : base + "-" + std::to_string(n) + extension);
        // O_EXCL reserves the name: a file of that name, made by anyone, is never replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken name moves on to the next number; any other open error ends the save.
            if (errno == EEXIST) continue;
            return refuse("cannot create " + target.string() + ": " + std::strerror(errno));
        }
        ::close(fd);
        // overwrite_existing is needed because the reserved placeholder already exists at target;
        // without it the copy would fail.
        fs::copy_file(movie, target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            // A failed copy removes the placeholder, so no empty or partial file stays under the
            // reserved name.
            fs::remove(target, ec);
            return refuse("cannot copy the movie into the camera roll");
        }
        return target;
    }
    return refuse("no free name in the camera roll");
}

void CameraRollWriter::writeVideoAtPathToSavedPhotosAlbum(
    const fs::path& movie,
    std::function<void(std::optional<fs::path> saved, std::string error)> completion) {
    core::DispatchQueue::global()->async([movie, completion = std::move(completion)]() mutable {
        std::string error;
        auto saved = saveVideo(movie, &error);
        // saved and error are copied into the main-queue task; a null completion is allowed and
        // not called.
        core::MainQueue::async([saved, error, completion = std::move(completion)] {
            if (completion) completion(saved, error);
        });
    });
}

}  // namespace sondrift::media

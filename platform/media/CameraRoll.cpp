/*
 * Finds the movies in the camera-roll folder with FFmpeg. probeVideo opens one file, inspects its
 * streams and fills a CameraRollVideo. listVideos runs probeVideo over the regular files directly
 * in a folder and sorts the results. enumerate runs listVideos on a global dispatch queue and
 * hands the list, or an error, to its completion on the main queue. Calls share no state.
 */
#include "platform/media/CameraRoll.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace fs = std::filesystem;

bool CameraRoll::probeVideo(const fs::path& path, CameraRollVideo& video, std::string* reason) {
    quietFfmpegLog();
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input leaves format null, which avformat_close_input below accepts.
    int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(format, nullptr);
    if (status < 0) {
        if (reason) *reason = ffmpegErrorText(status);
        avformat_close_input(&format);
        return false;
    }
    // Still pictures come through FFmpeg's image demuxers, which show them as one-frame video.
    const char* demuxer = format->iformat ? format->iformat->name : "";
    // A demuxer name containing image2 or _pipe marks a still picture, which is refused even
    // though it shows a video stream with a width.
    const bool stillImage = std::strstr(demuxer, "image2") || std::strstr(demuxer, "_pipe");
    bool moving = false;
    bool sound = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // A video stream counts as moving only when it is not attached cover art and has a known
        // width, so an audio file with an embedded picture is not a video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->codecpar->width > 0)
            moving = true;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) sound = true;
    }
    // The fields are filled before the moving-picture test, so a refused file still leaves its
    // path, sound flag and duration in video.
    video.path = path;
    video.hasSound = sound;
    // The container duration is in AV_TIME_BASE units; a missing or non-positive value leaves 0.
    video.durationSeconds = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                ? static_cast<double>(format->duration) / AV_TIME_BASE
                                : 0;
    avformat_close_input(&format);
    if (!moving || stillImage) {
        if (reason) *reason = "no moving picture";
        return false;
    }
    return true;
}

std::vector<CameraRollVideo> CameraRoll::listVideos(const fs::path& folder) {
    std::vector<CameraRollVideo> videos;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return videos;
    for (const auto& entry : it) {
        std::error_code entryError;
        // symlink_status: a link is not a file of this folder, wherever it points.
        if (!fs::is_regular_file(entry.symlink_status(entryError)) || entryError) continue;
        CameraRollVideo video;
        std::string reason;
        if (!probeVideo(entry.path(), video, &reason)) {
            // A file that opens but holds no moving picture is skipped silently; other failures,
            // such as FFmpeg refusing the file, are logged.
            if (reason != "no moving picture")
                core::logLine("Camera roll: skipping %s (%s)", entry.path().filename().c_str(),
                              reason.c_str());
            continue;
        }
        // When the time cannot be read, last_write_time answers file_time_type::min(), so such a
        // file sorts first.
        video.modified = entry.last_write_time(entryError);
        videos.push_back(std::move(video));
    }
    // Equal modification times fall back to the file name, so the order does not depend on the
    // directory order.
    std::sort(videos.begin(), videos.end(), [](const auto& a, const auto& b) {
        if (a.modified != b.modified) return a.modified < b.modified;
        return a.path.filename() < b.path.filename();
    });
    return videos;
}

void CameraRoll::enumerate(
    std::function<void(std::vector<CameraRollVideo>, std::string)> completion) {
    const fs::path folder = core::AppHome::cameraRoll();
    core::DispatchQueue::global()->async([folder, completion = std::move(completion)]() mutable {
        std::error_code ec;
        std::string error;
        std::vector<CameraRollVideo> videos;
        if (!fs::is_directory(folder, ec)) {
            error = "the camera roll " + folder.string() + " cannot be read";
        } else {
            // The folder is opened here only to tell an unreadable folder from an empty one, since
            // listVideos answers an empty list for both.
            fs::directory_iterator probe(folder, ec);
            if (ec)
                error = "the camera roll " + folder.string() + " cannot be read: " + ec.message();
            else
                videos = listVideos(folder);
        }
        // Exactly one completion is posted, carrying either the videos or a non-empty error; the
        // completion is moved through both lambdas.
        core::MainQueue::async([completion = std::move(completion), videos = std::move(videos),
                                error = std::move(error)]() mutable {
            completion(std::move(videos), std::move(error));
        });
    });
}

}  // namespace sondrift::media

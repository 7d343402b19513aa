#include "platform/media/AssetDuration.h"

#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaURL.h"

namespace sondrift::media {

double AssetDuration::seconds(const std::filesystem::path& path) {
    MediaInfo info;
    if (!probeMedia(path, info)) return 0;
    // A movie lasts as long as its container says (its longest track). For sound alone the
    // stream's own length is used: exact for PCM files, where the container's duration is an
    // estimate from the byte rate.
    if (!info.hasVideo && info.hasAudio && info.audioDurationSeconds > 0)
        return info.audioDurationSeconds;
    return info.durationSeconds > 0 ? info.durationSeconds : 0;
}

double AssetDuration::secondsOfURL(const std::string& url) {
    auto path = MediaURL::pathFromURL(url);
    return path ? seconds(*path) : 0;
}

}  // namespace sondrift::media

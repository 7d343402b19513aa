#pragma once

#include <filesystem>
#include <string>

namespace sondrift::media {

// The duration of any media file (audio or video), as the phone's media assets answer it.
// Any thread.
class AssetDuration {
  public:
    // Seconds; 0 when the file cannot be opened or its duration is unknown. For a file of
    // sound alone, the sound's own length (exact for PCM files); for a movie, the container's.
    static double seconds(const std::filesystem::path& path);
    // The same for a "file://" URL, a music-library item's URL or a plain path.
    static double secondsOfURL(const std::string& url);
};

}  // namespace sondrift::media

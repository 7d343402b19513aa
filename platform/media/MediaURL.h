#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sondrift::media {

// The addresses media objects are made from: a plain path, a "file://" URL (percent-encoded)
// or a music-library item's "ipod-library://item/item.<ext>?id=<n>" URL. Any thread.
class MediaURL {
  public:
    // The file the address names; nothing for an unknown scheme or a library item that is
    // not in the library.
    static std::optional<std::filesystem::path> pathFromURL(const std::string& url);
    // "file://" and the path, percent-encoded where needed.
    static std::string fileURLWithPath(const std::filesystem::path& path);
};

}  // namespace sondrift::media

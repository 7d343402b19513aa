#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaItem.h"

namespace sondrift::media {

// The music library: lists the audio files under the music folder (recursively), with their
// tags. Any thread; the listing is read again by reload().
class MusicLibrary {
  public:
    static MusicLibrary& shared();

    std::vector<MediaItem> items();
    std::optional<MediaItem> itemWithPersistentID(std::uint64_t persistentID);
    void reload();

    // The song files under a folder (recursively), by their extension alone, sorted by path:
    // no file is opened, so a large folder is listed quickly. items() probes these.
    static std::vector<std::filesystem::path> songFiles(const std::filesystem::path& root);

    static std::uint64_t persistentIDForRelativePath(const std::string& relativePath);
    // The "id" query key of an "ipod-library" URL, as an unsigned 64-bit number.
    static std::optional<std::uint64_t> persistentIDFromURL(const std::string& url);
    // The cover picture from the tags (attached picture), or empty.
    static std::vector<std::uint8_t> artwork(const MediaItem& item,
                                             std::string* mimeType = nullptr);
};

}  // namespace sondrift::media

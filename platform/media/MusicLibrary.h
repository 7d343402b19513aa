#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaItem.h"

namespace sondrift::media {

// The music library: lists the audio files under the music folder (recursively), with their
// tags, sorted by path.
//
// What the probes found is kept in an index in the caches folder (MusicIndex), so a listing
// is known at once after a restart. A refresh lists the folder, probes only the files that
// are new or whose size or modification time moved (on a few threads), drops the files that
// went away and writes the changes to the index. A file that cannot be read as audio is
// skipped (and logged) without stopping the refresh. A music folder that is missing or cannot
// be read changes nothing of what is known (nor the index): the listing is empty while it is
// away, folderState() says why, and its songs are back at once when it returns.
//
// Thread safety: every function may be called from any thread. items(), reload() and
// itemWithPersistentID() may wait for a refresh, so the main thread uses knownItems() and
// watchItems(), which never do. The state follows the music and caches folders when they move
// (tests and the command line move them).
class MusicLibrary {
  public:
    static MusicLibrary& shared();

    // The whole listing. The first call for a folder refreshes it on the caller's thread (only
    // what changed since the index was written is probed); later calls answer what is known.
    std::vector<MediaItem> items();
    // From what is known; a song not known yet is looked for with one more refresh.
    std::optional<MediaItem> itemWithPersistentID(std::uint64_t persistentID);
    // Refreshes the listing on the caller's thread.
    void reload();

    // What is known now (the index, and what refreshes found since), without looking at the
    // folder. Reads the index the first time, a few milliseconds for thousands of songs.
    std::vector<MediaItem> knownItems();

    // The listing as it comes, for a screen that shows it: `update` is called first at once
    // with what is known (on the caller's thread when that is in memory already, else on a
    // background thread once the index is read), then on a background thread as a refresh
    // finds more, and last with complete = true once a refresh that began after this call has
    // ended; then it is let go. The calls never overlap, and each listing is at least as new
    // as the one before. Never waits for a refresh or for the index.
    using ItemsUpdate = std::function<void(std::vector<MediaItem> items, bool complete)>;
    void watchItems(ItemsUpdate update);
    // Forgets what is in memory, as a new process would: the index is read again on next use.
    void forget();

    // The music folder as the index was read or the last refresh found it (Available before
    // either).
    MusicFolderState folderState();
    // Looks at a folder now: Available, or why it cannot be listed, with the reason in words
    // in *reason ("the music folder /media/usb/Music is missing").
    static MusicFolderState checkFolder(const std::filesystem::path& folder,
                                        std::string* reason = nullptr);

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

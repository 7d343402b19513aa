#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/SqliteStore.h"
#include "platform/media/MediaItem.h"

struct sqlite3;

namespace sondrift::media {

// One row of the music index: a file of the music folder as it was when it was last probed.
struct MusicIndexEntry {
    std::string relativePath;  // in the music folder, with "/" separators
    std::int64_t size = 0;     // bytes
    std::int64_t modificationTimeNs = 0;
    // The file could not be read as audio: it is not listed, and not probed again until its
    // size or modification time moves.
    bool failed = false;
    // persistentID, title (what the picker shows: the tag, else the file stem), artist,
    // albumTitle, playbackDuration. The path is filled in from the folder when read back.
    MediaItem item;
};

// The music library's index: what the probes of the music folder found, kept in one SQLite
// file (WAL) in the caches folder so that the library is known at once after a restart.
//
// A file that cannot be the index (corrupt, truncated, another program's, an older layout) is
// set aside as "MusicLibrary.sqlite.corrupt-<time>" and a new, empty index made in its place
// (core::SqliteStore); an index of another version, or of another music folder's songs, is
// emptied. Either way the next refresh probes the folder again. Every value reaches SQL as a
// bound parameter.
//
// Thread safety: none. One thread uses an open index at a time (the library's refresh); two
// instances on one file (two threads, two processes) are safe as SQLite makes them.
class MusicIndex {
  public:
    static constexpr const char* kFileName = "MusicLibrary.sqlite";
    // Stored as the file's user_version; a file of another number is rebuilt.
    static constexpr int kVersion = 1;

    // Opens (or creates) the index at `file` for the songs of `musicFolder`. Null only when
    // no index can be kept at all (the caches folder cannot be written): the library then
    // works from the folder alone.
    static std::unique_ptr<MusicIndex> open(const std::filesystem::path& file,
                                            const std::filesystem::path& musicFolder);
    ~MusicIndex();
    MusicIndex(const MusicIndex&) = delete;
    MusicIndex& operator=(const MusicIndex&) = delete;

    // Every row, with item.path made from the music folder. An index that turns out to be
    // damaged while it is read is rebuilt empty, and the answer is then empty.
    std::vector<MusicIndexEntry> entries();

    // Writes new and changed rows and drops the removed paths, in one transaction. False
    // (logged) when the write failed; a damaged file is then rebuilt empty, so the next
    // refresh probes again rather than trusting it.
    bool store(const std::vector<MusicIndexEntry>& changed,
               const std::vector<std::string>& removedPaths);

    const std::filesystem::path& file() const { return file_; }

  private:
    MusicIndex(std::filesystem::path file, std::filesystem::path musicFolder)
        : file_(std::move(file)), musicFolder_(std::move(musicFolder)) {}
    // Opens the file (a damaged one is set aside and made again); false when no index can be
    // kept.
    bool openStore();
    // Makes the tables of a new file, empties one of another version or folder.
    core::SqliteStore::Check prepare(sqlite3* db, std::string& problem);
    void close();
    // Sets the file aside (with its WAL and shared-memory files) and makes a fresh one.
    bool rebuild(const std::string& reason);

    std::filesystem::path file_;
    std::filesystem::path musicFolder_;
    sqlite3* db_ = nullptr;
};

}  // namespace sondrift::media

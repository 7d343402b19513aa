#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace sondrift::services {

// The song files of the music folder as the recognition catalogue sees them: each file's
// path, size and modification time, compared with what the catalogue knows, so that a pass
// fingerprints only new and changed files and forgets the removed ones.
//
// The scan is kept apart from the fingerprinting on purpose: where the file list comes from
// (a walk over the folder today) can change without touching the catalogue's fingerprints.
//
// Thread safety: the functions are pure; any thread may call them.
class MusicFolderScan {
  public:
    struct File {
        std::filesystem::path path;
        std::int64_t size = 0;
        std::int64_t mtime = 0;  // the file clock's ticks
    };
    // A file the catalogue already holds, by its path.
    struct Known {
        std::int64_t id = 0;
        std::int64_t size = 0;
        std::int64_t mtime = 0;
    };
    struct Changes {
        std::vector<File> added;
        std::vector<File> changed;          // size or modification time moved
        std::vector<std::int64_t> removed;  // ids of known files that went away
        std::size_t unchanged = 0;
    };

    // The song files under folder (those the music library lists), with their sizes and
    // modification times; files that vanish or cannot be examined meanwhile are left out.
    static std::vector<File> list(const std::filesystem::path& folder);

    // What changed between the known files and a listing.
    static Changes compare(const std::vector<File>& listing,
                           const std::unordered_map<std::string, Known>& known);
};

}  // namespace sondrift::services

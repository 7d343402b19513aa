/*
 * Lists the music library's song files with their sizes and modification times, then sorts them
 * against the known files by path into added, changed, unchanged and removed.
 */
#include "platform/services/MusicFolderScan.h"

#include "platform/media/MusicLibrary.h"

namespace sondrift::services {
namespace fs = std::filesystem;

std::vector<MusicFolderScan::File> MusicFolderScan::list(const fs::path& folder) {
    std::vector<File> files;
    for (const fs::path& path : media::MusicLibrary::songFiles(folder)) {
        std::error_code ec;
        // A file that vanishes or cannot be examined between the library listing and this call is
        // skipped rather than failing the pass.
        auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
        if (ec) continue;
        auto time = fs::last_write_time(path, ec);
        if (ec) continue;
        // mtime is the raw tick count of the file clock, so it compares only with values taken the
        // same way.
        files.push_back({path, size, static_cast<std::int64_t>(time.time_since_epoch().count())});
    }
    return files;
}

MusicFolderScan::Changes MusicFolderScan::compare(
    const std::vector<File>& listing, const std::unordered_map<std::string, Known>& known) {
    Changes changes;
    std::unordered_map<std::string, bool> seen;
    seen.reserve(listing.size());
    for (const File& file : listing) {
        auto found = known.find(file.path.string());
        if (found == known.end()) {
            changes.added.push_back(file);
            continue;
        }
        // seen marks known paths present in the listing; any known path left unmarked afterwards
        // was removed.
        seen[found->first] = true;
        // A difference in either size or mtime marks the file changed, e.g. a file rewritten at
        // the same size but with a newer time.
        if (found->second.size == file.size && found->second.mtime == file.mtime)
            ++changes.unchanged;
        else
            changes.changed.push_back(file);
    }
    for (const auto& [path, entry] : known)
        if (!seen.count(path)) changes.removed.push_back(entry.id);
    return changes;
}

}  // namespace sondrift::services

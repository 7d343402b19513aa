#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "kit/File.h"

namespace sondrift::kit {

// The saved files: the regular files of the documents folder, one level deep, newest first
// by modification date. The folder is the library; nothing else records what was saved.
//
// Folders, links and other special entries are left out, so nothing that lists, plays or
// deletes a saved file ever follows a link out of the folder or works on a whole folder. An
// entry whose attributes cannot be read is skipped; a folder that cannot be read gives an
// empty list. Records of equal dates come in no particular order. Any thread (the records
// it makes then belong to the caller's thread).
class SavedFileListing {
  public:
    // The library leaves out the share sheet's working file; the picker lists everything.
    enum class Filter { HideShareFile, AllFiles };

    // The one name the library never lists: the file the share sheet writes.
    static constexpr const char* kShareFileName = "ShareFile.mp3";

    static std::vector<std::shared_ptr<File>> loadFiles(const std::filesystem::path& folder,
                                                        Filter filter);

    // True when the path names a regular file itself (not a link to one).
    static bool isRegularFile(const std::filesystem::path& path);
};

}  // namespace sondrift::kit

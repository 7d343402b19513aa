#pragma once

#include <filesystem>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Result.h"

namespace sondrift::core {

// A file written under a staging name and moved over its target only once it is complete.
// Until commit() succeeds the target keeps whatever it held before, so a failed or partial
// write never loses the old file; the staging file is removed when the object goes away
// uncommitted.
//
// The staging file lies on the target folder's file system, so that the final rename is
// atomic: in the application's temporary folder when that shares the target's file system
// (where no folder listing of saved files can see it), else beside the target as a hidden
// file. It is created empty, with the permissions of an ordinary saved file.
//
// Thread safety: one object is used by one thread at a time.
class StagedFile {
  public:
    explicit StagedFile(std::filesystem::path target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when no staging file could be made; then nothing may be written.
    bool isValid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& target() const { return target_; }

    // Renames the staging file over the target. False (and the staging file removed) when
    // the rename failed; the target is then unchanged.
    bool commit();
    // Removes the staging file now.
    void discard();
    // Why no staging file could be made, or why the commit failed.
    Error error() const;

    // Copies the bytes of `source` over `target` through a staging file: the target is replaced
    // only by a complete copy. A failure says why in the system's words (a full disk reads "No
    // space left on device").
    static Result<> copy(const std::filesystem::path& source, const std::filesystem::path& target);

    // True for the names staging files are made under ("staging-XXXXXX" in the temporary
    // folder, ".staging-XXXXXX" beside the target).
    static bool isStagingName(const std::string& fileName);
    // Removes the staging files in the temporary folder and the documents folder that no
    // living object holds: the leftovers of a process that ended mid-save. Answers how many
    // it removed. Called once at start.
    static int removeLeftovers();

  private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    bool committed_ = false;
    // The errno of the failed creation or rename; 0 for none.
    int errno_ = 0;
    // Holds the lock on the staging file; -1 when none.
    int lockFd_ = -1;
};

}  // namespace sondrift::core

#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/File.h"

namespace sondrift::library {

// The player's title and its renaming of the current file, with no screen.
//
// The title is the file name without its last 4 characters (the dot and a three-letter
// extension of the saved files); characters are Unicode code points, so a title is never cut
// inside a multi-byte character. The rename field offers the name without its extension.
//
// A rename keeps the old extension and the folder: the typed name goes through the file-name
// validator, so it can never leave the documents folder, and the move never replaces another
// file. On success the File record gets the new path; the player's queue holds that same record,
// so it follows. On any failure the file, the record and the title stay as they were.
//
// Main thread only (the move itself is one system call, or two on file systems without an
// atomic no-replace rename).
class PlayerRename {
  public:
    enum class Status {
        Renamed,      // the file has its new name
        Unchanged,    // the typed name is the file's name already: nothing was done
        EmptyName,    // only blanks were typed: the screen asks for a name again
        InvalidName,  // the validator refused the typed name ("/", "..", control characters...)
        NameTaken,    // another file has that name; both files are left as they were
        MoveFailed,   // the file system refused the move (the file is gone, no permission...)
    };

    // What a rename did. The screen shows the "NewFileNameTitle" alert for EmptyName and the
    // "Title Error" alert for the other failures.
    struct Result {
        Status status = Status::MoveFailed;
        std::string title;  // the title to show after a success: the name as typed
        std::string error;  // why it failed, for the log; empty after a success

        bool ok() const { return status == Status::Renamed || status == Status::Unchanged; }
        explicit operator bool() const { return ok(); }
    };

    // How a move avoids replacing an existing file.
    enum class MoveMethod {
        Automatic,        // an atomic no-replace rename, or link and unlink where it is missing
        RenameNoReplace,  // only the atomic no-replace rename
        LinkThenUnlink,   // a hard link under the new name, then the old name removed
    };

    // The file name (the last path component) without its last 4 characters; a name of fewer
    // than 4 characters is shown whole.
    static std::string title(const std::filesystem::path& filepath);

    // The text the rename field starts with: the file name without its extension and the dot
    // before it (the whole name when it has none).
    static std::string fieldText(const std::filesystem::path& filepath);

    // Renames the record's file to `typed` plus the old extension, in the same folder. `typed`
    // is used as typed, blanks included.
    static Result rename(kit::File& file, std::string_view typed);

    // Moves `from` to `to` unless something exists at `to`; answers std::errc::file_exists in
    // that case, another error when the move failed, and no error when the file moved.
    static std::error_code moveWithoutReplacing(const std::filesystem::path& from,
                                                const std::filesystem::path& to,
                                                MoveMethod method = MoveMethod::Automatic);
};

}  // namespace sondrift::library

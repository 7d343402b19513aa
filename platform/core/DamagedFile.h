#pragma once

#include <ctime>
#include <filesystem>
#include <span>
#include <string>

namespace sondrift::core {

// A file of the application's own whose content cannot be used (a store that is not a
// database any more, a settings file that does not parse) is kept for inspection beside it
// as "<name>.corrupt-<UTC time>", and the application starts that file afresh instead of
// failing at every launch. The stores and the user defaults set their damaged files aside
// this one way.
//
// Thread safety: any thread; two callers must not set the same file aside at once.
class DamagedFile {
  public:
    // Moves `file` to "<file>.corrupt-<yyyymmddThhmmssZ>" ("-2", "-3"… added when that name
    // is taken), and each side file "<file><suffix>" that exists (an SQLite store's "-wal",
    // "-shm", "-journal") to the same new name with its suffix, so that nothing of the old
    // file is replayed onto the new one. Answers the new path of the file; empty when it
    // could not be moved, with the reason in *error.
    static std::filesystem::path setAside(const std::filesystem::path& file,
                                          std::span<const char* const> sideSuffixes = {},
                                          std::string* error = nullptr);

    // The name a file set aside at the given moment gets (without the "-2" of a taken one).
    static std::string asideName(const std::string& fileName, std::time_t when);
};

}  // namespace sondrift::core

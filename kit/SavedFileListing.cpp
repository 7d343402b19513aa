#include "kit/SavedFileListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/core/StagedFile.h"

namespace sondrift::kit {
namespace fs = std::filesystem;

namespace {

// The entry's modification date, read from the file system itself: nothing when the date lies
// beyond what the calendar clock can hold (a file from a device with a wrong clock, or from an
// archive, can carry a year past 2262), so that such a file is still listed, without a date.
// False when the entry cannot be looked at.
bool modificationDate(const fs::path& path, std::optional<File::Date>& date) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    using Duration = File::Date::duration;
    constexpr auto kLimitSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count() - 1;
    const auto seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    if (seconds > kLimitSeconds || seconds < -kLimitSeconds) {
        date.reset();
        return true;
    }
    date = File::Date(std::chrono::duration_cast<Duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return true;
}

}  // namespace

std::vector<std::shared_ptr<File>> SavedFileListing::loadFiles(const fs::path& folder,
                                                               Filter filter) {
    std::vector<std::shared_ptr<File>> files;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return files;
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        const fs::path path = folder / entries->path().filename();
        if (filter == Filter::HideShareFile && path.filename() == kShareFileName) continue;
        // A save in progress (or one a crash cut short) is not a saved file.
        if (core::StagedFile::isStagingName(path.filename().string())) continue;
        // Asked afresh (never the listing's cached type), so an entry that cannot be looked
        // at is skipped rather than listed with made-up attributes.
        std::error_code statusError;
        const fs::file_status status = fs::symlink_status(path, statusError);
        if (statusError || status.type() != fs::file_type::regular) continue;
        std::optional<File::Date> modified;
        if (!modificationDate(path, modified)) continue;
        files.push_back(std::make_shared<File>(path, modified));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a->date() > b->date(); });
    return files;
}

bool SavedFileListing::isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular && !error;
}

}  // namespace sondrift::kit

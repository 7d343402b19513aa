#include "kit/SavedFileListing.h"

#include <algorithm>
#include <system_error>

#include "platform/core/StagedFile.h"

namespace sondrift::kit {
namespace fs = std::filesystem;

namespace {

// The file clock's time as a calendar date.
File::Date toDate(fs::file_time_type time) {
    return std::chrono::time_point_cast<File::Date::duration>(
        fs::file_time_type::clock::to_sys(time));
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
        std::error_code timeError;
        const fs::file_time_type modified = fs::last_write_time(path, timeError);
        if (timeError) continue;
        files.push_back(std::make_shared<File>(path, toDate(modified)));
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

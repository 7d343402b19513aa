/*
 * Builds the timestamped name for a damaged file, then renames the file and each existing side
 * file to that name.
 */
#include "platform/core/DamagedFile.h"

#include <ctime>

namespace sondrift::core {
namespace fs = std::filesystem;

std::string DamagedFile::asideName(const std::string& fileName, std::time_t when) {
    std::tm tm{};
    // The time is taken in UTC, so the name does not depend on the local time zone.
    gmtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    return fileName + ".corrupt-" + stamp;
}

fs::path DamagedFile::setAside(const fs::path& file, std::span<const char* const> sideSuffixes,
                               std::string* error) {
    const std::string base =
        (file.parent_path() / asideName(file.filename().string(), std::time(nullptr))).string();
    fs::path aside = base;
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as a taken name. The first clash adds
    // "-2", the next "-3", and so on.
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
        aside = base + "-" + std::to_string(n);
    fs::rename(file, aside, ec);
    if (ec) {
        if (error) *error = "cannot move " + file.string() + " aside: " + ec.message();
        return {};
    }
    for (const char* suffix : sideSuffixes) {
        const fs::path side = file.string() + suffix;
        std::error_code sideError;
        if (!fs::exists(fs::symlink_status(side, sideError))) continue;
        fs::rename(side, aside.string() + suffix, sideError);
        // A side file that stays would be taken for the new file's own: it goes.
        if (sideError) fs::remove(side, sideError);
    }
    return aside;
}

}  // namespace sondrift::core

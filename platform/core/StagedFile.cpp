#include "platform/core/StagedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/core/AppHome.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

bool deviceOf(const fs::path& path, dev_t& device) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    return true;
}

// Makes a new empty file from a mkstemp pattern; answers its path, or nothing.
fs::path makeUnique(const fs::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    // mkstemp makes the file private to the user; a saved file has the usual permissions.
    ::fchmod(fd, 0644);
    ::close(fd);
    return pattern;
}

}  // namespace

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
    fs::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    dev_t targetDevice{};
    if (!deviceOf(folder, targetDevice)) return;

    fs::path tmp = AppHome::tmp();
    dev_t tmpDevice{};
    std::error_code ec;
    if (fs::is_directory(tmp, ec) && deviceOf(tmp, tmpDevice) && tmpDevice == targetDevice) {
        path_ = makeUnique(tmp, "staging-");
        if (!path_.empty()) return;
    }
    path_ = makeUnique(folder, ".staging-");
}

StagedFile::~StagedFile() {
    if (!committed_) discard();
}

bool StagedFile::commit() {
    if (path_.empty() || committed_) return committed_;
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void StagedFile::discard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
}

}  // namespace sondrift::core

/*
 * Writes a file under a staging name and renames it over its target only when it is complete. The
 * constructor picks a folder on the target's file system, makes the file with mkostemp and holds
 * an flock on it through lockFd_ until commit() or discard(). removeLeftovers() relies on that
 * lock: a staging file whose lock it can take belongs to no living object. copy() drives one
 * StagedFile through open, write loop, close and commit.
 */
#include "platform/core/StagedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/AppHome.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

// st_dev tells which file system a path is on; a rename works only within one, so the staging
// folder must match the target's.
bool deviceOf(const fs::path& path, dev_t& device) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    return true;
}

constexpr const char* kTmpPrefix = "staging-";
constexpr const char* kBesidePrefix = ".staging-";

// Makes a new empty file from a mkstemp pattern and locks it; answers its path, or nothing,
// with the locked descriptor in lockFd.
fs::path makeUnique(const fs::path& folder, const std::string& prefix, int& lockFd) {
    // The six X's are replaced to make the name unique; the length stays the prefix plus six, as
    // hasPrefixAndSuffix expects.
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkstemp makes the file private to the user; a saved file has the usual permissions.
    ::fchmod(fd, 0644);
    // The descriptor stays open, because closing it would drop the lock that marks the file as in
    // use.
    lockFd = fd;
    return pattern;
}

// Matches only the prefix followed by exactly six ASCII letters or digits: "staging-a1B2c3"
// matches, "staging-abc" does not.
bool hasPrefixAndSuffix(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the staging files under one prefix in folder that nobody holds locked.
int removeUnlocked(const fs::path& folder, const std::string& prefix) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return 0;
    // increment(ec) reports a listing error through ec instead of throwing, and the loop then
    // stops.
    for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
        if (ec) break;
        const std::string name = entries->path().filename().string();
        if (!hasPrefixAndSuffix(name, prefix)) continue;
        const fs::path path = folder / name;
        // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO under such a name is not ours to open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {};
        // Taking the lock here shows that no living StagedFile holds the file; the close below
        // releases it after the unlink.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
    fs::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    dev_t targetDevice{};
    if (!deviceOf(folder, targetDevice)) {
        errno_ = errno;
        return;
    }

    fs::path tmp = AppHome::tmp();
    dev_t tmpDevice{};
    std::error_code ec;
    // The temporary folder is used only when it exists and sits on the target's device; if
    // creation there fails, the file is made beside the target.
    if (fs::is_directory(tmp, ec) && deviceOf(tmp, tmpDevice) && tmpDevice == targetDevice) {
        path_ = makeUnique(tmp, kTmpPrefix, lockFd_);
        if (!path_.empty()) return;
    }
    path_ = makeUnique(folder, kBesidePrefix, lockFd_);
    if (path_.empty()) errno_ = errno;
}

StagedFile::~StagedFile() {
    if (!committed_) discard();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool StagedFile::isStagingName(const std::string& fileName) {
    return hasPrefixAndSuffix(fileName, kTmpPrefix) || hasPrefixAndSuffix(fileName, kBesidePrefix);
}

// Only the top level of each folder is listed, so staging files beside targets in subfolders of
// the documents folder are not found.
int StagedFile::removeLeftovers() {
    return removeUnlocked(AppHome::tmp(), kTmpPrefix) +
           removeUnlocked(AppHome::documents(), kBesidePrefix);
}

bool StagedFile::commit() {
    // Without a staging file the answer is false; a second call after a success answers true again
    // without renaming.
    if (path_.empty() || committed_) return committed_;
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        errno_ = errno;
        discard();
        return false;
    }
    committed_ = true;
    // After the rename the file bears the target's name, which removeLeftovers never matches, so
    // the lock can go.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    return true;
}

Result<> StagedFile::copy(const fs::path& source, const fs::path& target) {
    // A plain read and write loop: the library's copy reports a short copy onto a full disk as
    // an input/output error, and the user must read that the disk is full.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Error::fromErrno(errno).within("The file cannot be read");
    StagedFile staged(target);
    if (!staged.isValid()) {
        ::close(in);
        return staged.error().within("The copy cannot be written");
    }
    // A second descriptor for writing; the object's own descriptor only keeps the lock.
    const int out = ::open(staged.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return Error::fromErrno(code).within("The copy cannot be written");
    }
    std::vector<char> buffer(1 << 20);
    std::optional<Error> failure;
    while (!failure) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // An interrupted read is retried; 0 means end of file and ends the loop.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = Error::fromErrno(errno).within("The file cannot be read");
        if (got <= 0) break;
        for (ssize_t done = 0; done < got && !failure;) {
            const ssize_t put =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write that stores nothing counts as a full disk, so the message names the lack of
            // space.
            if (put <= 0)
                failure =
                    Error::fromErrno(put < 0 ? errno : ENOSPC).within("The copy cannot be written");
            else
                done += put;
        }
    }
    ::close(in);
    // close() can report a write the system had delayed; only the first failure is kept.
    if (::close(out) != 0 && !failure)
        failure = Error::fromErrno(errno).within("The copy cannot be written");
    // Returning here leaves the copy uncommitted, so staged's destructor removes the staging file
    // and the target is unchanged.
    if (failure) return *failure;
    if (!staged.commit()) return staged.error().within("The copy cannot be stored");
    return Result<>::success();
}

Error StagedFile::error() const {
    if (errno_ != 0) return Error::fromErrno(errno_);
    return Error(ErrorKind::Failed, "The file cannot be written");
}

void StagedFile::discard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

}  // namespace sondrift::core

#pragma once

// Files that are not regular files, for the tests of openers: a FIFO without a writer (opening
// it for reading the usual way waits for ever), a folder and a character device.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace sondrift::testing {

struct SpecialFile {
    const char* kind;
    std::filesystem::path path;
};

// Makes a FIFO and a folder in `folder`, and names /dev/zero (which reads for ever).
inline std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& folder) {
    const auto fifo = folder / "fifo.wav";
    ::mkfifo(fifo.c_str(), 0644);
    const auto directory = folder / "folder.wav";
    std::filesystem::create_directories(directory);
    return {{"FIFO", fifo}, {"folder", directory}, {"device", "/dev/zero"}};
}

// A file that cannot be removed while the object lives: its folder is made read-only, or, for
// root (whom permissions do not stop), the file itself is made immutable. locked() is false
// where neither holds (a file system without the flag); the test then has nothing to show.
class UndeletableFile {
  public:
    explicit UndeletableFile(std::filesystem::path file) : file_(std::move(file)) {
        if (::geteuid() != 0) {
            folderMode_ = std::filesystem::status(file_.parent_path()).permissions();
            std::filesystem::permissions(file_.parent_path(),
                                         std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
            locked_ = ::access(file_.parent_path().c_str(), W_OK) != 0;
            return;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    ~UndeletableFile() {
        if (folderMode_) {
            std::filesystem::permissions(file_.parent_path(), *folderMode_);
            return;
        }
        if (!locked_) return;
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool locked() const { return locked_; }

  private:
    std::filesystem::path file_;
    std::optional<std::filesystem::perms> folderMode_;
    bool locked_ = false;
};

// Runs an opener that must answer at once. Answers false when it is still waiting after
// five seconds; a FIFO it waits on is then opened from the writing side, so it ends.
template <typename T>
bool answersWithoutBlocking(const std::filesystem::path& path, std::function<T()> open,
                            T* result = nullptr) {
    auto future = std::async(std::launch::async, std::move(open));
    if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        T value = future.get();
        if (result) *result = std::move(value);
        return true;
    }
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    future.wait();
    if (writer >= 0) ::close(writer);
    return false;
}

}  // namespace sondrift::testing

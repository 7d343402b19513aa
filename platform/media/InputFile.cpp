/*
 * Checks that a user-named path is a regular file, either through stat alone or by opening it
 * without blocking and then checking the open descriptor.
 */
#include "platform/media/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sondrift::media {

std::optional<std::string> InputFile::checkRegularFile(const std::filesystem::path& path,
                                                       int* errorNumber) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(path.c_str(), &info) != 0) {
        const int code = errno;
        if (errorNumber) *errorNumber = code;
        return path.string() + ": " + std::strerror(code);
    }
    if (!S_ISREG(info.st_mode)) {
        if (errorNumber) *errorNumber = EINVAL;
        return path.string() + ": not a regular file";
    }
    return std::nullopt;
}

int InputFile::openRegularFile(const std::filesystem::path& path, std::string* error) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // fstat looks at the opened descriptor itself, not at the path a second time.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (error) *error = path.string() + ": not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // With O_NONBLOCK cleared, reads block as usual; should F_GETFL fail, the descriptor stays
    // non-blocking.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace sondrift::media

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sondrift::media {

// Checks made before a file the user named is opened for reading, and on what it claims.
// Any thread.
//
// Opening a FIFO, a character device or a socket for reading can block for ever (or read
// for ever), so every opener of a user-named file asks isReadableRegularFile() first: it
// looks without opening anything that could block.
class InputFile {
  public:
    // Nothing when path names a regular file (symbolic links followed); otherwise the reason,
    // "<path>: not a regular file" or "<path>: <errno text>"; *errorNumber gets the errno
    // value (EINVAL for what is not a regular file).
    static std::optional<std::string> checkRegularFile(const std::filesystem::path& path,
                                                       int* errorNumber = nullptr);

    // Opens path for reading without blocking on what is not a regular file and refuses it
    // when it is not one. Answers the descriptor (O_CLOEXEC, blocking again once checked) or
    // -1 with the reason in *error.
    static int openRegularFile(const std::filesystem::path& path, std::string* error);

    // The rates real audio uses; a header that claims 1 Hz or 2^31 - 1 Hz is not audio
    // anyone can play, and following it would make absurdly long or short results.
    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 768000;
    static bool isSaneSampleRate(int rate) {
        return rate >= kMinSampleRate && rate <= kMaxSampleRate;
    }
};

}  // namespace sondrift::media

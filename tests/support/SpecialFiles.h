#pragma once

// Files that are not regular files, for the tests of openers: a FIFO without a writer (opening
// it for reading the usual way waits for ever), a folder and a character device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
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

#pragma once

// Helpers of the saved-file tests: files with chosen contents and dates in the documents
// folder, and a look at what a command-line tool says about a file.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/AudioSignals.h"

namespace sondrift::testing {

namespace fs = std::filesystem;

// Writes `bytes` bytes of filler.
inline void writeBytes(const fs::path& path, std::uintmax_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(4096, 'x');
    while (bytes > 0) {
        auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(bytes, block.size()));
        out.write(block.data(), n);
        bytes -= static_cast<std::uintmax_t>(n);
    }
}

// A mono 44100-Hz tone of the given length.
inline void writeTone(const fs::path& path, double seconds, double frequency = 440) {
    sondrift::testing::writeWav(
        path, sondrift::testing::sineFrames(frequency, 44100, std::llround(seconds * 44100)), 44100,
        1);
}

// Sets the modification time to a calendar date (seconds since the epoch).
inline void setModified(const fs::path& path, std::int64_t epochSeconds) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds));
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(sys));
}

// The standard output of a command (bounded in time), or "" when it failed.
inline std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(("timeout 60 " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? out : std::string();
}

}  // namespace sondrift::testing

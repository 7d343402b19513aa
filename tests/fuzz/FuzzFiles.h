#pragma once

// What the file-reading fuzz targets share: a private folder for the input file, a quiet
// environment, and a reader run bounded in time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/EAFRead.h"
#include "platform/core/AppHome.h"

namespace sondrift::fuzz {

inline std::filesystem::path& workFolder() {
    static std::filesystem::path folder;
    return folder;
}

inline void prepareEnvironment() {
    char pattern[] = "/tmp/sondrift-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    workFolder() = pattern;
    // An empty music library and home: the reader resolves library addresses through them.
    std::filesystem::create_directories(workFolder() / "music");
    ::setenv("SONDRIFT_MUSIC", (workFolder() / "music").c_str(), 1);
    core::AppHome::setHome(workFolder() / "home");
    core::AppHome::setMusic(workFolder() / "music");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(workFolder(), ec);
    });
}

inline std::filesystem::path writeInput(const char* extension, const std::uint8_t* data,
                                        std::size_t size) {
    const auto path = workFolder() / (std::string("input.") + extension);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

// Opens the file at the rate and channel count most screens ask for and reads it through,
// in blocks of both sample types, up to a minute of sound.
inline void readWholeFile(const std::filesystem::path& path) {
    constexpr std::int64_t kBlock = 4096;
    constexpr std::int64_t kMaxFrames = 60 * 44100;
    kit::EAFRead reader;
    if (reader.openFileForRead(path.string(), 44100, 2) != 0) return;
    (void)reader.fileNumFrames();
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<std::int16_t> left16(kBlock), right16(kBlock);
    float* floats[] = {left.data(), right.data()};
    std::int16_t* shorts[] = {left16.data(), right16.data()};
    std::int64_t done = 0;
    bool asFloats = true;
    while (done < kMaxFrames) {
        const std::int32_t got = asFloats ? reader.readFloatsConsecutive(kBlock, floats)
                                          : reader.readSInt16Consecutive(kBlock, shorts);
        if (got <= 0) break;
        done += got;
        asFloats = !asFloats;
    }
    reader.closeFile();
}

}  // namespace sondrift::fuzz

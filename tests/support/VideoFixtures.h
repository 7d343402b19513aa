#pragma once

// Movies for the video tests, made by the tests: a still picture over a tone with a click
// (the movie writer, H.264 and AAC), and what a test measures in the sound taken out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/AudioDecoder.h"
#include "platform/media/StillMovieWriter.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::testing::video {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

// A quiet 440-Hz tone with a short loud click.
inline void writeToneWithClick(const fs::path& path, double seconds, double clickAt) {
    auto samples = sondrift::testing::sineFrames(440, kRate, std::llround(seconds * kRate), 1, 0.2);
    const auto click = static_cast<std::size_t>(std::llround(clickAt * kRate));
    // Half a period of 500 Hz at nearly full scale: loud and low enough to survive AAC, with
    // its peak 0.5 ms after the click's start.
    const std::size_t width = kRate / 1000;
    for (std::size_t i = 0; i < width && click + i < samples.size(); ++i)
        samples[click + i] = static_cast<std::int16_t>(
            std::lround(31000 * std::sin(M_PI * static_cast<double>(i) / width)));
    sondrift::testing::writeWav(path, samples, kRate, 1);
}

// An H.264/AAC movie of a still picture over the sound file, lasting `seconds`.
inline void writeMovie(const fs::path& movie, const fs::path& sound, double seconds) {
    const int width = 64, height = 48;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 4);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = 128;
            p[3] = 255;
        }
    media::StillPicture picture{width, height, width * 4, rgba.data()};
    std::string error;
    ASSERT_TRUE(media::StillMovieWriter::writeMovie(picture, sound, seconds, movie, &error))
        << error;
}

// A movie with a tone and a click at `clickAt`, its sound beside it in the same folder.
inline fs::path makeClickMovie(const fs::path& folder, const std::string& name, double seconds,
                               double clickAt) {
    const fs::path sound = folder / (name + ".sound.wav");
    writeToneWithClick(sound, seconds, clickAt);
    const fs::path movie = folder / name;
    writeMovie(movie, sound, seconds);
    fs::remove(sound);
    return movie;
}

// A movie without sound (the writer gives a silent movie for a file without sound).
inline fs::path makeSilentMovie(const fs::path& folder, const std::string& name, double seconds) {
    const fs::path still = folder / (name + ".ppm");
    std::ofstream(still, std::ios::binary) << "P6\n2 2\n255\n" << std::string(12, '\x40');
    const fs::path movie = folder / name;
    writeMovie(movie, still, seconds);
    fs::remove(still);
    return movie;
}

struct Heard {
    double seconds = 0;   // the length decoded
    double clickAt = -1;  // where the loudest sample stands
};

inline Heard listen(const fs::path& path) {
    Heard heard;
    auto decoder = media::AudioDecoder::open(path, kRate, 1);
    if (!decoder) return heard;
    std::vector<std::int16_t> block(4096);
    std::int64_t frames = 0, loudestAt = -1;
    int loudest = 0;
    for (;;) {
        const std::int64_t got = decoder->read(block.data(), 4096);
        if (got <= 0) break;
        for (std::int64_t i = 0; i < got; ++i) {
            const int level = std::abs(static_cast<int>(block[static_cast<std::size_t>(i)]));
            if (level > loudest) {
                loudest = level;
                loudestAt = frames + i;
            }
        }
        frames += got;
    }
    heard.seconds = static_cast<double>(frames) / kRate;
    if (loudest > 16000) heard.clickAt = static_cast<double>(loudestAt) / kRate;
    return heard;
}

}  // namespace sondrift::testing::video

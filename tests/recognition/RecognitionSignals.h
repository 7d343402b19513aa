#pragma once

// Songs for the recognition tests: short, distinct generated tunes (notes of a pentatonic
// scale with harmonics, a bass line and a tick on the beat, all chosen by a seed), written as
// 16-bit mono WAVE files at 44100 Hz.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "tests/support/AudioSignals.h"

namespace sondrift::recognition::testsupport {

constexpr int kRate = 44100;

// A tiny song chosen by the seed (the recognition engine's tests use the same).
inline std::vector<std::int16_t> tune(unsigned seed, double seconds) {
    return sondrift::testing::tinySong(seed, seconds, kRate);
}

inline std::vector<std::int16_t> slice(const std::vector<std::int16_t>& song, double start,
                                       double seconds) {
    auto first = static_cast<std::size_t>(start * kRate);
    auto count = std::min(static_cast<std::size_t>(seconds * kRate), song.size() - first);
    return std::vector<std::int16_t>(song.begin() + static_cast<std::ptrdiff_t>(first),
                                     song.begin() + static_cast<std::ptrdiff_t>(first + count));
}

inline void writeTune(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    sondrift::testing::writeWav(path, samples, kRate, 1);
}

}  // namespace sondrift::recognition::testsupport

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

inline std::vector<std::int16_t> tune(unsigned seed, double seconds) {
    std::mt19937 random(seed);
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> mix(frames, 0.0);
    static const int kScale[] = {0, 2, 4, 7, 9};
    auto addNote = [&](double start, double length, double hz, double gain) {
        auto first = static_cast<std::size_t>(start * kRate);
        auto count = static_cast<std::size_t>(length * kRate);
        for (std::size_t i = 0; i < count && first + i < frames; ++i) {
            double t = double(i) / kRate;
            double envelope = std::min(1.0, t / 0.005) * std::exp(-t / 0.15);
            double value = std::sin(2 * M_PI * hz * t) + 0.5 * std::sin(4 * M_PI * hz * t) +
                           0.25 * std::sin(6 * M_PI * hz * t);
            mix[first + i] += gain * envelope * value;
        }
    };
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (double start = 0; start < seconds; start += 0.25) {
        int degree = static_cast<int>(random() % 5), octave = static_cast<int>(random() % 3);
        double hz = 220.0 * std::pow(2.0, (kScale[degree] + 12 * octave) / 12.0);
        addNote(start, 0.5, hz, 0.3);
        if (std::fmod(start, 1.0) < 1e-9) addNote(start, 1.0, 55.0 * (1 + random() % 3), 0.3);
        auto first = static_cast<std::size_t>(start * kRate);
        for (std::size_t i = 0; i < 800 && first + i < frames; ++i)
            mix[first + i] += 0.2 * unit(random) * std::exp(-double(i) / 150);
    }
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(mix[i] * 0.5, -1.0, 1.0) * 32000));
    return samples;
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

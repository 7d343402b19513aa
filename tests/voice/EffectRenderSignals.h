#pragma once

// Signals and measurements shared by the effect-render and background-mixing tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/media/WaveWriter.h"
#include "platform/media/AudioDecoder.h"

namespace sondrift::voice::testing {

namespace fs = std::filesystem;

inline void writeTake(const fs::path& path, unsigned rate, unsigned channels,
                      const std::vector<std::int16_t>& samples) {
    auto writer = media::WaveWriter::create(path, rate, channels);
    ASSERT_TRUE(writer) << path;
    ASSERT_TRUE(writer->write(samples.data(), samples.size() / channels));
    ASSERT_TRUE(writer->close());
}

inline std::vector<std::int16_t> tone(double frequency, double seconds, double amplitude,
                                      unsigned rate = 44100, unsigned channels = 1) {
    const std::size_t frames = std::size_t(seconds * rate);
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t n = 0; n < frames; ++n)
        for (unsigned c = 0; c < channels; ++c)
            samples[n * channels + c] = std::int16_t(std::lround(
                32767.0 * amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate)));
    return samples;
}

struct Wave {
    std::vector<unsigned char> bytes;
    unsigned channels = 0, rate = 0;
    std::vector<std::int16_t> samples;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    std::uint32_t field(std::size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    }
};

// Reads a canonical 44-byte-header WAVE file as it lies on disk.
inline Wave readWave(const fs::path& path) {
    Wave wave;
    std::ifstream in(path, std::ios::binary);
    wave.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (wave.bytes.size() < 44) return wave;
    wave.channels = wave.bytes[22] | wave.bytes[23] << 8;
    wave.rate = wave.field(24);
    wave.samples.resize((wave.bytes.size() - 44) / 2);
    if (!wave.samples.empty())
        std::memcpy(wave.samples.data(), wave.bytes.data() + 44, wave.samples.size() * 2);
    return wave;
}

// Decodes any file to interleaved stereo floats at 44100 Hz.
inline std::vector<float> decodeStereo(const fs::path& path) {
    std::vector<float> all;
    auto decoder = media::AudioDecoder::open(path, 44100, 2);
    if (!decoder) return all;
    std::vector<float> block(4096 * 2);
    for (;;) {
        const std::int64_t got = decoder->readFloat(block.data(), 4096);
        if (got <= 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got * 2);
    }
    return all;
}

// The amplitude of one frequency in frames [from, to) of one channel of interleaved samples.
template <typename Sample>
double toneLevel(const std::vector<Sample>& interleaved, unsigned channels, unsigned channel,
                 double frequency, std::size_t from, std::size_t to, double scale = 1.0,
                 unsigned rate = 44100) {
    double re = 0, im = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double x = double(interleaved[n * channels + channel]) * scale;
        const double w = 2 * std::numbers::pi * frequency * double(n) / rate;
        re += x * std::cos(w);
        im -= x * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(to - from);
}

// The strongest frequency between lo and hi, searched in 0.5 Hz steps.
template <typename Sample>
double strongestFrequency(const std::vector<Sample>& interleaved, unsigned channels, double lo,
                          double hi, std::size_t from, std::size_t to) {
    double best = lo, bestLevel = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        const double level = toneLevel(interleaved, channels, 0, f, from, to);
        if (level > bestLevel) {
            bestLevel = level;
            best = f;
        }
    }
    return best;
}

}  // namespace sondrift::voice::testing

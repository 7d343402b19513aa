#pragma once

// Click tracks and other test signals for the tempo finder, written as WAVE files.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/AudioEncoder.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::beat::testsupport {

// A click at every beat: a 20-ms burst of a 1-kHz tone with a fast decay, over silence.
inline std::vector<std::int16_t> clickTrack(double bpm, double seconds, int sampleRate = 44100) {
    const auto frames = static_cast<std::int64_t>(seconds * sampleRate);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames), 0);
    const double period = 60.0 / bpm * sampleRate;
    const int clickFrames = sampleRate / 50;
    for (double start = 0; start < frames; start += period) {
        const auto first = static_cast<std::int64_t>(std::llround(start));
        for (int i = 0; i < clickFrames && first + i < frames; ++i) {
            const double envelope = std::exp(-i / (clickFrames / 6.0));
            const double value = 0.8 * envelope * std::sin(2.0 * M_PI * 1000.0 * i / sampleRate);
            samples[static_cast<std::size_t>(first + i)] =
                static_cast<std::int16_t>(std::lround(value * 32767.0));
        }
    }
    return samples;
}

inline void writeClickTrack(const std::filesystem::path& path, double bpm, double seconds,
                            int sampleRate = 44100) {
    sondrift::testing::writeWav(path, clickTrack(bpm, seconds, sampleRate), sampleRate, 1);
}

// The click track encoded through FFmpeg ("flac"/"flac", "ogg"/"libvorbis", ...); false when
// the encoder cannot be made or fails.
inline bool writeEncodedClickTrack(const std::filesystem::path& path, const std::string& container,
                                   const std::string& codec, double bpm, double seconds,
                                   int sampleRate = 44100) {
    media::AudioEncoder::Format format;
    format.container = container;
    format.codec = codec;
    format.sampleRate = sampleRate;
    format.channels = 1;
    auto encoder = media::AudioEncoder::create(path, format);
    if (!encoder) return false;
    const auto samples = clickTrack(bpm, seconds, sampleRate);
    return encoder->write(samples.data(), static_cast<std::int64_t>(samples.size())) &&
           encoder->finish();
}

inline void writeSilence(const std::filesystem::path& path, double seconds,
                         int sampleRate = 44100) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * sampleRate), 0);
    sondrift::testing::writeWav(path, samples, sampleRate, 1);
}

}  // namespace sondrift::beat::testsupport

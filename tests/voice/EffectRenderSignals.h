/*
 * Holds the helpers that write and read audio for the voice tests. writeTake stores 16-bit samples
 * through WaveWriter, and tone builds them with the shared sineFrames. readWave returns a WAVE
 * file's raw bytes with its header fields, so tests can check exact sample values and header
 * words. decodeStereo runs any format through AudioDecoder to 44.1 kHz stereo floats, which is how
 * the AAC results are compared. Tone levels are then measured on either form with toneLevel or
 * strongestFrequency.
 */
#pragma once

// Signals and file readers shared by the effect-render and background-mixing tests; the tone
// measurements are the shared ones of tests/support/AudioSignals.h.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/media/WaveWriter.h"
#include "platform/media/AudioDecoder.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::voice::testing {

namespace fs = std::filesystem;

// The frame count is samples.size() / channels. A gtest fatal assertion in this void helper
// returns only from the helper, so the calling test goes on past a failed write.
inline void writeTake(const fs::path& path, unsigned rate, unsigned channels,
                      const std::vector<std::int16_t>& samples) {
    auto writer = media::WaveWriter::create(path, rate, channels);
    ASSERT_TRUE(writer) << path;
    ASSERT_TRUE(writer->write(samples.data(), samples.size() / channels));
    ASSERT_TRUE(writer->close());
}

// The frame count truncates seconds * rate. For example, 0.3 s at 22050 Hz gives 6615 frames.
inline std::vector<std::int16_t> tone(double frequency, double seconds, double amplitude,
                                      unsigned rate = 44100, unsigned channels = 1) {
    return sondrift::testing::sineFrames(frequency, int(rate), std::int64_t(seconds * rate),
                                         int(channels), amplitude);
}

// Holds a whole file as bytes, with the channel count and rate read from its header. field reads a
// little-endian 32-bit word at a byte offset: 4 is the RIFF size, 24 the sample rate, 28 the byte
// rate and 40 the data size. frames() is zero while the channel count is unknown.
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
    // A file shorter than the 44-byte header comes back with zero channels, zero rate and no
    // samples.
    if (wave.bytes.size() < 44) return wave;
    wave.channels = wave.bytes[22] | wave.bytes[23] << 8;
    wave.rate = wave.field(24);
    // Every byte after the header counts as 16-bit data copied in host byte order, and an odd
    // trailing byte is dropped.
    wave.samples.resize((wave.bytes.size() - 44) / 2);
    if (!wave.samples.empty())
        std::memcpy(wave.samples.data(), wave.bytes.data() + 44, wave.samples.size() * 2);
    return wave;
}

// Decodes any file to interleaved stereo floats at 44100 Hz.
inline std::vector<float> decodeStereo(const fs::path& path) {
    std::vector<float> all;
    // A file that cannot be opened gives an empty vector, so a test then sees zero length rather
    // than an exception.
    auto decoder = media::AudioDecoder::open(path, 44100, 2);
    if (!decoder) return all;
    std::vector<float> block(4096 * 2);
    for (;;) {
        // readFloat is asked for 4096 frames. got * 2 floats are appended, and zero or a negative
        // count ends the loop.
        const std::int64_t got = decoder->readFloat(block.data(), 4096);
        if (got <= 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got * 2);
    }
    return all;
}

using sondrift::testing::strongestFrequency;
using sondrift::testing::toneLevel;

}  // namespace sondrift::voice::testing

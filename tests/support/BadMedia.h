#pragma once

// Files that look like media by name but are not sound, for the tests of everything that opens
// a sound: text, random bytes, and a real m4a cut off halfway. Beside them, SpecialFiles.h has
// the files that are not regular files at all.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/media/AudioEncoder.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::testing {

// Writes a line of text where a sound is expected.
inline void writeNotASound(const std::filesystem::path& path,
                           const std::string& text = "not a sound") {
    std::ofstream(path) << text;
}

// Writes `bytes` random bytes, the same for the same seed.
inline void writeNoise(const std::filesystem::path& path, std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string noise(bytes, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << noise;
}

struct BadMedia {
    std::filesystem::path truncated;  // "truncated.m4a": the first half of a one-second m4a
    std::filesystem::path noise;      // "noise.wav": random bytes
    std::filesystem::path text;       // "text.txt": a line of text
};

// Makes the three bad files in `folder` (beside them "whole.m4a", the m4a before the cut).
// Answers empty paths when the m4a could not be encoded.
inline BadMedia makeBadMedia(const std::filesystem::path& folder, unsigned noiseSeed = 11,
                             std::size_t noiseBytes = 100000) {
    const auto whole = folder / "whole.m4a";
    {
        auto encoder =
            media::AudioEncoder::create(whole, media::AudioEncoder::Format::m4aAac(44100, 1));
        const auto tone = sineFrames(440, 44100, 44100);
        if (!encoder || !encoder->write(tone.data(), 44100) || !encoder->finish()) return {};
    }
    BadMedia bad{folder / "truncated.m4a", folder / "noise.wav", folder / "text.txt"};
    std::filesystem::copy_file(whole, bad.truncated,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(bad.truncated, std::filesystem::file_size(whole) / 2);
    writeNoise(bad.noise, noiseBytes, noiseSeed);
    writeNotASound(bad.text, "words, not sound\n");
    return bad;
}

}  // namespace sondrift::testing

#pragma once

// Helpers shared by the audio tests: make short signals, write and parse WAVE files
// independently of the code under test, run the command-line encoders, and measure what
// came out (length, frequency, level, the strength of one tone).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace sondrift::testing {

// A tiny song: a note every quarter second from a pentatonic scale with a few harmonics, a
// bass note every second and a noise tick on the beat, all chosen by the seed.
inline std::vector<std::int16_t> tinySong(unsigned seed, double seconds, int rate = 44100) {
    std::mt19937 random(seed);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> mix(frames, 0.0);
    static const int kScale[] = {0, 2, 4, 7, 9};
    auto addNote = [&](double start, double length, double hz, double gain) {
        auto first = static_cast<std::size_t>(start * rate);
        auto count = static_cast<std::size_t>(length * rate);
        for (std::size_t i = 0; i < count && first + i < frames; ++i) {
            double t = double(i) / rate;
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
        auto first = static_cast<std::size_t>(start * rate);
        for (std::size_t i = 0; i < 800 && first + i < frames; ++i)
            mix[first + i] += 0.2 * unit(random) * std::exp(-double(i) / 150);
    }
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(mix[i] * 0.5, -1.0, 1.0) * 32000));
    return samples;
}

inline std::vector<std::int16_t> sineFrames(double frequency, int sampleRate, std::int64_t frames,
                                            int channels = 1, double amplitude = 0.5) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t j = 0; j < frames; ++j) {
        double value = amplitude * std::sin(2.0 * M_PI * frequency * j / sampleRate);
        auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(j * channels + c)] = sample;
    }
    return samples;
}

// A ramp that makes every frame distinguishable: frame j, channel c holds (j * 7 + c * 1000)
// wrapped into the 16-bit range.
inline std::vector<std::int16_t> countingFrames(std::int64_t frames, int channels) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(j * channels + c)] =
                static_cast<std::int16_t>(((j * 7 + c * 1000) % 60000) - 30000);
    return samples;
}

// Uniformly random 16-bit samples, the same for the same seed.
inline std::vector<std::int16_t> randomSamples(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) s = std::int16_t(value(random));
    return samples;
}

inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Writes a minimal 16-bit PCM WAVE file, independently of the writer under test.
inline void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                     int sampleRate, int channels) {
    std::string out;
    auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out += "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(channels));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * static_cast<std::uint32_t>(channels) * 2);
    put16(out, static_cast<std::uint32_t>(channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    std::ofstream(path, std::ios::binary)
        .write(out.data(), static_cast<std::streamsize>(out.size()));
}

struct WavContents {
    bool valid = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t riffSize = 0;
    std::int64_t dataOffset = 0;  // byte position of the first sample
    std::uint32_t dataBytes = 0;
    std::int64_t fileBytes = 0;
    std::vector<std::string> chunks;
    std::vector<std::int16_t> samples;  // 16-bit files only
    std::int64_t frames() const {
        return channels && bitsPerSample ? dataBytes / (channels * bitsPerSample / 8) : 0;
    }
};

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
           static_cast<std::uint8_t>(s[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
inline std::uint16_t get16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                      static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// Parses a RIFF WAVE file strictly: every chunk must fit and the sizes must agree.
inline WavContents readWav(const std::filesystem::path& path) {
    WavContents wav;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wav.fileBytes = static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    wav.riffSize = get32(bytes, 4);
    std::size_t at = 12;
    bool haveFormat = false, haveData = false;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        std::uint32_t size = get32(bytes, at + 4);
        wav.chunks.push_back(id);
        if (at + 8 + size > bytes.size()) return wav;
        if (id == "fmt ") {
            wav.format = get16(bytes, at + 8);
            wav.channels = get16(bytes, at + 10);
            wav.sampleRate = static_cast<int>(get32(bytes, at + 12));
            wav.bitsPerSample = get16(bytes, at + 22);
            haveFormat = true;
        } else if (id == "data") {
            wav.dataOffset = static_cast<std::int64_t>(at + 8);
            wav.dataBytes = size;
            if (wav.bitsPerSample == 16)
                for (std::uint32_t i = 0; i + 1 < size; i += 2)
                    wav.samples.push_back(static_cast<std::int16_t>(get16(bytes, at + 8 + i)));
            haveData = true;
        }
        at += 8 + size + (size & 1);
    }
    wav.valid = haveFormat && haveData && wav.riffSize + 8 == bytes.size();
    return wav;
}

// A file's bytes as they lie on disk, and little-endian fields read from them.
inline std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::uint32_t little32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}
inline std::uint16_t little16(const std::vector<unsigned char>& bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

inline bool commandExists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string& command) {
    // A bounded run: a tool that waits for input or loops must not hang the test suite.
    return std::system(("timeout 60 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The frequency of a steady tone from its rising zero crossings, interpolated between samples.
// Only the middle of the signal is used so that fades at either end do not count.
template <typename Sample>
double measureFrequency(const Sample* samples, std::size_t count, int sampleRate) {
    std::size_t begin = count / 5, end = count - count / 5;
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        double a = samples[i - 1], b = samples[i];
        if (a < 0 && b >= 0) {
            double t = (i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * sampleRate / (last - first);
}

template <typename Sample>
double rmsLevel(const Sample* samples, std::size_t count) {
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / count);
}

// One channel of frames [from, to) of interleaved samples (to is clipped to the frames there
// are; by default every frame).
template <typename Sample>
std::vector<Sample> channelFrames(const std::vector<Sample>& interleaved, int channels, int channel,
                                  std::int64_t from = 0, std::int64_t to = INT64_MAX) {
    std::vector<Sample> out;
    const auto frames = static_cast<std::int64_t>(interleaved.size()) / channels;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, frames); ++i)
        out.push_back(interleaved[static_cast<std::size_t>(i * channels + channel)]);
    return out;
}

// The amplitude of one frequency in frames [from, to) of one channel of interleaved samples
// (a single-bin Fourier transform), times `scale` (1 / 32767 gives a fraction of full scale
// for 16-bit samples).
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

// The strongest frequency between lo and hi in frames [from, to) of the first channel,
// searched in 0.5 Hz steps.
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

}  // namespace sondrift::testing

#include "platform/services/LandmarkFingerprinter.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavutil/tx.h>
}

namespace sondrift::services {
namespace {

// Peaks must be local maxima over this many bins and frames on each side.
constexpr int kPeakBinRadius = 5;
constexpr int kPeakFrameRadius = 3;
// Peaks are chosen among the strongest of each window of this many frames (about a second).
constexpr int kBudgetWindowFrames = 64;
// Below this level (dB of the windowed power spectrum; a full-scale sine reaches about +42)
// a spectrum is treated as silence.
constexpr float kSilenceDb = -45.0f;

struct TxDeleter {
    void operator()(AVTXContext* context) const { av_tx_uninit(&context); }
};

// The telephone band's log power spectrogram: frames × bins, row-major.
std::vector<float> spectrogram(const float* samples, std::size_t count, int& frames) {
    const int size = LandmarkFingerprinter::kFftSize;
    const int hop = LandmarkFingerprinter::kHopFrames;
    const int low = LandmarkFingerprinter::lowBin();
    const int bins = LandmarkFingerprinter::highBin() - low;
    frames = count < static_cast<std::size_t>(size) ? 0 : 1 + static_cast<int>((count - size) / hop);
    std::vector<float> levels(static_cast<std::size_t>(frames) * bins);
    if (frames == 0) return levels;

    AVTXContext* raw = nullptr;
    av_tx_fn transform = nullptr;
    float scale = 1.0f;
    if (av_tx_init(&raw, &transform, AV_TX_FLOAT_RDFT, 0, size, &scale, AV_TX_UNALIGNED) < 0) {
        frames = 0;
        levels.clear();
        return levels;
    }
    std::unique_ptr<AVTXContext, TxDeleter> context(raw);
    std::vector<float> window(size), input(size);
    std::vector<AVComplexFloat> output(size / 2 + 1);
    for (int i = 0; i < size; ++i) window[i] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * i / size);
    for (int t = 0; t < frames; ++t) {
        const float* block = samples + static_cast<std::size_t>(t) * hop;
        for (int i = 0; i < size; ++i) input[i] = block[i] * window[i];
        transform(context.get(), output.data(), input.data(), sizeof(float));
        float* row = levels.data() + static_cast<std::size_t>(t) * bins;
        for (int f = 0; f < bins; ++f) {
            const AVComplexFloat& value = output[low + f];
            float power = value.re * value.re + value.im * value.im;
            row[f] = 10.0f * std::log10(power + 1e-12f);
        }
    }
    return levels;
}

}  // namespace

int LandmarkFingerprinter::lowBin() {
    return static_cast<int>(std::ceil(kLowHz * kFftSize / kSampleRate));
}

int LandmarkFingerprinter::highBin() {
    return static_cast<int>(std::floor(kHighHz * kFftSize / kSampleRate)) + 1;
}

std::vector<SpectralPeak> LandmarkFingerprinter::peaks(const float* samples, std::size_t count,
                                                       Density density) {
    int frames = 0;
    std::vector<float> levels = spectrogram(samples, count, frames);
    const int bins = highBin() - lowBin();
    std::vector<SpectralPeak> result;
    if (frames == 0) return result;
    auto at = [&](const std::vector<float>& grid, int t, int f) -> float {
        return grid[static_cast<std::size_t>(t) * bins + f];
    };

    // Separable maximum filter: over bins, then over frames.
    std::vector<float> acrossBins(levels.size()), neighbourhood(levels.size());
    for (int t = 0; t < frames; ++t)
        for (int f = 0; f < bins; ++f) {
            float best = -1e30f;
            for (int g = std::max(0, f - kPeakBinRadius); g <= std::min(bins - 1, f + kPeakBinRadius); ++g)
                best = std::max(best, at(levels, t, g));
            acrossBins[static_cast<std::size_t>(t) * bins + f] = best;
        }
    for (int t = 0; t < frames; ++t)
        for (int f = 0; f < bins; ++f) {
            float best = -1e30f;
            for (int u = std::max(0, t - kPeakFrameRadius); u <= std::min(frames - 1, t + kPeakFrameRadius); ++u)
                best = std::max(best, at(acrossBins, u, f));
            neighbourhood[static_cast<std::size_t>(t) * bins + f] = best;
        }

    struct Candidate {
        SpectralPeak peak;
        float level;
    };
    std::vector<Candidate> candidates;
    for (int t = 0; t < frames; ++t) {
        for (int f = 0; f < bins; ++f) {
            float level = at(levels, t, f);
            if (level < kSilenceDb || level < at(neighbourhood, t, f)) continue;
            // A flat top (the same level in a neighbour) counts once: its first cell.
            bool flat = false;
            if (f > 0 && at(levels, t, f - 1) == level) flat = true;
            if (t > 0 && at(levels, t - 1, f) == level) flat = true;
            if (flat) continue;
            // A peak's strength is its level: noise added to a song lifts the weak cells of the
            // spectrogram, not the order of the song's loudest maxima, so a noisy take keeps the
            // same strongest peaks as the song. (A strength measured above a local floor would
            // favour a song's onsets in the catalogue and its steady notes in a noisy take.)
            auto strength = static_cast<std::uint8_t>(std::clamp((level - kSilenceDb) * 2.0f, 0.0f, 255.0f));
            candidates.push_back(
                {{static_cast<std::uint32_t>(t), static_cast<std::uint16_t>(f + lowBin()), strength}, level});
        }
    }

    // Keep the strongest peaks of each window.
    const auto keep = static_cast<std::size_t>(
        std::max(1.0, density.peaksPerSecond * kBudgetWindowFrames * kSecondsPerFrame));
    std::size_t begin = 0;
    while (begin < candidates.size()) {
        std::uint32_t window = candidates[begin].peak.frame / kBudgetWindowFrames;
        std::size_t end = begin;
        while (end < candidates.size() && candidates[end].peak.frame / kBudgetWindowFrames == window)
            ++end;
        auto first = candidates.begin() + static_cast<std::ptrdiff_t>(begin);
        auto last = candidates.begin() + static_cast<std::ptrdiff_t>(end);
        if (end - begin > keep) {
            std::nth_element(first, first + static_cast<std::ptrdiff_t>(keep), last,
                             [](const Candidate& a, const Candidate& b) {
                                 return a.level > b.level;
                             });
            last = first + static_cast<std::ptrdiff_t>(keep);
        }
        for (auto it = first; it != last; ++it) result.push_back(it->peak);
        begin = end;
    }
    std::sort(result.begin(), result.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
    });
    return result;
}

std::vector<Landmark> LandmarkFingerprinter::pairs(const std::vector<SpectralPeak>& peaks,
                                                   int fanOut, double speed) {
    std::vector<Landmark> landmarks;
    landmarks.reserve(peaks.size() * static_cast<std::size_t>(fanOut));
    const int low = lowBin();
    std::vector<long> frames(peaks.size()), bins(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        frames[i] = std::lround(peaks[i].frame * speed);
        bins[i] = std::lround(peaks[i].bin / speed);
    }
    struct Target {
        std::size_t index;
        long dt, df;
    };
    std::vector<Target> zone;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        long anchorBand = (bins[i] - low) / 2;
        if (anchorBand < 0 || anchorBand > 127) continue;
        zone.clear();
        for (std::size_t j = i + 1; j < peaks.size(); ++j) {
            long dt = frames[j] - frames[i];
            if (dt < 1) continue;
            if (dt > static_cast<long>(kMaxPairFrames)) break;
            long df = bins[j] - bins[i];
            if (df < -63 || df > 63) continue;
            zone.push_back({j, dt, df});
        }
        // The strongest targets; among equals the earliest.
        auto stronger = [&](const Target& a, const Target& b) {
            if (peaks[a.index].strength != peaks[b.index].strength)
                return peaks[a.index].strength > peaks[b.index].strength;
            return a.index < b.index;
        };
        std::size_t count = std::min<std::size_t>(zone.size(), static_cast<std::size_t>(std::max(0, fanOut)));
        std::partial_sort(zone.begin(), zone.begin() + static_cast<std::ptrdiff_t>(count), zone.end(), stronger);
        for (std::size_t k = 0; k < count; ++k) {
            auto hash = static_cast<std::uint32_t>((anchorBand << 13) | ((zone[k].df + 64) << 6) | zone[k].dt);
            landmarks.push_back({hash, static_cast<std::uint32_t>(frames[i])});
        }
    }
    return landmarks;
}

std::vector<std::uint8_t> LandmarkFingerprinter::encodePeaks(const std::vector<SpectralPeak>& peaks) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(peaks.size() * 2 + 8);
    std::uint32_t previous = 0;
    for (const SpectralPeak& peak : peaks) {
        std::uint32_t step = peak.frame - previous;
        previous = peak.frame;
        while (step >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(step | 0x80));
            step >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(step));
        bytes.push_back(static_cast<std::uint8_t>(std::min<int>(peak.bin, 255)));
        bytes.push_back(peak.strength);
    }
    return bytes;
}

bool LandmarkFingerprinter::decodePeaks(const std::uint8_t* data, std::size_t size,
                                        std::vector<SpectralPeak>& peaks) {
    peaks.clear();
    std::uint64_t frame = 0;
    std::size_t position = 0;
    while (position < size) {
        std::uint64_t step = 0;
        int shift = 0;
        while (true) {
            if (position >= size || shift > 28) return false;
            std::uint8_t byte = data[position++];
            step |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80)) break;
        }
        if (position + 1 >= size) return false;
        frame += step;
        if (frame > 0xffffffffull) return false;
        peaks.push_back({static_cast<std::uint32_t>(frame), data[position], data[position + 1]});
        position += 2;
    }
    return true;
}

}  // namespace sondrift::services

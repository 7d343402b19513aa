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

// Frames kept for finding peaks: the kPeakFrameRadius frames either side of the frame
// examined, rounded up to a power of two.
constexpr long kRingRows = 8;
static_assert(kRingRows >= 2 * kPeakFrameRadius + 1);

struct TxDeleter {
    void operator()(AVTXContext* context) const { av_tx_uninit(&context); }
};

}  // namespace

// The windowed real transform of one frame, with its buffers.
struct LandmarkFingerprinter::PeakStream::Transform {
    std::unique_ptr<AVTXContext, TxDeleter> context;
    av_tx_fn run = nullptr;
    std::vector<float> window, input;
    std::vector<AVComplexFloat> output;
};

int LandmarkFingerprinter::lowBin() {
    return static_cast<int>(std::ceil(kLowHz * kFftSize / kSampleRate));
}

int LandmarkFingerprinter::highBin() {
    return static_cast<int>(std::floor(kHighHz * kFftSize / kSampleRate)) + 1;
}

LandmarkFingerprinter::PeakStream::PeakStream(Density density) : density_(density) {
    const int size = kFftSize;
    AVTXContext* raw = nullptr;
    av_tx_fn run = nullptr;
    float scale = 1.0f;
    if (av_tx_init(&raw, &run, AV_TX_FLOAT_RDFT, 0, size, &scale, AV_TX_UNALIGNED) >= 0) {
        transform_ = std::make_unique<Transform>();
        transform_->context.reset(raw);
        transform_->run = run;
        transform_->window.resize(size);
        transform_->input.resize(size);
        transform_->output.resize(size / 2 + 1);
        for (int i = 0; i < size; ++i)
            transform_->window[i] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * i / size);
    }
    const std::size_t bins = static_cast<std::size_t>(highBin() - lowBin());
    levels_.resize(kRingRows * bins);
    acrossBins_.resize(kRingRows * bins);
}

LandmarkFingerprinter::PeakStream::~PeakStream() = default;

void LandmarkFingerprinter::PeakStream::write(const float* samples, std::size_t count) {
    if (finished_ || count == 0) return;
    written_ += count;
    if (!transform_) return;
    pending_.insert(pending_.end(), samples, samples + count);
    while (pending_.size() - pendingStart_ >= static_cast<std::size_t>(kFftSize)) {
        computeFrame(pending_.data() + pendingStart_);
        pendingStart_ += kHopFrames;
    }
    // Samples no frame reads again go; the rest moves to the front once in a while.
    if (pendingStart_ >= (std::size_t(1) << 14)) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }
}

void LandmarkFingerprinter::PeakStream::computeFrame(const float* block) {
    const int size = kFftSize;
    const int low = lowBin();
    const int bins = highBin() - low;
    Transform& tx = *transform_;
    for (int i = 0; i < size; ++i) tx.input[i] = block[i] * tx.window[i];
    tx.run(tx.context.get(), tx.output.data(), tx.input.data(), sizeof(float));
    const std::size_t slot = static_cast<std::size_t>(frames_ % kRingRows) * bins;
    float* row = levels_.data() + slot;
    for (int f = 0; f < bins; ++f) {
        const AVComplexFloat& value = tx.output[low + f];
        float power = value.re * value.re + value.im * value.im;
        row[f] = 10.0f * std::log10(power + 1e-12f);
    }
    // The maximum over neighbouring bins (the first half of a separable maximum filter).
    float* across = acrossBins_.data() + slot;
    for (int f = 0; f < bins; ++f) {
        float best = -1e30f;
        for (int g = std::max(0, f - kPeakBinRadius); g <= std::min(bins - 1, f + kPeakBinRadius); ++g)
            best = std::max(best, row[g]);
        across[f] = best;
    }
    ++frames_;
    while (detected_ + kPeakFrameRadius < frames_) detect(detected_++);
}

void LandmarkFingerprinter::PeakStream::detect(long t) {
    const int bins = highBin() - lowBin();
    if (t / kBudgetWindowFrames != windowIndex_) {
        flushWindow();
        windowIndex_ = t / kBudgetWindowFrames;
    }
    auto row = [&](const std::vector<float>& ring, long u) {
        return ring.data() + static_cast<std::size_t>(u % kRingRows) * bins;
    };
    const float* levels = row(levels_, t);
    const float* previous = t > 0 ? row(levels_, t - 1) : nullptr;
    const long first = std::max(0L, t - kPeakFrameRadius), last = std::min(frames_ - 1, t + kPeakFrameRadius);
    for (int f = 0; f < bins; ++f) {
        float level = levels[f];
        if (level < kSilenceDb) continue;
        // The maximum over neighbouring frames of the maxima over neighbouring bins.
        float neighbourhood = -1e30f;
        for (long u = first; u <= last; ++u) neighbourhood = std::max(neighbourhood, row(acrossBins_, u)[f]);
        if (level < neighbourhood) continue;
        // A flat top (the same level in a neighbour) counts once: its first cell.
        if (f > 0 && levels[f - 1] == level) continue;
        if (previous && previous[f] == level) continue;
        // A peak's strength is its level: noise added to a song lifts the weak cells of the
        // spectrogram, not the order of the song's loudest maxima, so a noisy take keeps the
        // same strongest peaks as the song. (A strength measured above a local floor would
        // favour a song's onsets in the catalogue and its steady notes in a noisy take.)
        auto strength = static_cast<std::uint8_t>(std::clamp((level - kSilenceDb) * 2.0f, 0.0f, 255.0f));
        window_.push_back(
            {{static_cast<std::uint32_t>(t), static_cast<std::uint16_t>(f + lowBin()), strength}, level});
    }
}

// Keeps the strongest peaks of the budget window that has ended.
void LandmarkFingerprinter::PeakStream::flushWindow() {
    const auto keep = static_cast<std::size_t>(
        std::max(1.0, density_.peaksPerSecond * kBudgetWindowFrames * kSecondsPerFrame));
    auto first = window_.begin();
    auto last = window_.end();
    if (window_.size() > keep) {
        std::nth_element(first, first + static_cast<std::ptrdiff_t>(keep), last,
                         [](const Candidate& a, const Candidate& b) { return a.level > b.level; });
        last = first + static_cast<std::ptrdiff_t>(keep);
    }
    const std::size_t begin = peaks_.size();
    for (auto it = first; it != last; ++it) peaks_.push_back(it->peak);
    std::sort(peaks_.begin() + static_cast<std::ptrdiff_t>(begin), peaks_.end(),
              [](const SpectralPeak& a, const SpectralPeak& b) {
                  return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
              });
    window_.clear();
}

void LandmarkFingerprinter::PeakStream::finish() {
    if (finished_) return;
    finished_ = true;
    while (detected_ < frames_) detect(detected_++);
    flushWindow();
    std::vector<float>().swap(pending_);
    pendingStart_ = 0;
}

std::vector<SpectralPeak> LandmarkFingerprinter::PeakStream::takePeaks() {
    std::vector<SpectralPeak> taken;
    taken.swap(peaks_);
    return taken;
}

std::vector<SpectralPeak> LandmarkFingerprinter::peaks(const float* samples, std::size_t count,
                                                       Density density) {
    PeakStream stream(density);
    stream.write(samples, count);
    stream.finish();
    return stream.takePeaks();
}

std::vector<SpectralPeak> LandmarkFingerprinter::strongest(const std::vector<SpectralPeak>& peaks,
                                                           int peaksPerSecond) {
    const auto keep = static_cast<std::size_t>(
        std::max(1.0, peaksPerSecond * kBudgetWindowFrames * kSecondsPerFrame));
    std::vector<SpectralPeak> kept;
    kept.reserve(peaks.size());
    std::vector<std::size_t> window;
    for (std::size_t first = 0; first < peaks.size();) {
        std::size_t last = first;
        while (last < peaks.size() && peaks[last].frame / kBudgetWindowFrames == peaks[first].frame / kBudgetWindowFrames)
            ++last;
        window.clear();
        for (std::size_t i = first; i < last; ++i) window.push_back(i);
        if (window.size() > keep) {
            // The strongest; among equals the earliest.
            std::stable_sort(window.begin(), window.end(),
                             [&](std::size_t a, std::size_t b) { return peaks[a].strength > peaks[b].strength; });
            window.resize(keep);
            std::sort(window.begin(), window.end());
        }
        for (std::size_t i : window) kept.push_back(peaks[i]);
        first = last;
    }
    return kept;
}

std::vector<Landmark> LandmarkFingerprinter::pairs(const std::vector<SpectralPeak>& peaks,
                                                   int fanOut, double speed) {
    std::vector<Landmark> landmarks;
    landmarks.reserve(peaks.size() * static_cast<std::size_t>(std::max(0, fanOut)));
    forEachPair(peaks.data(), peaks.size(), fanOut, speed,
                [&](const Landmark& landmark) { landmarks.push_back(landmark); });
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

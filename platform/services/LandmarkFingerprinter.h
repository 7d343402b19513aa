#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sondrift::services {

// One spectral peak of a song or a take: a short-time spectrum frame and a frequency bin.
// Frames are kHopFrames samples apart at kSampleRate (16 ms); bins are
// kSampleRate / kFftSize wide (15.6 Hz).
struct SpectralPeak {
    std::uint32_t frame = 0;
    std::uint16_t bin = 0;
    // The peak's level above the silence threshold, in half decibels (0 … 255).
    std::uint8_t strength = 0;
    bool operator==(const SpectralPeak&) const = default;
};

// One landmark: the hash of a pair of peaks (the anchor's frequency, the second peak's
// frequency offset and the time between them) and the anchor's frame.
struct Landmark {
    std::uint32_t hash = 0;
    std::uint32_t frame = 0;
};

// The landmark fingerprinter: audio becomes a constellation of spectral peaks, and pairs of
// peaks become hashes that survive noise, phone band-limiting, lossy coding and reverberation
// because they describe only where the loudest local maxima of the spectrogram lie.
//
// Everything works on mono audio at kSampleRate, limited to the telephone band
// (kLowHz … kHighHz), so a take through a phone microphone or a GSM line loses nothing the
// catalogue relies on. A small speed change of the take (±2 %) is undone at lookup time by
// scaling the take's peaks before they are paired (pairsForSpeed), so the catalogue stores
// each song once.
//
// The catalogue keeps each song's peaks in the index of their pairs, in the form a lookup reads it
// (see LandmarkIndex), and a newly fingerprinted song's until that index is written (three bytes
// a peak, see encodePeaks).
//
// Thread safety: the functions are pure; any thread may call them at once. A PeakStream
// belongs to one thread at a time.
class LandmarkFingerprinter {
  public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kFftSize = 512;
    static constexpr int kHopFrames = 128;
    static constexpr double kLowHz = 300.0;
    static constexpr double kHighHz = 3400.0;
    static constexpr double kSecondsPerFrame = double(kHopFrames) / kSampleRate;
    // The hash has 20 bits.
    static constexpr std::uint32_t kHashBits = 20;
    // Pairs span at most this many frames (about one second).
    static constexpr std::uint32_t kMaxPairFrames = 63;

    // How many peaks a second of audio keeps and how many later peaks each anchor pairs
    // with. The catalogue is sparse; a take is denser, so that the catalogue's peaks are
    // among the take's even when noise adds peaks of its own: in a loud room (pink noise or
    // babble as loud as the music) a song's peaks that survive are often not among the
    // take's loudest, and a take of 120 peaks a second keeps most of them (more add nothing
    // on the recognition benchmark). All of them are checked against a candidate song's
    // peaks; how many of them are paired follows the catalogue's size (see the lookup).
    struct Density {
        int peaksPerSecond;
        int fanOut;
    };
    static constexpr Density kCatalogueDensity{45, 6};
    static constexpr Density kTakeDensity{120, 12};

    // The peaks of mono samples at kSampleRate, in order of frame then bin. Silence and
    // near-silence give none.
    static std::vector<SpectralPeak> peaks(const float* samples, std::size_t count,
                                           Density density);

    // The strongest peaksPerSecond of peaks (sorted as peaks() gives them) in each of the
    // windows peaks() chooses its peaks in, in the same order: a sparser constellation of the
    // same audio.
    static std::vector<SpectralPeak> strongest(const std::vector<SpectralPeak>& peaks, int peaksPerSecond);

    // The landmarks of peaks (sorted as peaks() gives them): each peak is paired with the
    // fanOut strongest peaks in the second after it (within ±63 bins), because noise
    // rarely outshouts a song's strongest peaks even where it adds weak ones. speed is the take's playback
    // speed relative to the song (1.02 = 2 % fast): frequencies are divided and frames
    // multiplied by it before pairing, so that the hashes line up with the song's.
    static std::vector<Landmark> pairs(const std::vector<SpectralPeak>& peaks, int fanOut,
                                       double speed = 1.0);
    // The same landmarks, in the same order, handed to visit(const Landmark&) one by one, so
    // that the landmarks of a long song are never held at once.
    template <class Visit>
    static void forEachPair(const SpectralPeak* peaks, std::size_t count, int fanOut, double speed,
                            Visit&& visit);

    // A compact form of a peak list (a varint frame step, the bin and the strength, about
    // three bytes a peak) and back. decodePeaks answers false for bytes that are no peak list.
    static std::vector<std::uint8_t> encodePeaks(const std::vector<SpectralPeak>& peaks);
    static bool decodePeaks(const std::uint8_t* data, std::size_t size,
                            std::vector<SpectralPeak>& peaks);

    static int lowBin();
    static int highBin();  // exclusive

    class PeakStream;
};

template <class Visit>
void LandmarkFingerprinter::forEachPair(const SpectralPeak* peaks, std::size_t count, int fanOut,
                                        double speed, Visit&& visit) {
    const long low = lowBin();
    // At another speed the peaks move first; at the song's own they are read as they stand.
    std::vector<long> scaledFrames, scaledBins;
    if (speed != 1.0) {
        scaledFrames.resize(count);
        scaledBins.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            scaledFrames[i] = std::lround(peaks[i].frame * speed);
            scaledBins[i] = std::lround(peaks[i].bin / speed);
        }
    }
    auto frameOf = [&](std::size_t i) { return speed != 1.0 ? scaledFrames[i] : long(peaks[i].frame); };
    auto binOf = [&](std::size_t i) { return speed != 1.0 ? scaledBins[i] : long(peaks[i].bin); };
    struct Target {
        std::size_t index;
        long dt, df;
    };
    std::vector<Target> zone;
    const std::size_t wanted = static_cast<std::size_t>(std::max(0, fanOut));
    for (std::size_t i = 0; i < count; ++i) {
        const long anchorFrame = frameOf(i), anchorBin = binOf(i);
        long anchorBand = (anchorBin - low) / 2;
        if (anchorBand < 0 || anchorBand > 127) continue;
        zone.clear();
        for (std::size_t j = i + 1; j < count; ++j) {
            long dt = frameOf(j) - anchorFrame;
            if (dt < 1) continue;
            if (dt > static_cast<long>(kMaxPairFrames)) break;
            long df = binOf(j) - anchorBin;
            if (df < -63 || df > 63) continue;
            zone.push_back({j, dt, df});
        }
        // The strongest targets; among equals the earliest.
        auto stronger = [&](const Target& a, const Target& b) {
            if (peaks[a.index].strength != peaks[b.index].strength)
                return peaks[a.index].strength > peaks[b.index].strength;
            return a.index < b.index;
        };
        std::size_t take = std::min(zone.size(), wanted);
        std::partial_sort(zone.begin(), zone.begin() + static_cast<std::ptrdiff_t>(take), zone.end(), stronger);
        for (std::size_t k = 0; k < take; ++k) {
            auto hash = static_cast<std::uint32_t>((anchorBand << 13) | ((zone[k].df + 64) << 6) | zone[k].dt);
            visit(Landmark{hash, static_cast<std::uint32_t>(anchorFrame)});
        }
    }
}

// The peaks of audio that arrives in blocks, found as it arrives: it holds a few spectrum
// frames and the candidates of one budget window (about a second), never the whole audio or
// its spectrogram, so a ten-hour file costs no more than a song. The peaks are exactly those
// that LandmarkFingerprinter::peaks finds in the same samples written at once.
class LandmarkFingerprinter::PeakStream {
  public:
    explicit PeakStream(Density density);
    ~PeakStream();
    PeakStream(const PeakStream&) = delete;
    PeakStream& operator=(const PeakStream&) = delete;

    // Mono samples at kSampleRate, in order, in blocks of any size.
    void write(const float* samples, std::size_t count);
    // Ends the audio: the last frames' peaks are found. Nothing may be written afterwards.
    void finish();
    // The peaks found so far, in order of frame then bin; they are handed over and forgotten.
    std::vector<SpectralPeak> takePeaks();
    // Samples written so far.
    std::size_t samplesWritten() const { return written_; }

  private:
    struct Candidate {
        SpectralPeak peak;
        float level;
    };
    void computeFrame(const float* block);
    void detect(long frame);
    void flushWindow();

    Density density_;
    struct Transform;
    std::unique_ptr<Transform> transform_;
    std::vector<float> pending_;  // samples not yet past every frame that reads them
    std::size_t pendingStart_ = 0;
    std::size_t written_ = 0;
    long frames_ = 0;    // spectrum frames computed
    long detected_ = 0;  // frames whose peaks have been found
    bool finished_ = false;
    // The last kRingRows frames' levels and their maxima over neighbouring bins.
    std::vector<float> levels_, acrossBins_;
    std::vector<Candidate> window_;
    long windowIndex_ = 0;
    std::vector<SpectralPeak> peaks_;
};

}  // namespace sondrift::services

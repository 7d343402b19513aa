#pragma once

#include <cstddef>
#include <cstdint>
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
// The catalogue keeps peaks, not hashes (three bytes a peak, see encodePeaks), and pairs them
// when it loads.
//
// Thread safety: the functions are pure; any thread may call them at once.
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
    // among the take's even when noise adds peaks of its own.
    struct Density {
        int peaksPerSecond;
        int fanOut;
    };
    static constexpr Density kCatalogueDensity{45, 6};
    static constexpr Density kTakeDensity{60, 12};

    // The peaks of mono samples at kSampleRate, in order of frame then bin. Silence and
    // near-silence give none.
    static std::vector<SpectralPeak> peaks(const float* samples, std::size_t count,
                                           Density density);

    // The landmarks of peaks (sorted as peaks() gives them): each peak is paired with the
    // fanOut strongest peaks in the second after it (within ±63 bins), because noise
    // rarely outshouts a song's strongest peaks even where it adds weak ones. speed is the take's playback
    // speed relative to the song (1.02 = 2 % fast): frequencies are divided and frames
    // multiplied by it before pairing, so that the hashes line up with the song's.
    static std::vector<Landmark> pairs(const std::vector<SpectralPeak>& peaks, int fanOut,
                                       double speed = 1.0);

    // A compact form of a peak list (a varint frame step, the bin and the strength, about
    // three bytes a peak) and back. decodePeaks answers false for bytes that are no peak list.
    static std::vector<std::uint8_t> encodePeaks(const std::vector<SpectralPeak>& peaks);
    static bool decodePeaks(const std::uint8_t* data, std::size_t size,
                            std::vector<SpectralPeak>& peaks);

    static int lowBin();
    static int highBin();  // exclusive
};

}  // namespace sondrift::services

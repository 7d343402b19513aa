#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/services/LandmarkFingerprinter.h"

namespace sondrift::services {

// The recognition catalogue's pair index as a file, in the form a lookup reads it: the file is
// mapped into memory and read where it lies, so a new process answers its first take without
// pairing a single peak, and only the pages a lookup touches are read from disk.
//
// The songs lie one after another on one time line of frames (each song's first frame is its
// start, with a gap of gapFrames after each song). For each landmark hash, the file holds the
// time-line places of the catalogue's landmarks with that hash, in ascending order, as
// variable-length steps (about three bytes a landmark), found through a directory whose size
// follows the catalogue's (an entry for a few neighbouring hashes in a small catalogue, one for
// every hash in a large one); and for each song its peaks for checking a candidate
// alignment, as a frame step and a bin (about two bytes a peak), with a seek point every
// kSeekPeaks peaks so that a stretch of a long song is read without the rest.
//
// Writing needs little memory whatever the catalogue's size: the songs are read twice or more
// (once to count, then once per slice of hashes whose landmarks fit in a fixed buffer), and
// their landmarks are never held at once. The file is written under a temporary name and
// renamed over the old one, so a mapped older index stays readable until it is let go.
//
// Thread safety: write() may run on any thread; an opened index is immutable and may be read
// from any number of threads at once.
class LandmarkIndex {
  public:
    static constexpr std::uint32_t kHashes = std::uint32_t(1) << LandmarkFingerprinter::kHashBits;
    // The largest frame a song's peaks reach in the index (about 74 hours).
    static constexpr std::uint32_t kMaxSongFrames = std::uint32_t(1) << 24;
    // The directory of buckets has an entry for about this many landmarks, and at least
    // 2^kMinDirectoryBits entries.
    static constexpr std::uint64_t kDirectoryLandmarks = 16;
    static constexpr int kMinDirectoryBits = 10;

    // What write() needs: songs() calls visit(rowId, peaks) for every song, in the same order
    // each time it is called, and answers false when it could not.
    using SongVisitor = std::function<void(std::int64_t rowId, const std::vector<SpectralPeak>& peaks)>;
    using SongSource = std::function<bool(const SongVisitor& visit)>;

    struct Options {
        std::uint64_t generation = 0;  // stored; the catalogue compares it with its own
        int fanOut = LandmarkFingerprinter::kCatalogueDensity.fanOut;
        std::uint32_t gapFrames = 0;
        // A bucket with more landmarks than commonFactor times the mean of a used bucket (and
        // at least commonFloor) is marked as too common to look up.
        std::uint32_t commonFactor = 10;
        std::uint32_t commonFloor = 100;
        // Landmarks a directory entry stands for (see kDirectoryLandmarks); 0 makes an entry
        // for every hash, as a large catalogue has.
        std::uint64_t directoryLandmarks = kDirectoryLandmarks;
        // The most bytes of landmarks held while writing.
        std::size_t sliceBytes = std::size_t(32) << 20;
    };
    static bool write(const std::filesystem::path& path, const Options& options, const SongSource& songs,
                      std::string* error);

    // Maps an index file; nothing (with the reason) when it is missing, of another format or
    // damaged.
    static std::shared_ptr<const LandmarkIndex> open(const std::filesystem::path& path, std::string* error);

    ~LandmarkIndex();
    LandmarkIndex(const LandmarkIndex&) = delete;
    LandmarkIndex& operator=(const LandmarkIndex&) = delete;

    std::uint64_t generation() const;
    std::size_t songs() const;
    std::int64_t rowId(std::size_t song) const;
    // Where a song starts on the time line; start(songs()) is the time line's end.
    std::uint32_t start(std::size_t song) const;
    // Frames a song's peaks span (its last peak's frame + 1; 0 without peaks).
    std::uint32_t songFrames(std::size_t song) const;
    // A song's peaks from frame `from` to frame `to` (both included) as (frame << 8) | bin, in
    // order of frame then bin, into `out` (emptied first).
    void peaks(std::size_t song, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& out) const;
    std::vector<std::uint32_t> peaks(std::size_t song) const;
    static constexpr std::uint32_t kSeekPeaks = 128;
    static std::uint32_t frameOf(std::uint32_t packed) { return packed >> 8; }
    static std::uint32_t binOf(std::uint32_t packed) { return packed & 0xff; }

    std::uint64_t landmarks() const;
    std::uint64_t peakCount() const;
    // Landmarks with a hash; 0 for a bucket too common to look up.
    std::uint32_t bucketSize(std::uint32_t hash) const;
    // Calls visit(place) for each landmark with the hash, in ascending order of place.
    template <class Visit>
    void forEachPlace(std::uint32_t hash, Visit&& visit) const;

  private:
    struct Header;
    struct SongEntry;
    LandmarkIndex() = default;

    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    const Header* header_ = nullptr;
    const SongEntry* songTable_ = nullptr;
    const std::uint8_t* peakData_ = nullptr;
    const std::uint32_t* seekData_ = nullptr;  // per seek point: the frame before it, its byte
    const std::uint32_t* directory_ = nullptr;  // 2^(kHashBits - shift_) + 1 offsets into entries_
    int shift_ = 0;
    const std::uint16_t* sizes_ = nullptr;  // landmarks of each directory entry
    const std::uint8_t* entries_ = nullptr;

    // Reads a variable-length step (of a bucket or a peak list); 0 past the end.
    static std::uint32_t readStep(const std::uint8_t*& at, const std::uint8_t* end) {
        std::uint32_t step = 0;
        int shift = 0;
        while (at < end && shift < 35) {
            std::uint8_t byte = *at++;
            step |= std::uint32_t(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80)) break;
        }
        return step;
    }
    // Calls found(places, end, count) with a hash's stored bucket, if it has one.
    template <class Found>
    void findBucket(std::uint32_t hash, Found&& found) const;
};

template <class Found>
void LandmarkIndex::findBucket(std::uint32_t hash, Found&& found) const {
    const std::uint32_t entry = hash >> shift_, low = hash & ((std::uint32_t(1) << shift_) - 1);
    const std::uint8_t* at = entries_ + directory_[entry];
    const std::uint8_t* end = entries_ + directory_[entry + 1];
    std::uint32_t bucketLow = 0;
    while (at < end) {
        bucketLow += readStep(at, end);
        std::uint32_t count = readStep(at, end);
        if (bucketLow > low) return;
        if (bucketLow == low) {
            found(at, end, count);
            return;
        }
        for (; count > 0 && at < end; --count)
            while (at < end && (*at++ & 0x80)) {
            }
    }
}

template <class Visit>
void LandmarkIndex::forEachPlace(std::uint32_t hash, Visit&& visit) const {
    findBucket(hash, [&](const std::uint8_t* at, const std::uint8_t* end, std::uint32_t left) {
        // Never more places than bucketSize says, whatever the bytes hold.
        if (shift_ == 0) left = std::min<std::uint32_t>(left, sizes_[hash]);
        std::uint32_t place = 0;
        for (; left > 0 && at < end; --left) {
            place += readStep(at, end);
            visit(place);
        }
    });
}

}  // namespace sondrift::services

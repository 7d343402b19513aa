#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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
// time-line places of the catalogue's landmarks with that hash, in ascending order, as Rice
// codes of their steps (the code's parameter follows from the bucket's count and the time
// line's length, so it is not stored; a little over two bytes a landmark), found through a
// directory whose size follows the catalogue's (an entry for a few neighbouring hashes in a
// small catalogue, one for every hash in a large one); and for each song its peaks for
// checking a candidate alignment, as a frame step in a short code and an 8-bit bin (about ten
// bits a peak), with a seek point every kSeekPeaks peaks so that a stretch of a long song is
// read without the rest, and after them their strengths, a byte each, which pairing needs:
// the index is the catalogue's one store of its songs' peaks, and a new index is written from
// an older one's.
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
    // With `strengths`, each peak's strength goes there too, in the same order.
    void peaks(std::size_t song, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& out,
               std::vector<std::uint8_t>* strengths = nullptr) const;
    std::vector<std::uint32_t> peaks(std::size_t song) const;
    // A song's peaks as they were written, with their strengths (for writing the index again);
    // false when the index's bytes do not hold them all.
    bool storedPeaks(std::size_t song, std::vector<SpectralPeak>& out) const;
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
    // The same for the places before `end` only: the bucket is read no further.
    template <class Visit>
    void forEachPlaceBefore(std::uint32_t hash, std::uint32_t end, Visit&& visit) const;
    // A lookup reads thousands of buckets spread over the file, each through its entry in the
    // directory (and the size table): asking for the entry of a bucket read a little later, and
    // for the first places of the one after next, keeps the memory busy while the present
    // bucket is decoded. Neither changes what is read.
    void prefetchEntry(std::uint32_t hash) const {
        __builtin_prefetch(directory_ + (hash >> shift_));
        if (shift_ == 0) __builtin_prefetch(sizes_ + hash);
    }
    void prefetchPlaces(std::uint32_t hash) const { __builtin_prefetch(entries_ + directory_[hash >> shift_]); }

    // The Rice parameter of a bucket of `count` places on a time line of `timeline` frames:
    // the steps between n places spread over the time line are about geometric, with a mean
    // of timeline / (n + 1), for which 2^k near the mean times ln 2 is the best code.
    static int riceParameter(std::uint64_t count, std::uint64_t timeline) {
        const std::uint64_t scaled = ((timeline * 45426) >> 16) / (count + 1);  // 45426 / 2^16 = ln 2
        return scaled ? std::min(31, static_cast<int>(std::bit_width(scaled)) - 1) : 0;
    }

    // Reads codes bit by bit, lowest bit of each byte first, from `bit` up to `end` (bits past
    // `end` are never handed out: a code that runs past it fails). Bytes are read from memory
    // only below `limit`, whatever the bits say.
    class BitReader {
      public:
        BitReader(const std::uint8_t* data, std::uint64_t bit, std::uint64_t end, const std::uint8_t* limit)
            : data_(data), bit_(bit), end_(end), limit_(limit) {}
        std::uint64_t position() const { return bit_; }
        bool atEnd() const { return bit_ >= end_; }
        // At least 57 bits from the position, lowest first (zeros past the readable bytes).
        std::uint64_t peek() const {
            const std::uint8_t* at = data_ + (bit_ >> 3);
            std::uint64_t word = 0;
            if (at < limit_ && limit_ - at >= 8) {
                std::memcpy(&word, at, 8);
                if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            } else {
                for (int i = 0; at + i < limit_ && i < 8; ++i) word |= std::uint64_t(at[i]) << (8 * i);
            }
            return word >> (bit_ & 7);
        }
        // `bits` (at most 32) bits as a number; false past the end.
        bool bits(int count, std::uint32_t& value) {
            if (end_ - std::min(end_, bit_) < std::uint64_t(count)) return false;
            value = count ? static_cast<std::uint32_t>(peek() & ((std::uint64_t(1) << count) - 1)) : 0;
            bit_ += static_cast<std::uint64_t>(count);
            return true;
        }
        // The zeros before the next one (the one is read too); false past the end.
        bool unary(std::uint32_t& zeros) {
            zeros = 0;
            while (bit_ < end_) {
                const std::uint64_t word = peek();
                if (word != 0) {
                    const int run = std::countr_zero(word);
                    if (bit_ + static_cast<std::uint64_t>(run) >= end_) return false;
                    zeros += static_cast<std::uint32_t>(run);
                    bit_ += static_cast<std::uint64_t>(run) + 1;
                    return true;
                }
                zeros += 56;
                bit_ += 56;
            }
            return false;
        }
        // A Rice code with parameter k (at most 31): the step's high part in unary, then k bits.
        bool rice(int k, std::uint32_t& value) {
            // Mostly the whole code lies in one word.
            if (end_ - std::min(end_, bit_) >= 57) {
                const std::uint64_t word = peek();
                const int run = word ? std::countr_zero(word) : 64;
                if (run + 1 + k <= 57) {
                    value = (static_cast<std::uint32_t>(run) << k) |
                            static_cast<std::uint32_t>((word >> (run + 1)) & ((std::uint64_t(1) << k) - 1));
                    bit_ += static_cast<std::uint64_t>(run + 1 + k);
                    return true;
                }
            }
            std::uint32_t high = 0, low = 0;
            if (!unary(high) || !bits(k, low)) return false;
            value = (high << k) | low;
            return true;
        }
        // Up to `count` Rice codes with parameter k, as rice() reads them one by one, each
        // handed to next(value) until it answers false; answers how many codes were read
        // (fewer when one fails). The codes are taken from a word held in a register while
        // it holds them whole, which is most of the time.
        template <class Next>
        std::uint32_t riceCodes(int k, std::uint32_t count, Next&& next) {
            const std::uint64_t lowMask = (std::uint64_t(1) << k) - 1;
            std::uint32_t done = 0;
            std::uint64_t bit = bit_;
            while (done < count && end_ > bit && end_ - bit >= 64 && limit_ - data_ >= 8 &&
                   std::uint64_t(limit_ - data_ - 8) >= (bit >> 3)) {
                std::uint64_t word = 0;
                std::memcpy(&word, data_ + (bit >> 3), 8);
                if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
                word >>= (bit & 7);
                // Bits of the word that are the stream's (at most 63, so no shift reaches 64).
                int held = std::min(63, 64 - static_cast<int>(bit & 7));
                const std::uint32_t before = done;
                while (done < count && word != 0) {
                    const int run = std::countr_zero(word);
                    const int length = run + 1 + k;
                    if (length > held) break;
                    const auto value = (static_cast<std::uint32_t>(run) << k) |
                                       static_cast<std::uint32_t>((word >> (run + 1)) & lowMask);
                    word >>= length;
                    held -= length;
                    bit += static_cast<std::uint64_t>(length);
                    ++done;
                    if (!next(value)) {
                        bit_ = bit;
                        return done;
                    }
                }
                if (done == before) break;  // a code longer than the word
            }
            bit_ = bit;
            for (std::uint32_t value = 0; done < count && rice(k, value);) {
                ++done;
                if (!next(value)) break;
            }
            return done;
        }
        // An Elias gamma code (a number of at least 1): its bit count less one in unary, then its
        // bits below the highest.
        bool gamma(std::uint32_t& value) {
            std::uint32_t width = 0, low = 0;
            if (!unary(width) || width > 31 || !bits(static_cast<int>(width), low)) return false;
            value = (std::uint32_t(1) << width) | low;
            return true;
        }

      private:
        const std::uint8_t* data_;
        std::uint64_t bit_, end_;
        const std::uint8_t* limit_;
    };

  private:
    struct Header;
    struct SongEntry;
    LandmarkIndex() = default;

    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    const std::uint8_t* mapEnd_ = nullptr;
    const Header* header_ = nullptr;
    const SongEntry* songTable_ = nullptr;
    const std::uint8_t* peakData_ = nullptr;
    const std::uint32_t* seekData_ = nullptr;  // per seek point: the frame before it, its bit in the song
    const std::uint32_t* directory_ = nullptr;  // 2^(kHashBits - shift_) + 1 byte offsets into entries_
    int shift_ = 0;
    std::uint64_t timeline_ = 0;
    // Landmarks of each hash (with an entry for every hash only; else the buckets' own counts
    // lead their places).
    const std::uint16_t* sizes_ = nullptr;
    const std::uint8_t* entries_ = nullptr;

    // Calls found(reader, count) with a reader at the places of a hash's stored bucket, if it
    // has one.
    template <class Found>
    void findBucket(std::uint32_t hash, Found&& found) const;
};

template <class Found>
void LandmarkIndex::findBucket(std::uint32_t hash, Found&& found) const {
    const std::uint32_t entry = hash >> shift_;
    const std::uint64_t first = directory_[entry], end = directory_[entry + 1];
    if (first >= end) return;
    BitReader reader(entries_, first * 8, end * 8, mapEnd_);
    // With an entry for every hash, the entry is the bucket and the size table its count.
    if (shift_ == 0) {
        found(reader, std::uint32_t(sizes_[hash]));
        return;
    }
    // Else the entry's buckets follow one another, each as the step of its hash's low bits from
    // the previous one's (plus one), its count and its places.
    const std::uint32_t low = hash & ((std::uint32_t(1) << shift_) - 1);
    std::uint32_t bucketLow = 0;
    bool firstBucket = true;
    while (!reader.atEnd()) {
        std::uint32_t step = 0, count = 0;
        if (!reader.gamma(step) || !reader.gamma(count)) return;
        bucketLow += step - (firstBucket ? 1 : 0);
        firstBucket = false;
        if (bucketLow > low) return;
        if (bucketLow == low) {
            found(reader, count);
            return;
        }
        if (reader.riceCodes(riceParameter(count, timeline_), count, [](std::uint32_t) { return true; }) < count) return;
    }
}

template <class Visit>
void LandmarkIndex::forEachPlace(std::uint32_t hash, Visit&& visit) const {
    findBucket(hash, [&](BitReader& reader, std::uint32_t count) {
        std::uint32_t place = 0;
        reader.riceCodes(riceParameter(count, timeline_), count, [&](std::uint32_t step) {
            place += step;
            visit(place);
            return true;
        });
    });
}

template <class Visit>
void LandmarkIndex::forEachPlaceBefore(std::uint32_t hash, std::uint32_t end, Visit&& visit) const {
    findBucket(hash, [&](BitReader& reader, std::uint32_t count) {
        std::uint32_t place = 0;
        reader.riceCodes(riceParameter(count, timeline_), count, [&](std::uint32_t step) {
            place += step;
            if (place >= end) return false;
            visit(place);
            return true;
        });
    });
}

}  // namespace sondrift::services

/*
 * Builds and reads a catalogue's landmark index: one file holding a header, each song's peaks as
 * codes followed by a strength byte per peak, seek points into those codes, a song table closed by
 * a sentinel entry, a directory over hash ranges, a per-hash size table when the directory has an
 * entry for every hash, and the Rice-coded landmark places of every stored bucket. write streams
 * the songs from a SongSource several times: once to write the peaks and count the buckets, then
 * once per slice of directory entries to code the landmarks. It fills the header last and renames
 * a temporary file into place. open maps the file read-only and checks its layout before any
 * accessor reads the mapped tables.
 */
#include "platform/services/LandmarkIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

namespace sondrift::services {
namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'S', 'D', 'L', 'M', 'I', 'D', 'X', '\n'};
// open rejects a file whose format differs from this one.
constexpr std::uint32_t kFormat = 5;

// Valid for bits below 64; mask(0) is 0, so a put of zero bits writes nothing (gamma(1), rice with
// k = 0).
constexpr std::uint64_t mask(int bits) { return (std::uint64_t(1) << bits) - 1; }

// Writes codes bit by bit, lowest bit of each byte first (as LandmarkIndex::BitReader reads them).
class BitWriter {
  public:
    // Appends whole bytes to out; up to seven bits wait in pending_ until align().
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // The low `count` (at most 32) bits of value.
    void put(std::uint64_t value, int count) {
        // At most seven bits are pending between calls, so 32 more always fit in the 64-bit
        // buffer.
        pending_ |= (value & mask(count)) << used_;
        used_ += count;
        while (used_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(pending_));
            pending_ >>= 8;
            used_ -= 8;
        }
    }
    // zeros zero bits, then a one; unary(3) puts the value 8 in four bits: 0, 0, 0, 1. Long runs
    // go out 32 zeros at a time so that each put stays within 32 bits.
    void unary(std::uint32_t zeros) {
        for (; zeros >= 32; zeros -= 32) put(0, 32);
        put(std::uint64_t(1) << zeros, static_cast<int>(zeros) + 1);
    }
    // Quotient in unary, remainder as the low k bits: value 37 with k = 4 gives unary(2) and then
    // 5 in four bits.
    void rice(std::uint32_t value, int k) {
        unary(value >> k);
        put(value, k);
    }
    // value must be at least 1. The leading one bit is implied by the unary width: 6 (binary 110)
    // gives unary(2) and then the two bits 10.
    void gamma(std::uint32_t value) {
        const int width = static_cast<int>(std::bit_width(value)) - 1;
        unary(static_cast<std::uint32_t>(width));
        put(value, width);
    }
    // Copies bits [from, to) of `data` (its bytes below `limit`).
    void copy(const std::uint8_t* data, std::uint64_t from, std::uint64_t to, const std::uint8_t* limit) {
        // Reads 32 bits at a time and puts them back out, then the remaining fewer than 32, so the
        // copy need not start on a byte boundary.
        LandmarkIndex::BitReader reader(data, from, to, limit);
        std::uint32_t value = 0;
        for (; to - reader.position() >= 32; put(value, 32)) reader.bits(32, value);
        const int rest = static_cast<int>(to - reader.position());
        reader.bits(rest, value);
        put(value, rest);
    }
    // Ends the last byte with zeros.
    void align() {
        // A partial byte is flushed with its high bits zero, so the next code starts on a byte
        // boundary.
        if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(pending_));
        pending_ = 0;
        used_ = 0;
    }
    // Bits written so far, pending ones included; this is the offset the seek points store.
    std::uint64_t bits() const { return out_.size() * 8 + static_cast<std::uint64_t>(used_); }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t pending_ = 0;
    int used_ = 0;
};

// Sets `count` (at most 32) bits at `bit` of zeroed bytes.
void setBits(std::uint8_t* data, std::uint64_t bit, std::uint64_t value, int count) {
    while (count > 0) {
        // Works byte by byte: in is the bit's place within its byte, and take is how many of the
        // remaining bits fit in that byte. The target bits must already be zero, because they are
        // ORed in.
        const int in = static_cast<int>(bit & 7), take = std::min(8 - in, count);
        data[bit >> 3] |= static_cast<std::uint8_t>((value & mask(take)) << in);
        value >>= take;
        bit += static_cast<std::uint64_t>(take);
        count -= take;
    }
}

// A peak's frame step: up to kLongStep - 1 in unary, else kLongStep zeros and the rest in a
// gamma code (a pause in a song); then its bin.
constexpr std::uint32_t kLongStep = 15;

// Step 3 is four bits (0001); step 15 is fifteen zeros, a one and gamma(1), a single one; step 20
// is the same unary run followed by gamma(6). Bins above 255 are stored as 255.
void putPeak(BitWriter& out, std::uint32_t step, std::uint16_t bin) {
    if (step < kLongStep) {
        out.unary(step);
    } else {
        out.unary(kLongStep);
        out.gamma(step - kLongStep + 1);
    }
    out.put(std::min<std::uint32_t>(bin, 255), 8);
}

// Rounds up to a multiple of 8: 13 becomes 16, 16 stays 16.
std::uint64_t alignUp(std::uint64_t value) { return (value + 7) & ~std::uint64_t(7); }

// error may be null; then the reason is dropped.
void fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
}

// Lets the unique_ptr close the file on every early return.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Written and mapped as raw bytes, so the file is read back only with this struct's in-memory
// layout and byte order. Every offset is from the start of the file, and open checks each against
// the others.
struct LandmarkIndex::Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t hashBits;
    std::uint64_t generation;
    std::uint64_t songs;
    std::uint64_t peaks;
    std::uint64_t landmarks;
    std::uint64_t peakOffset;
    std::uint64_t peakBytes;
    std::uint64_t seekOffset;
    std::uint64_t seeks;
    std::uint64_t songTableOffset;
    std::uint64_t directoryOffset;
    std::uint64_t directoryBits;
    std::uint64_t sizesOffset;
    std::uint64_t entriesOffset;
    std::uint64_t entriesBytes;
    std::uint64_t fileSize;
};

// One per song plus a sentinel whose start is the length of the time line and whose peakByte and
// seekFirst are the totals; a song's peak bytes run from peakByte to the next entry's peakByte.
struct LandmarkIndex::SongEntry {
    std::int64_t rowId;
    std::uint32_t start;
    std::uint32_t frames;
    std::uint64_t peakByte;  // the song's first peak in the peak bytes
    std::uint64_t strengthByte;  // its peaks' strengths, a byte each, after their codes
    std::uint64_t peakCount;
    std::uint64_t seekFirst;  // the song's first seek point
};

// Returns false with a reason in error and leaves path untouched on any failure: everything goes
// to a temporary file, and only a complete file is renamed over path.
bool LandmarkIndex::write(const fs::path& path, const Options& options, const SongSource& songs,
                          std::string* error) {
    // The process id plus a per-process counter gives each concurrent writer its own temporary
    // name.
    static std::atomic<unsigned> serial{0};
    const fs::path temporary =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        fail(error, "cannot create " + temporary.string());
        return false;
    }
    auto abandon = [&](const std::string& reason) {
        // Closes the file before removing it.
        file.reset();
        std::error_code ec;
        fs::remove(temporary, ec);
        fail(error, reason);
        return false;
    };
    // Zero-size writes succeed without calling fwrite.
    auto put = [&](const void* data, std::size_t size) { return size == 0 || std::fwrite(data, 1, size, file.get()) == size; };

    // A zeroed placeholder; the real header is written over it once every offset and count is
    // known.
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.format = kFormat;
    header.hashBits = LandmarkFingerprinter::kHashBits;
    header.generation = options.generation;
    if (!put(&header, sizeof header)) return abandon("cannot write the index");
    header.peakOffset = sizeof header;

    // The songs' landmarks, one song at a time, with their places on the time line.
    std::vector<SongEntry> table;
    // Walks every song and its landmarks, placing each song at a start on one time line with
    // options.gapFrames between songs (last peak at frame 999 with a gap of 100: the next song
    // starts 1100 later). Returns the time line's end, which includes the last gap; UINT64_MAX if
    // it would pass 32 bits, in which case every later song is skipped; or UINT64_MAX - 1 if the
    // source fails.
    auto visitLandmarks = [&](const auto& perSong, const auto& perLandmark) {
        std::uint64_t start = 0;
        std::size_t song = 0;
        bool fits = true;
        bool ok = songs([&](std::int64_t rowId, const std::vector<SpectralPeak>& all) {
            std::size_t count = 0;
            while (count < all.size() && all[count].frame < kMaxSongFrames) ++count;
            std::uint32_t frames = count ? all[count - 1].frame + 1 : 0;
            if (start + frames + options.gapFrames > UINT32_MAX) fits = false;
            if (!fits) return;
            const auto first = static_cast<std::uint32_t>(start);
            // perSong runs before the song's landmarks, so the table entry exists when they are
            // visited.
            perSong(song, rowId, first, all.data(), count);
            LandmarkFingerprinter::forEachPair(all.data(), count, options.fanOut, 1.0, [&](const Landmark& landmark) {
                // A landmark's place is its anchor frame shifted to the song's start on the time
                // line.
                perLandmark(landmark.hash, first + landmark.frame);
            });
            start += frames + options.gapFrames;
            ++song;
        });
        if (!fits) return std::uint64_t(UINT64_MAX);
        return ok ? start : std::uint64_t(UINT64_MAX - 1);
    };

    // First reading: the peaks go to the file, the buckets are counted and their last places
    // kept (with the count, the last place bounds a bucket's codes).
    std::vector<std::uint32_t> counts(kHashes, 0), last(kHashes, 0);
    std::vector<std::uint32_t> seeks;
    std::vector<std::uint8_t> encoded;
    bool written = true, fitsSeeks = true;
    std::uint64_t peakTotal = 0, peakBytes = 0;
    const std::uint64_t end = visitLandmarks(
        [&](std::size_t, std::int64_t rowId, std::uint32_t start, const SpectralPeak* peaks, std::size_t count) {
            // The seek index counts pairs of words; strengthByte is filled in below, once the
            // codes' length is known.
            table.push_back({rowId, start, count ? peaks[count - 1].frame + 1 : 0, peakBytes, 0, count, seeks.size() / 2});
            encoded.clear();
            BitWriter out(encoded);
            std::uint32_t previous = 0;
            for (std::size_t i = 0; i < count; ++i) {
                // Every kSeekPeaks-th peak records the previous peak's frame (0 at the first peak)
                // and the bit where the peak's code starts, so decoding can begin there with the
                // right frame.
                if (i % kSeekPeaks == 0) {
                    // Seek offsets are stored as 32-bit words.
                    fitsSeeks = fitsSeeks && out.bits() <= UINT32_MAX;
                    seeks.push_back(previous);
                    seeks.push_back(static_cast<std::uint32_t>(out.bits()));
                }
                putPeak(out, peaks[i].frame - previous, peaks[i].bin);
                previous = peaks[i].frame;
            }
            // The strengths start on a byte boundary right after the codes.
            out.align();
            table.back().strengthByte = peakBytes + encoded.size();
            for (std::size_t i = 0; i < count; ++i) encoded.push_back(peaks[i].strength);
            written = written && put(encoded.data(), encoded.size());
            peakTotal += count;
            peakBytes += encoded.size();
        },
        [&](std::uint32_t hash, std::uint32_t place) {
            ++counts[hash];
            // Places grow across the walk, so after it this holds each bucket's largest place.
            last[hash] = place;
        });
    if (end == UINT64_MAX || !fitsSeeks) return abandon("the catalogue's time line is too long");
    if (end == UINT64_MAX - 1) return abandon("cannot read the catalogue's songs");
    if (!written) return abandon("cannot write the index");
    // Swapping with an empty vector frees the buffer's memory, which clear() would keep.
    std::vector<std::uint8_t>().swap(encoded);
    // The sentinel entry.
    table.push_back({0, static_cast<std::uint32_t>(end), 0, peakBytes, peakBytes, 0, seeks.size() / 2});

    // Buckets far fuller than the mean say little and are not stored.
    std::uint64_t used = 0, total = 0;
    // used counts non-empty buckets, total counts landmarks. With 1,000,000 landmarks in 500,000
    // buckets and commonFactor 20, the limit is max(commonFloor, 40).
    for (std::uint32_t count : counts) used += count ? 1 : 0, total += count;
    const std::uint64_t common =
        used ? std::max<std::uint64_t>(options.commonFloor, options.commonFactor * total / used) : UINT64_MAX;
    std::uint64_t landmarks = 0;
    for (std::uint32_t h = 0; h < kHashes; ++h) {
        // Buckets over 0xffff are dropped as well, since the size table holds 16-bit counts.
        if (counts[h] > common || counts[h] > 0xffff) counts[h] = 0;
        landmarks += counts[h];
    }
    // A bucket's Rice codes take count * (k + 1) bits and a one for every 2^k of its steps,
    // which add up to its last place: at most this many bytes.
    auto boundBytes = [&](std::uint32_t h) {
        // The sum of a bucket's steps is its last place, because its first step is taken from 0.
        // The sum of their quotients is therefore at most last >> k: count 3, k = 4, last 100
        // gives 15 + 6 = 21 bits, or 3 bytes.
        const int k = riceParameter(counts[h], end);
        return (std::uint64_t(counts[h]) * std::uint64_t(k + 1) + (std::uint64_t(last[h]) >> k) + 7) / 8;
    };
    // The directory has an entry for every 2^shift neighbouring hashes, about
    // options.directoryLandmarks landmarks an entry, so that a small catalogue does not pay for a
    // directory of every hash. An entry's stored buckets follow one another, each as the step of
    // its hash from the previous one's low bits, its landmark count, and its places (see
    // findBucket); with an entry for every hash, an entry holds the places alone and the size
    // table the count, which a lookup in a large catalogue reads to weigh a bucket.
    const int directoryBits =
        options.directoryLandmarks == 0
            ? static_cast<int>(LandmarkFingerprinter::kHashBits)
            : std::clamp(static_cast<int>(std::bit_width(landmarks / options.directoryLandmarks)), kMinDirectoryBits,
                         static_cast<int>(LandmarkFingerprinter::kHashBits));
    // Hashes sharing their top directoryBits bits share an entry. For example, 4,000,000 landmarks
    // at 64 an entry gives bit_width(62,500) = 16 directory bits, a shift of 4 and 16 hashes an
    // entry.
    const int shift = static_cast<int>(LandmarkFingerprinter::kHashBits) - directoryBits;
    const std::uint32_t lowMask = (std::uint32_t(1) << shift) - 1;
    const std::uint32_t entries = std::uint32_t(1) << directoryBits;
    // First each entry's bound in bytes; once the entries are written, their byte offsets.
    std::vector<std::uint32_t> directory(entries + 1, 0);
    for (std::uint32_t h = 0; h < kHashes; ++h) {
        if (counts[h] == 0) continue;
        // With several hashes an entry, 10 more bytes are allowed for each bucket's gamma-coded
        // hash step and count (at most 39 and 31 bits).
        const std::uint64_t bound = directory[h >> shift] + boundBytes(h) + (shift > 0 ? 10 : 0);
        if (bound > UINT32_MAX) return abandon("the index is too large");
        directory[h >> shift] = static_cast<std::uint32_t>(bound);
    }
    std::vector<std::uint16_t> sizes;
    if (shift == 0) {
        sizes.resize(entries);
        for (std::uint32_t h = 0; h < kHashes; ++h) sizes[h] = static_cast<std::uint16_t>(counts[h]);
    }

    // The seek points start on an 8-byte boundary; the padding is at most 7 bytes, so one zero
    // word covers it.
    std::uint64_t at = header.peakOffset + peakBytes;
    const std::uint64_t zero = 0;
    if (!put(&zero, alignUp(at) - at)) return abandon("cannot write the index");
    header.peakBytes = peakBytes;
    header.seekOffset = alignUp(at);
    header.seeks = seeks.size() / 2;
    header.songTableOffset = alignUp(header.seekOffset + seeks.size() * sizeof(std::uint32_t));
    header.directoryOffset = header.songTableOffset + table.size() * sizeof(SongEntry);
    header.directoryBits = static_cast<std::uint64_t>(directoryBits);
    header.sizesOffset = header.directoryOffset + directory.size() * sizeof(std::uint32_t);
    header.entriesOffset = header.sizesOffset + sizes.size() * sizeof(std::uint16_t);
    // The directory is written again once the entries' offsets are known.
    if (!put(seeks.data(), seeks.size() * sizeof(std::uint32_t)) ||
        !put(&zero, header.songTableOffset - (header.seekOffset + seeks.size() * sizeof(std::uint32_t))) ||
        !put(table.data(), table.size() * sizeof(SongEntry)) ||
        !put(directory.data(), directory.size() * sizeof(std::uint32_t)) ||
        !put(sizes.data(), sizes.size() * sizeof(std::uint16_t)))
        return abandon("cannot write the index");
    // Freed before the slices, which are the largest buffers.
    std::vector<std::uint32_t>().swap(seeks);
    std::vector<std::uint16_t>().swap(sizes);

    // Then the landmarks, a slice of directory entries at a time, each slice from a new reading:
    // each bucket's codes go to a stretch of the slice as long as its bound, and then, exactly
    // as long as they came out, one after another into the file.
    std::vector<std::uint8_t> slice, out;
    std::vector<std::uint32_t> starts;  // each bucket's first bit in the slice
    // Reusing last is sound: each hash belongs to one slice, and its bound is taken from last
    // before its cursor overwrites it.
    std::vector<std::uint32_t>& cursors = last;  // each bucket's next bit, once its bound is known
    std::uint64_t entriesBytes = 0;
    std::uint32_t sliceFirst = 0;
    while (sliceFirst < entries) {
        std::uint32_t sliceEnd = sliceFirst;
        std::uint64_t sliceBytes = 0;
        // Gathers entries until their bounds would pass options.sliceBytes, always taking at least
        // one, so an entry larger than the budget still makes progress.
        while (sliceEnd < entries && (sliceEnd == sliceFirst || sliceBytes + directory[sliceEnd] <= options.sliceBytes))
            sliceBytes += directory[sliceEnd++];
        const std::uint32_t hashFirst = sliceFirst << shift, hashEnd = sliceEnd << shift;
        // One more start than there are hashes, so a bucket's room ends at the next hash's start.
        starts.assign(hashEnd - hashFirst + 1, 0);
        std::uint64_t bit = 0;
        for (std::uint32_t h = hashFirst; h < hashEnd; ++h) {
            starts[h - hashFirst] = static_cast<std::uint32_t>(bit);
            if (counts[h] > 0) bit += boundBytes(h) * 8;
        }
        starts[hashEnd - hashFirst] = static_cast<std::uint32_t>(bit);
        if (bit > UINT32_MAX) return abandon("the index is too large");
        // Zeroed, because setBits only ORs in the ones and the remainders, and the unary zeros are
        // never written.
        slice.assign(bit / 8, 0);
        std::vector<std::uint8_t> parameters(hashEnd - hashFirst, 0);
        for (std::uint32_t h = hashFirst; h < hashEnd; ++h) {
            parameters[h - hashFirst] = static_cast<std::uint8_t>(riceParameter(counts[h], end));
            cursors[h] = starts[h - hashFirst];
        }
        // Steps restart from 0 in each slice, as they did when the bounds were reckoned.
        std::vector<std::uint32_t> previous(hashEnd - hashFirst, 0);
        std::size_t song = 0;
        bool same = true;
        const std::uint64_t again = visitLandmarks(
            [&](std::size_t index, std::int64_t rowId, std::uint32_t start, const SpectralPeak*, std::size_t count) {
                // The reread must give the same songs in the same places with the same peak
                // counts; otherwise the places and bounds already written would not match it.
                same = same && index < table.size() - 1 && table[index].rowId == rowId &&
                       table[index].start == start && table[index].peakCount == count;
                song = index + 1;
            },
            [&](std::uint32_t hash, std::uint32_t place) {
                // Landmarks of other slices and of dropped buckets are skipped.
                if (hash < hashFirst || hash >= hashEnd || counts[hash] == 0) return;
                const std::uint32_t step = place - previous[hash - hashFirst];
                const int k = parameters[hash - hashFirst];
                // The unary zeros are skipped over rather than written; the one and the remainder
                // follow them.
                std::uint64_t cursor = std::uint64_t(cursors[hash]) + (step >> k);
                if (cursor + 1 + std::uint64_t(k) > starts[hash - hashFirst + 1]) {
                    same = false;  // more than was counted
                    return;
                }
                setBits(slice.data(), cursor, 1, 1);
                setBits(slice.data(), cursor + 1, step, k);
                cursors[hash] = static_cast<std::uint32_t>(cursor + 1 + std::uint64_t(k));
                previous[hash - hashFirst] = place;
            });
        // The time line's end and the song count must also match the first reading.
        if (!same || again != end || song != table.size() - 1)
            return abandon("the catalogue's songs changed while the index was written");
        out.clear();
        for (std::uint32_t e = sliceFirst; e < sliceEnd; ++e) {
            // Until now directory[e] held the entry's bound in bytes; from here on it holds the
            // entry's byte offset among the entries.
            directory[e] = static_cast<std::uint32_t>(entriesBytes + out.size());
            BitWriter entry(out);
            std::uint32_t previousLow = 0;
            bool firstBucket = true;
            for (std::uint32_t h = e << shift; h < (e + 1) << shift; ++h) {
                if (counts[h] == 0) continue;
                if (shift > 0) {
                    // Each stored bucket's hash, as the step of its low bits from the previous
                    // bucket's. The first step gets 1 added so that every gamma value is at least
                    // 1: buckets at low bits 0, 3 and 7 give 1, 3 and 4.
                    entry.gamma((h & lowMask) - previousLow + (firstBucket ? 1 : 0));
                    entry.gamma(counts[h]);
                    previousLow = h & lowMask, firstBucket = false;
                }
                // Copies exactly the bits the bucket's codes used, from its start up to its
                // cursor, not its whole bound.
                entry.copy(slice.data(), starts[h - hashFirst], cursors[h], slice.data() + slice.size());
            }
            // Each entry starts on a byte, so a byte offset in the directory finds it.
            entry.align();
            if (entriesBytes + out.size() > UINT32_MAX) return abandon("the index is too large");
            // Finished entries are written out every mebibyte, so a slice's output is never held
            // whole.
            if (out.size() >= (std::size_t(1) << 20)) {
                if (!put(out.data(), out.size())) return abandon("cannot write the index");
                entriesBytes += out.size();
                out.clear();
            }
        }
        if (!put(out.data(), out.size())) return abandon("cannot write the index");
        entriesBytes += out.size();
        sliceFirst = sliceEnd;
    }
    // The extra last word holds the entries' total length, so entry e spans directory[e] to
    // directory[e + 1].
    directory[entries] = static_cast<std::uint32_t>(entriesBytes);
    if (std::fseek(file.get(), static_cast<long>(header.directoryOffset), SEEK_SET) != 0 ||
        !put(directory.data(), directory.size() * sizeof(std::uint32_t)))
        return abandon("cannot write the index");

    header.songs = table.size() - 1;
    header.peaks = peakTotal;
    header.landmarks = landmarks;
    header.entriesBytes = entriesBytes;
    header.fileSize = header.entriesOffset + entriesBytes;
    // The header goes last and the file is synced before the rename, so the name never points at a
    // file with zeroed offsets.
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0 || !put(&header, sizeof header) ||
        std::fflush(file.get()) != 0 || ::fsync(::fileno(file.get())) != 0)
        return abandon("cannot write the index");
    file.reset();
    std::error_code ec;
    // rename replaces path in one step, so an open sees either the old index or the whole new one.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        fail(error, "cannot rename the index into place");
        return false;
    }
    return true;
}

// Returns nullptr with a reason in error when the file is missing, short, unmappable, of another
// format or inconsistent; a returned index only reads the mapping.
std::shared_ptr<const LandmarkIndex> LandmarkIndex::open(const fs::path& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, "no index");
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(Header))) {
        ::close(fd);
        fail(error, "the index is too short");
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // The descriptor can be closed once mapped; the mapping stays valid until munmap.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        fail(error, "cannot map the index");
        return nullptr;
    }
    // From here on the index owns the mapping, so each nullptr return unmaps it when index is
    // destroyed.
    std::shared_ptr<LandmarkIndex> index(new LandmarkIndex());
    index->map_ = map;
    index->mapSize_ = size;
    const auto* base = static_cast<const std::uint8_t*>(map);
    const auto* header = reinterpret_cast<const Header*>(base);
    auto damaged = [&](const char* reason) {
        fail(error, reason);
        return nullptr;
    };
    if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0 || header->format != kFormat ||
        header->hashBits != LandmarkFingerprinter::kHashBits)
        return damaged("the index is of another format");
    // The size table is there with an entry for every hash only.
    const std::uint64_t sizesBytes =
        header->directoryBits == LandmarkFingerprinter::kHashBits ? (std::uint64_t(1) << header->directoryBits) * 2 : 0;
    // Offsets must be 4-aligned because the tables are read as 32-bit and 16-bit words in place.
    // offset <= size is checked first so that size - offset cannot wrap.
    auto within = [&](std::uint64_t offset, std::uint64_t bytes) {
        return offset % 4 == 0 && offset <= size && bytes <= size - offset;
    };
    // The same layout arithmetic write used, section by section; a seek point is two 32-bit words,
    // 8 bytes.
    if (header->fileSize != size || header->songs >= UINT32_MAX ||
        header->peakOffset != sizeof(Header) || !within(header->peakOffset, header->peakBytes) ||
        header->seekOffset != alignUp(header->peakOffset + header->peakBytes) ||
        !within(header->seekOffset, header->seeks * 8) ||
        header->songTableOffset != alignUp(header->seekOffset + header->seeks * 8) ||
        !within(header->songTableOffset, (header->songs + 1) * sizeof(SongEntry)) ||
        header->directoryOffset != header->songTableOffset + (header->songs + 1) * sizeof(SongEntry) ||
        header->directoryBits < std::uint64_t(kMinDirectoryBits) || header->directoryBits > LandmarkFingerprinter::kHashBits ||
        !within(header->directoryOffset, ((std::uint64_t(1) << header->directoryBits) + 1) * 4) ||
        header->sizesOffset != header->directoryOffset + ((std::uint64_t(1) << header->directoryBits) + 1) * 4 ||
        !within(header->sizesOffset, sizesBytes) || header->entriesOffset != header->sizesOffset + sizesBytes ||
        header->entriesOffset + header->entriesBytes != size)
        return damaged("the index is damaged");
    index->header_ = header;
    index->peakData_ = base + header->peakOffset;
    index->seekData_ = reinterpret_cast<const std::uint32_t*>(base + header->seekOffset);
    index->songTable_ = reinterpret_cast<const SongEntry*>(base + header->songTableOffset);
    index->directory_ = reinterpret_cast<const std::uint32_t*>(base + header->directoryOffset);
    index->shift_ = static_cast<int>(LandmarkFingerprinter::kHashBits - header->directoryBits);
    index->sizes_ = reinterpret_cast<const std::uint16_t*>(base + header->sizesOffset);
    index->mapEnd_ = base + size;
    index->entries_ = base + header->entriesOffset;
    // The tables a lookup trusts: songs in order on the time line with their peaks and seek
    // points in the file, buckets in order within the landmarks. (A peak's bytes are checked as
    // they are read.)
    std::uint64_t peaks = 0;
    for (std::uint64_t s = 0; s < header->songs; ++s) {
        const SongEntry& song = index->songTable_[s];
        const SongEntry& next = index->songTable_[s + 1];
        // For each song: starts do not go back on the time line; the codes come before the
        // strengths; there is exactly one strength byte a peak before the next song's codes; there
        // is one seek point per kSeekPeaks peaks, rounded up; and a song has frames exactly when
        // it has peaks.
        if (next.start < song.start || song.strengthByte < song.peakByte || next.peakByte < song.strengthByte ||
            next.peakByte - song.strengthByte != song.peakCount ||
            next.seekFirst != song.seekFirst + (song.peakCount + kSeekPeaks - 1) / kSeekPeaks ||
            (song.peakCount > 0) != (song.frames > 0))
            return damaged("the index is damaged");
        peaks += song.peakCount;
    }
    const SongEntry& after = index->songTable_[header->songs];
    // The sentinel's start is the time line's end.
    index->timeline_ = after.start;
    if (after.peakByte != header->peakBytes || index->songTable_[0].peakByte != 0 ||
        index->songTable_[0].seekFirst != 0 || after.seekFirst != header->seeks || peaks != header->peaks)
        return damaged("the index is damaged");
    const std::uint32_t entries = std::uint32_t(1) << header->directoryBits;
    // With the directory starting at 0, ending at the entries' length and never decreasing, every
    // entry's bytes lie inside the entries.
    if (index->directory_[0] != 0 || index->directory_[entries] != header->entriesBytes)
        return damaged("the index is damaged");
    for (std::uint32_t e = 0; e < entries; ++e)
        if (index->directory_[e + 1] < index->directory_[e]) return damaged("the index is damaged");
    return index;
}

LandmarkIndex::~LandmarkIndex() {
    if (map_) ::munmap(map_, mapSize_);
}

std::uint64_t LandmarkIndex::generation() const { return header_->generation; }
std::size_t LandmarkIndex::songs() const { return static_cast<std::size_t>(header_->songs); }
std::int64_t LandmarkIndex::rowId(std::size_t song) const { return songTable_[song].rowId; }
std::uint32_t LandmarkIndex::start(std::size_t song) const { return songTable_[song].start; }
std::uint64_t LandmarkIndex::landmarks() const { return header_->landmarks; }
std::uint64_t LandmarkIndex::peakCount() const { return header_->peaks; }

std::uint32_t LandmarkIndex::songFrames(std::size_t song) const { return songTable_[song].frames; }

// Appends each peak with from <= frame <= to as (frame << 8) | bin, with its strength when
// strengths is given. It stops quietly at the first code that does not decode, so out may come
// back shorter.
void LandmarkIndex::peaks(std::size_t song, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& out,
                          std::vector<std::uint8_t>* strengths) const {
    out.clear();
    if (strengths) strengths->clear();
    const SongEntry& entry = songTable_[song];
    if (entry.peakCount == 0 || from > to) return;
    const std::uint64_t songBits = (entry.strengthByte - entry.peakByte) * 8;
    // The last seek point before `from`: the peaks before it all lie before `from`.
    const std::uint32_t* seeks = seekData_ + entry.seekFirst * 2;
    // Number of seek points: the peak count divided by kSeekPeaks, rounded up.
    std::uint64_t first = 0, count = (entry.peakCount + kSeekPeaks - 1) / kSeekPeaks;
    while (count > 1) {
        std::uint64_t half = count / 2;
        // Finds the last seek point whose stored frame is below from. With stored frames 0, 40, 95
        // and 180 and from 100, it settles on the third (95).
        if (seeks[(first + half) * 2] < from) first += half, count -= half;
        else count = half;
    }
    std::uint32_t frame = seeks[first * 2];
    // Decoding starts at the seek point's bit, clamped to the song's codes, with frame set to the
    // previous peak's frame so that the first step lands on the right frame.
    BitReader reader(peakData_ + entry.peakByte, std::min<std::uint64_t>(seeks[first * 2 + 1], songBits), songBits,
                     mapEnd_);
    for (std::uint64_t left = entry.peakCount - first * kSeekPeaks; left > 0; --left) {
        std::uint32_t step = 0, bin = 0;
        // putPeak never writes more than kLongStep zeros before a one, so a longer run means the
        // bytes are no peak list.
        if (!reader.unary(step) || step > kLongStep) return;
        if (step == kLongStep) {
            if (!reader.gamma(step)) return;
            // Undoes putPeak: the gamma value plus kLongStep - 1 is the step.
            step += kLongStep - 1;
        }
        if (!reader.bits(8, bin)) return;
        frame += step;
        if (frame > to) return;
        if (frame >= from) {
            // The frame takes the upper 24 bits and the bin the low 8.
            out.push_back((frame << 8) | bin);
            // peakCount - left is the peak's index in the whole song, and its strength byte sits
            // at that index.
            if (strengths) strengths->push_back(peakData_[entry.strengthByte + (entry.peakCount - left)]);
        }
    }
}

std::vector<std::uint32_t> LandmarkIndex::peaks(std::size_t song) const {
    std::vector<std::uint32_t> all;
    // UINT32_MAX >> 8 is the largest frame a packed word can hold.
    peaks(song, 0, UINT32_MAX >> 8, all);
    return all;
}

bool LandmarkIndex::storedPeaks(std::size_t song, std::vector<SpectralPeak>& out) const {
    out.clear();
    std::vector<std::uint32_t> packed;
    std::vector<std::uint8_t> strengths;
    peaks(song, 0, UINT32_MAX >> 8, packed, &strengths);
    // Fewer peaks than the table gives means decoding stopped at damaged bytes.
    if (packed.size() != songTable_[song].peakCount) return false;
    out.reserve(packed.size());
    for (std::size_t i = 0; i < packed.size(); ++i)
        out.push_back({frameOf(packed[i]), static_cast<std::uint16_t>(binOf(packed[i])), strengths[i]});
    return true;
}

std::uint32_t LandmarkIndex::bucketSize(std::uint32_t hash) const {
    // With an entry a hash, the entry's size is the bucket's; else the entry is read.
    if (shift_ == 0) return sizes_[hash];
    std::uint32_t size = 0;
    // Otherwise the count comes from the bucket's header in its directory entry; a hash with no
    // stored bucket keeps 0.
    findBucket(hash, [&](BitReader&, std::uint32_t count) { size = count; });
    return size;
}

}  // namespace sondrift::services

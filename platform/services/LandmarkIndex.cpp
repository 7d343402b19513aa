#include "platform/services/LandmarkIndex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace sondrift::services {
namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'S', 'D', 'L', 'M', 'I', 'D', 'X', '\n'};
constexpr std::uint32_t kFormat = 1;

std::size_t stepBytes(std::uint32_t step) {
    std::size_t bytes = 1;
    while (step >= 0x80) {
        step >>= 7;
        ++bytes;
    }
    return bytes;
}

std::uint8_t* putStep(std::uint8_t* at, std::uint32_t step) {
    while (step >= 0x80) {
        *at++ = static_cast<std::uint8_t>(step | 0x80);
        step >>= 7;
    }
    *at++ = static_cast<std::uint8_t>(step);
    return at;
}

std::uint64_t alignUp(std::uint64_t value) { return (value + 7) & ~std::uint64_t(7); }

void fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

struct LandmarkIndex::Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t hashBits;
    std::uint64_t generation;
    std::uint64_t songs;
    std::uint64_t peaks;
    std::uint64_t landmarks;
    std::uint64_t peakOffset;
    std::uint64_t songTableOffset;
    std::uint64_t bucketOffsetsOffset;
    std::uint64_t bucketCountsOffset;
    std::uint64_t entriesOffset;
    std::uint64_t entriesBytes;
    std::uint64_t fileSize;
};

struct LandmarkIndex::SongEntry {
    std::int64_t rowId;
    std::uint32_t start;
    std::uint32_t reserved;
    std::uint64_t peakFirst;
    std::uint64_t peakCount;
};

bool LandmarkIndex::write(const fs::path& path, const Options& options, const SongSource& songs,
                          std::string* error) {
    static std::atomic<unsigned> serial{0};
    const fs::path temporary =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        fail(error, "cannot create " + temporary.string());
        return false;
    }
    auto abandon = [&](const std::string& reason) {
        file.reset();
        std::error_code ec;
        fs::remove(temporary, ec);
        fail(error, reason);
        return false;
    };
    auto put = [&](const void* data, std::size_t size) { return std::fwrite(data, 1, size, file.get()) == size; };

    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.format = kFormat;
    header.hashBits = LandmarkFingerprinter::kHashBits;
    header.generation = options.generation;
    if (!put(&header, sizeof header)) return abandon("cannot write the index");
    header.peakOffset = sizeof header;

    // The songs' landmarks, one song at a time, with their places on the time line.
    std::vector<SongEntry> table;
    std::vector<std::uint32_t> packed;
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
            perSong(song, rowId, first, all.data(), count);
            LandmarkFingerprinter::forEachPair(all.data(), count, options.fanOut, 1.0,
                                               [&](const Landmark& landmark) {
                                                   perLandmark(landmark.hash, first + landmark.frame);
                                               });
            start += frames + options.gapFrames;
            ++song;
        });
        if (!fits) return std::uint64_t(UINT64_MAX);
        return ok ? start : std::uint64_t(UINT64_MAX - 1);
    };

    // First reading: the peaks go to the file, the buckets are counted and measured.
    std::vector<std::uint32_t> counts(kHashes, 0), bytes(kHashes, 0), last(kHashes, 0);
    bool written = true;
    std::uint64_t peakTotal = 0;
    const std::uint64_t end = visitLandmarks(
        [&](std::size_t, std::int64_t rowId, std::uint32_t start, const SpectralPeak* peaks, std::size_t count) {
            table.push_back({rowId, start, 0, peakTotal, count});
            packed.resize(count);
            for (std::size_t i = 0; i < count; ++i) packed[i] = (peaks[i].frame << 8) | std::min<std::uint32_t>(peaks[i].bin, 255);
            written = written && put(packed.data(), count * sizeof(std::uint32_t));
            peakTotal += count;
        },
        [&](std::uint32_t hash, std::uint32_t place) {
            ++counts[hash];
            bytes[hash] += static_cast<std::uint32_t>(stepBytes(place - last[hash]));
            last[hash] = place;
        });
    if (end == UINT64_MAX) return abandon("the catalogue's time line is too long");
    if (end == UINT64_MAX - 1) return abandon("cannot read the catalogue's songs");
    if (!written) return abandon("cannot write the index");
    std::vector<std::uint32_t>().swap(packed);
    table.push_back({0, static_cast<std::uint32_t>(end), 0, peakTotal, 0});

    // Buckets far fuller than the mean say little and are not stored.
    std::uint64_t used = 0, total = 0;
    for (std::uint32_t count : counts) used += count ? 1 : 0, total += count;
    const std::uint64_t common =
        used ? std::max<std::uint64_t>(options.commonFloor, options.commonFactor * total / used) : UINT64_MAX;
    std::vector<std::uint16_t> stored(kHashes, 0);
    std::vector<std::uint32_t> offsets(kHashes + 1, 0);
    std::uint64_t entriesBytes = 0, landmarks = 0;
    for (std::uint32_t h = 0; h < kHashes; ++h) {
        if (counts[h] > common || counts[h] > 0xffff) bytes[h] = 0;
        else stored[h] = static_cast<std::uint16_t>(counts[h]), landmarks += counts[h];
        offsets[h] = static_cast<std::uint32_t>(entriesBytes);
        entriesBytes += bytes[h];
        if (entriesBytes > UINT32_MAX) return abandon("the index is too large");
    }
    offsets[kHashes] = static_cast<std::uint32_t>(entriesBytes);
    std::vector<std::uint32_t>().swap(counts);

    std::uint64_t at = header.peakOffset + peakTotal * sizeof(std::uint32_t);
    const std::uint64_t zero = 0;
    if (!put(&zero, alignUp(at) - at)) return abandon("cannot write the index");
    header.songTableOffset = alignUp(at);
    header.bucketOffsetsOffset = header.songTableOffset + table.size() * sizeof(SongEntry);
    header.bucketCountsOffset = header.bucketOffsetsOffset + offsets.size() * sizeof(std::uint32_t);
    header.entriesOffset = header.bucketCountsOffset + stored.size() * sizeof(std::uint16_t);
    if (!put(table.data(), table.size() * sizeof(SongEntry)) ||
        !put(offsets.data(), offsets.size() * sizeof(std::uint32_t)) ||
        !put(stored.data(), stored.size() * sizeof(std::uint16_t)))
        return abandon("cannot write the index");

    // Then the landmarks, a slice of buckets at a time, each slice from a new reading.
    std::vector<std::uint8_t> slice;
    std::uint32_t sliceFirst = 0;
    while (sliceFirst < kHashes) {
        std::uint32_t sliceEnd = sliceFirst;
        std::uint64_t sliceBytes = 0;
        while (sliceEnd < kHashes && (sliceEnd == sliceFirst || sliceBytes + bytes[sliceEnd] <= options.sliceBytes))
            sliceBytes += bytes[sliceEnd++];
        if (sliceBytes > 0) {
            slice.assign(sliceBytes, 0);
            std::fill(last.begin() + sliceFirst, last.begin() + sliceEnd, 0);
            const std::uint32_t base = offsets[sliceFirst];
            std::size_t song = 0;
            bool same = true;
            const std::uint64_t again = visitLandmarks(
                [&](std::size_t index, std::int64_t rowId, std::uint32_t start, const SpectralPeak*, std::size_t count) {
                    same = same && index < table.size() - 1 && table[index].rowId == rowId &&
                           table[index].start == start && table[index].peakCount == count;
                    song = index + 1;
                },
                [&](std::uint32_t hash, std::uint32_t place) {
                    if (hash < sliceFirst || hash >= sliceEnd || stored[hash] == 0) return;
                    std::uint32_t& cursor = offsets[hash];
                    std::uint8_t* next = putStep(slice.data() + (cursor - base), place - last[hash]);
                    cursor = static_cast<std::uint32_t>(next - slice.data()) + base;
                    last[hash] = place;
                });
            if (!same || again != end || song != table.size() - 1)
                return abandon("the catalogue's songs changed while the index was written");
            if (!put(slice.data(), slice.size())) return abandon("cannot write the index");
        }
        sliceFirst = sliceEnd;
    }

    header.songs = table.size() - 1;
    header.peaks = peakTotal;
    header.landmarks = landmarks;
    header.entriesBytes = entriesBytes;
    header.fileSize = header.entriesOffset + entriesBytes;
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0 || !put(&header, sizeof header) ||
        std::fflush(file.get()) != 0 || ::fsync(::fileno(file.get())) != 0)
        return abandon("cannot write the index");
    file.reset();
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        fail(error, "cannot rename the index into place");
        return false;
    }
    return true;
}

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
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        fail(error, "cannot map the index");
        return nullptr;
    }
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
    auto within = [&](std::uint64_t offset, std::uint64_t bytes) {
        return offset % 4 == 0 && offset <= size && bytes <= size - offset;
    };
    if (header->fileSize != size || header->songs >= UINT32_MAX ||
        header->peakOffset != sizeof(Header) || !within(header->peakOffset, header->peaks * 4) ||
        header->songTableOffset < header->peakOffset + header->peaks * 4 || header->songTableOffset % 8 != 0 ||
        !within(header->songTableOffset, (header->songs + 1) * sizeof(SongEntry)) ||
        header->bucketOffsetsOffset != header->songTableOffset + (header->songs + 1) * sizeof(SongEntry) ||
        !within(header->bucketOffsetsOffset, (std::uint64_t(kHashes) + 1) * 4) ||
        header->bucketCountsOffset != header->bucketOffsetsOffset + (std::uint64_t(kHashes) + 1) * 4 ||
        !within(header->bucketCountsOffset, std::uint64_t(kHashes) * 2) ||
        header->entriesOffset != header->bucketCountsOffset + std::uint64_t(kHashes) * 2 ||
        header->entriesOffset + header->entriesBytes != size)
        return damaged("the index is damaged");
    index->header_ = header;
    index->peakData_ = reinterpret_cast<const std::uint32_t*>(base + header->peakOffset);
    index->songTable_ = reinterpret_cast<const SongEntry*>(base + header->songTableOffset);
    index->bucketOffsets_ = reinterpret_cast<const std::uint32_t*>(base + header->bucketOffsetsOffset);
    index->bucketCounts_ = reinterpret_cast<const std::uint16_t*>(base + header->bucketCountsOffset);
    index->entries_ = base + header->entriesOffset;
    // The tables a lookup trusts: songs in order on the time line with their peaks in the file,
    // buckets in order within the landmarks.
    for (std::uint64_t s = 0; s < header->songs; ++s) {
        const SongEntry& song = index->songTable_[s];
        const SongEntry& next = index->songTable_[s + 1];
        if (next.start < song.start || song.peakFirst + song.peakCount != next.peakFirst)
            return damaged("the index is damaged");
    }
    if (index->songTable_[header->songs].peakFirst != header->peaks || index->songTable_[0].peakFirst != 0)
        return damaged("the index is damaged");
    if (index->bucketOffsets_[0] != 0 || index->bucketOffsets_[kHashes] != header->entriesBytes)
        return damaged("the index is damaged");
    for (std::uint32_t h = 0; h < kHashes; ++h)
        if (index->bucketOffsets_[h + 1] < index->bucketOffsets_[h]) return damaged("the index is damaged");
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

std::span<const std::uint32_t> LandmarkIndex::peaks(std::size_t song) const {
    const SongEntry& entry = songTable_[song];
    return {peakData_ + entry.peakFirst, static_cast<std::size_t>(entry.peakCount)};
}

std::uint32_t LandmarkIndex::bucketSize(std::uint32_t hash) const { return bucketCounts_[hash]; }

}  // namespace sondrift::services

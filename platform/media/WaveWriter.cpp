/*
 * Writes 16-bit samples, interleaved or planar, as linear PCM WAVE of 8, 16, 24 or 32 bits. The
 * header is written at open with an empty data chunk and rewritten from the frame count by
 * updateHeader and close. Its layout is fixed at open: an optional 36-byte slot after "WAVE" that
 * stays a JUNK chunk until the data outgrows riffLimit_ and then becomes RF64's ds64 chunk, then
 * the fmt chunk, then JUNK padding up to the chosen data offset, then the data chunk header. Every
 * sample passes through appendSamples. Without the reserved slot, it refuses growth past
 * riffLimit_. A failed write sets failed_ and keeps the first error, and every later write then
 * fails.
 */
#include "platform/media/WaveWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace sondrift::media {
namespace {

// A four-character tag and a 32-bit size.
constexpr std::int64_t kChunkHeaderBytes = 8;
// RIFF header (12) + "fmt " chunk (8 + 16): where the next chunk starts.
constexpr std::int64_t kAfterFormatChunk = 36;
// The "ds64" chunk's body: the RIFF size, the data size and the frame count (64 bits each),
// and an empty table of other chunks' sizes.
constexpr std::uint32_t kDs64Bytes = 28;
// An RF64 size field says "see the ds64 chunk".
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;
// A 64 KiB stdio buffer.
constexpr std::size_t kStreamBuffer = 1 << 16;

// WAVE fields are little-endian: low byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Four characters, no terminator.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::unique_ptr<WaveWriter> WaveWriter::create(const std::filesystem::path& path, int sampleRate,
                                               int channels, std::string* error, Options options) {
    auto writer = std::make_unique<WaveWriter>();
    // Null on failure, with the reason in *error.
    if (!writer->open(path, sampleRate, channels, error, options)) return nullptr;
    return writer;
}

// True when the raw sample bytes pass half the default riffLimit, so a caller can reserve RF64
// room before writing; any non-positive input answers false.
bool WaveWriter::mayOutgrowRiff(std::int64_t frames, int channels, int bitsPerSample) {
    if (frames <= 0 || channels <= 0 || bitsPerSample <= 0) return false;
    const auto bytes = static_cast<double>(frames) * channels * (bitsPerSample / 8);
    return bytes > static_cast<double>(Options{}.riffLimit) / 2;
}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::open(const std::filesystem::path& path, int sampleRate, int channels,
                      int bitsPerSample, std::int64_t dataOffset, std::string* error) {
    // Packs the older parameter list into Options.
    return open(path, sampleRate, channels, error,
                Options{.bitsPerSample = bitsPerSample, .dataOffset = dataOffset});
}

bool WaveWriter::open(const std::filesystem::path& path, int sampleRate, int channels,
                      std::string* error, const Options& options) {
    // Reopening closes the file held before, finishing its header.
    close();
    auto refuse = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const int bitsPerSample = options.bitsPerSample;
    if (sampleRate <= 0 || channels <= 0 || channels > 64) return refuse("bad rate or channels");
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return refuse("unsupported sample size");
    rf64Reserved_ = options.rf64;
    // Clamped to the 32-bit maximum, the largest size a RIFF field holds.
    riffLimit_ = std::min<std::uint64_t>(options.riffLimit, 0xFFFFFFFFu);
    // 36 + 8 = 44 without RF64 room, 80 with it.
    const std::int64_t minimal = afterFormatChunk() + kChunkHeaderBytes;
    std::int64_t dataOffset = options.dataOffset == 0 ? minimal : options.dataOffset;
    // Any other offset must leave 8 bytes for a JUNK header, be even for chunk alignment and be at
    // most 1 MiB. Without RF64 room, 52 is the smallest accepted value and gives a JUNK body of 0
    // bytes.
    if (dataOffset != minimal &&
        (dataOffset < minimal + kChunkHeaderBytes || dataOffset % 2 != 0 || dataOffset > (1 << 20)))
        return refuse("bad data offset");

    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        // Kept so error() can give the system's reason.
        error_ = core::Error::fromErrno(errno);
        return refuse("cannot create " + path.string() + ": " + error_->message());
    }
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    path_ = path;
    sampleRate_ = sampleRate;
    channels_ = channels;
    bits_ = bitsPerSample;
    dataOffset_ = dataOffset;
    frames_ = 0;
    failed_ = false;
    error_.reset();
    closeResult_ = true;
    // The header goes down first, so the samples start at dataOffset_.
    if (!writeHeader()) {
        close();
        return refuse("cannot write " + path.string());
    }
    return true;
}

std::uint64_t WaveWriter::dataBytes() const {
    // bits_ / 8 is exact for the four accepted sizes.
    return static_cast<std::uint64_t>(frames_) * channels_ * (bits_ / 8);
}

std::uint64_t WaveWriter::riffSize() const {
    const std::uint64_t data = dataBytes();
    // Everything after the first 8 bytes, plus the pad byte: offset 44 with 1001 data bytes gives
    // 36 + 1001 + 1 = 1038.
    return static_cast<std::uint64_t>(dataOffset_) - 8 + data + (data & 1);
}

bool WaveWriter::needsRF64() const {
    return riffSize() > riffLimit_;
}

std::int64_t WaveWriter::afterFormatChunk() const {
    return kAfterFormatChunk + (rf64Reserved_ ? kChunkHeaderBytes + kDs64Bytes : 0);
}

bool WaveWriter::writeHeader() {
    const std::uint64_t data = dataBytes();
    // Switches to RF64 only when room was reserved and the size has passed the limit.
    const bool rf64 = rf64Reserved_ && needsRF64();
    std::vector<std::uint8_t> header;
    header.reserve(static_cast<std::size_t>(dataOffset_));
    std::uint32_t blockAlign = static_cast<std::uint32_t>(channels_ * (bits_ / 8));
    putTag(header, rf64 ? "RF64" : "RIFF");
    // Clamped so that the cast to 32 bits cannot wrap.
    put32(header, rf64 ? kSizeInDs64
                       : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                             riffSize(), std::numeric_limits<std::uint32_t>::max())));
    putTag(header, "WAVE");
    if (rf64Reserved_) {
        // The ds64 chunk must come first; until it is needed its room is a JUNK chunk.
        putTag(header, rf64 ? "ds64" : "JUNK");
        put32(header, kDs64Bytes);
        // The ds64 sizes hold the real values only under RF64; as JUNK the body is zeros.
        put64(header, rf64 ? riffSize() : 0);
        put64(header, rf64 ? data : 0);
        put64(header, rf64 ? static_cast<std::uint64_t>(frames_) : 0);
        // The table of other chunk sizes is empty.
        put32(header, 0);
    }
    putTag(header, "fmt ");
    put32(header, 16);
    put16(header, 1);  // linear PCM
    put16(header, static_cast<std::uint32_t>(channels_));
    put32(header, static_cast<std::uint32_t>(sampleRate_));
    // Byte rate: 16-bit stereo at 44100 Hz gives 44100 × 4 = 176400.
    put32(header, static_cast<std::uint32_t>(sampleRate_) * blockAlign);
    put16(header, blockAlign);
    put16(header, static_cast<std::uint32_t>(bits_));
    // The body fills the gap less the JUNK and data headers: offset 4096 without RF64 room gives
    // 4096 − 36 − 16 = 4044 bytes.
    if (dataOffset_ > afterFormatChunk() + kChunkHeaderBytes) {
        auto junk =
            static_cast<std::uint32_t>(dataOffset_ - afterFormatChunk() - 2 * kChunkHeaderBytes);
        putTag(header, "JUNK");
        put32(header, junk);
        header.insert(header.end(), junk, 0);
    }
    putTag(header, "data");
    put32(header, rf64 ? kSizeInDs64 : static_cast<std::uint32_t>(data));
    // Rewritten from the start; callers that keep writing must seek back to the end, as
    // updateHeader does.
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    return std::fwrite(header.data(), 1, header.size(), file_) == header.size();
}

bool WaveWriter::write(const std::int16_t* interleaved, std::int64_t frames) {
    // After a failure, every write is refused.
    if (!file_ || failed_ || frames < 0 || (frames > 0 && !interleaved)) return false;
    if (frames == 0) return true;
    if (!appendSamples(interleaved, static_cast<std::size_t>(frames) * channels_)) return false;
    frames_ += frames;
    return true;
}

bool WaveWriter::writePlanar(const std::int16_t* const* channels, std::int64_t frames) {
    if (!file_ || failed_ || frames < 0 || (frames > 0 && !channels)) return false;
    // Blocks of 4096 frames bound the interleaving buffer.
    constexpr std::int64_t kBlock = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        std::int64_t count = std::min(kBlock, frames - start);
        // Zero-filled, so a null channel pointer gives silence in that channel.
        interleaved_.assign(static_cast<std::size_t>(count) * channels_, 0);
        for (int c = 0; c < channels_; ++c) {
            if (!channels[c]) continue;
            for (std::int64_t j = 0; j < count; ++j)
                interleaved_[static_cast<std::size_t>(j * channels_ + c)] = channels[c][start + j];
        }
        // frames_ grows block by block, only after each block has been written.
        if (!appendSamples(interleaved_.data(), interleaved_.size())) return false;
        frames_ += count;
    }
    return true;
}

bool WaveWriter::appendSamples(const std::int16_t* samples, std::size_t count) {
    // The RIFF sizes are 32-bit: without room for an RF64 header, refuse to grow a file past
    // what its header can describe.
    std::uint64_t adding = static_cast<std::uint64_t>(count) * (bits_ / 8);
    const std::uint64_t data = dataBytes() + adding;
    // Checked against the size after the append, with the pad byte, before anything is written.
    if (!rf64Reserved_ &&
        static_cast<std::uint64_t>(dataOffset_) - 8 + data + (data & 1) > riffLimit_) {
        failed_ = true;
        error_ = core::Error(core::ErrorKind::Failed,
                             "The sound is longer than a WAVE file can hold (4 GB)");
        return false;
    }
    // 16-bit samples on a little-endian machine need no conversion.
    if (bits_ == 16 && std::endian::native == std::endian::little) {
        // 16-bit little-endian samples stand in the file as they stand in memory.
        if (std::fwrite(samples, sizeof(std::int16_t), count, file_) != count)
            return failWithErrno();
        return true;
    }
    bytes_.clear();
    bytes_.reserve(adding);
    for (std::size_t i = 0; i < count; ++i) {
        // Read as unsigned so the shifts work on the bit pattern.
        auto sample = static_cast<std::uint16_t>(samples[i]);
        switch (bits_) {
            case 8:  // 8-bit WAVE samples are unsigned
                // The top byte with its sign bit flipped: −32768 (0x8000) gives 0x00 and 0 gives
                // 0x80.
                bytes_.push_back(static_cast<std::uint8_t>((sample >> 8) ^ 0x80));
                break;
            case 16:
                put16(bytes_, sample);
                break;
            case 24:
                // A zero low byte under the 16 bits, that is the sample × 256: 1 gives bytes 00 01
                // 00.
                bytes_.push_back(0);
                put16(bytes_, sample);
                break;
            case 32:
                // Two zero low bytes: the sample × 65536.
                put16(bytes_, 0);
                put16(bytes_, sample);
                break;
        }
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size())
        return failWithErrno();
    return true;
}

bool WaveWriter::failWithErrno() {
    failed_ = true;
    // Only the first error is kept.
    if (!error_) error_ = core::Error::fromErrno(errno);
    return false;
}

core::Error WaveWriter::error() const {
    // Falls back to AudioSink's error when nothing was recorded here.
    return error_ ? *error_ : AudioSink::error();
}

bool WaveWriter::updateHeader() {
    // Once closed, only the failure state is reported.
    if (!file_) return !failed_;
    if (failed_) return false;
    // Where the samples end, to seek back after the header rewrite so later samples append.
    const auto end = static_cast<long>(dataOffset_ + static_cast<std::int64_t>(dataBytes()));
    // The flush pushes the rewritten header and the buffered samples out of stdio.
    if (!writeHeader() || std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0)
        failWithErrno();
    return !failed_;
}

bool WaveWriter::close() {
    // A repeated close answers the first close's result.
    if (!file_) return closeResult_;
    bool ok = !failed_;
    // Chunks are word-aligned: an odd data size gets a pad byte after the samples.
    if (ok && (dataBytes() & 1)) ok = std::fputc(0, file_) != EOF || failWithErrno();
    if (ok) ok = writeHeader() || failWithErrno();
    // What stdio still held reaches the disk here: a full disk often shows only now.
    if (std::fclose(file_) != 0) ok = failWithErrno();
    file_ = nullptr;
    closeResult_ = ok;
    return ok;
}

}  // namespace sondrift::media

#include "platform/media/WaveWriter.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace sondrift::media {
namespace {

constexpr std::int64_t kChunkHeaderBytes = 8;
// RIFF header (12) + "fmt " chunk (8 + 16): where the next chunk starts.
constexpr std::int64_t kAfterFormatChunk = 36;
constexpr std::size_t kStreamBuffer = 1 << 16;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::unique_ptr<WaveWriter> WaveWriter::create(const std::filesystem::path& path, int sampleRate,
                                               int channels, std::string* error, Options options) {
    auto writer = std::make_unique<WaveWriter>();
    if (!writer->open(path, sampleRate, channels, options.bitsPerSample, options.dataOffset, error))
        return nullptr;
    return writer;
}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::open(const std::filesystem::path& path, int sampleRate, int channels,
                      int bitsPerSample, std::int64_t dataOffset, std::string* error) {
    close();
    auto refuse = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (sampleRate <= 0 || channels <= 0 || channels > 64) return refuse("bad rate or channels");
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return refuse("unsupported sample size");
    if (dataOffset == 0) dataOffset = kMinimalHeaderBytes;
    if (dataOffset != kMinimalHeaderBytes &&
        (dataOffset < kAfterFormatChunk + 2 * kChunkHeaderBytes || dataOffset % 2 != 0 ||
         dataOffset > (1 << 20)))
        return refuse("bad data offset");

    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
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
    if (!writeHeader(0)) {
        close();
        return refuse("cannot write " + path.string());
    }
    return true;
}

std::uint64_t WaveWriter::dataBytes() const {
    return static_cast<std::uint64_t>(frames_) * channels_ * (bits_ / 8);
}

bool WaveWriter::writeHeader(std::uint32_t dataBytes) {
    std::vector<std::uint8_t> header;
    header.reserve(static_cast<std::size_t>(dataOffset_));
    std::uint32_t blockAlign = static_cast<std::uint32_t>(channels_ * (bits_ / 8));
    std::uint64_t riffSize =
        static_cast<std::uint64_t>(dataOffset_) - 8 + dataBytes + (dataBytes & 1);
    putTag(header, "RIFF");
    put32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                      riffSize, std::numeric_limits<std::uint32_t>::max())));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    put32(header, 16);
    put16(header, 1);  // linear PCM
    put16(header, static_cast<std::uint32_t>(channels_));
    put32(header, static_cast<std::uint32_t>(sampleRate_));
    put32(header, static_cast<std::uint32_t>(sampleRate_) * blockAlign);
    put16(header, blockAlign);
    put16(header, static_cast<std::uint32_t>(bits_));
    if (dataOffset_ > kMinimalHeaderBytes) {
        auto junk =
            static_cast<std::uint32_t>(dataOffset_ - kAfterFormatChunk - 2 * kChunkHeaderBytes);
        putTag(header, "JUNK");
        put32(header, junk);
        header.insert(header.end(), junk, 0);
    }
    putTag(header, "data");
    put32(header, dataBytes);
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    return std::fwrite(header.data(), 1, header.size(), file_) == header.size();
}

bool WaveWriter::write(const std::int16_t* interleaved, std::int64_t frames) {
    if (!file_ || failed_ || frames < 0 || (frames > 0 && !interleaved)) return false;
    if (frames == 0) return true;
    if (!appendSamples(interleaved, static_cast<std::size_t>(frames) * channels_)) return false;
    frames_ += frames;
    return true;
}

bool WaveWriter::writePlanar(const std::int16_t* const* channels, std::int64_t frames) {
    if (!file_ || failed_ || frames < 0 || (frames > 0 && !channels)) return false;
    constexpr std::int64_t kBlock = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        std::int64_t count = std::min(kBlock, frames - start);
        interleaved_.assign(static_cast<std::size_t>(count) * channels_, 0);
        for (int c = 0; c < channels_; ++c) {
            if (!channels[c]) continue;
            for (std::int64_t j = 0; j < count; ++j)
                interleaved_[static_cast<std::size_t>(j * channels_ + c)] = channels[c][start + j];
        }
        if (!appendSamples(interleaved_.data(), interleaved_.size())) return false;
        frames_ += count;
    }
    return true;
}

bool WaveWriter::appendSamples(const std::int16_t* samples, std::size_t count) {
    // The RIFF sizes are 32-bit: refuse to grow a file past what its header can describe.
    std::uint64_t adding = static_cast<std::uint64_t>(count) * (bits_ / 8);
    if (dataOffset_ + dataBytes() + adding + 1 > std::numeric_limits<std::uint32_t>::max()) {
        failed_ = true;
        error_ = core::Error(core::ErrorKind::Failed,
                             "The sound is longer than a WAVE file can hold (4 GB)");
        return false;
    }
    if (bits_ == 16 && std::endian::native == std::endian::little) {
        // 16-bit little-endian samples stand in the file as they stand in memory.
        if (std::fwrite(samples, sizeof(std::int16_t), count, file_) != count)
            return failWithErrno();
        return true;
    }
    bytes_.clear();
    bytes_.reserve(adding);
    for (std::size_t i = 0; i < count; ++i) {
        auto sample = static_cast<std::uint16_t>(samples[i]);
        switch (bits_) {
            case 8:  // 8-bit WAVE samples are unsigned
                bytes_.push_back(static_cast<std::uint8_t>((sample >> 8) ^ 0x80));
                break;
            case 16:
                put16(bytes_, sample);
                break;
            case 24:
                bytes_.push_back(0);
                put16(bytes_, sample);
                break;
            case 32:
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
    if (!error_) error_ = core::Error::fromErrno(errno);
    return false;
}

core::Error WaveWriter::error() const {
    return error_ ? *error_ : AudioSink::error();
}

bool WaveWriter::updateHeader() {
    if (!file_) return !failed_;
    if (failed_) return false;
    const auto end = static_cast<long>(dataOffset_ + static_cast<std::int64_t>(dataBytes()));
    if (!writeHeader(static_cast<std::uint32_t>(dataBytes())) ||
        std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0)
        failWithErrno();
    return !failed_;
}

bool WaveWriter::close() {
    if (!file_) return closeResult_;
    auto bytes = static_cast<std::uint32_t>(dataBytes());
    bool ok = !failed_;
    // Chunks are word-aligned: an odd data size gets a pad byte after the samples.
    if (ok && (bytes & 1)) ok = std::fputc(0, file_) != EOF || failWithErrno();
    if (ok) ok = writeHeader(bytes) || failWithErrno();
    // What stdio still held reaches the disk here: a full disk often shows only now.
    if (std::fclose(file_) != 0) ok = failWithErrno();
    file_ = nullptr;
    closeResult_ = ok;
    return ok;
}

}  // namespace sondrift::media

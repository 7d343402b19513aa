/*
 * Writes 16-bit PCM WAVE files. create checks the format, opens the file with a large stdio buffer
 * and writes a 44-byte header whose size fields describe an empty file. write appends interleaved
 * samples as raw little-endian bytes and counts them in dataBytes_. close seeks back to patch the
 * RIFF size at byte 4 and the data size at byte 40, then closes the stream. A failed or oversized
 * write sets failed_, which makes every later write and the final close answer false.
 */
#include "platform/dsp/WaveWriter.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace sondrift::dsp {
namespace {

// A 64 KiB full-buffering stdio buffer, so many small write() calls reach the file as few large
// writes.
constexpr std::size_t kStreamBuffer = 1 << 16;
// The largest data chunk whose RIFF size (data + 36) still fits 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

// Stores the bytes lowest first whatever the host order: 0x12345678 becomes 78 56 34 12.
void putLittle32(unsigned char* at, std::uint32_t value) {
    at[0] = value & 0xFF;
    at[1] = (value >> 8) & 0xFF;
    at[2] = (value >> 16) & 0xFF;
    at[3] = (value >> 24) & 0xFF;
}

void putLittle16(unsigned char* at, std::uint16_t value) {
    at[0] = value & 0xFF;
    at[1] = (value >> 8) & 0xFF;
}

}  // namespace

WaveWriter::WaveWriter(std::FILE* file, unsigned sampleRate, unsigned channels)
    : file_(file), sampleRate_(sampleRate), channels_(channels) {}

std::unique_ptr<WaveWriter> WaveWriter::create(const std::filesystem::path& path,
                                               unsigned sampleRate, unsigned channels,
                                               std::string* error) {
    if (channels == 0 || channels > 8 || sampleRate == 0) {
        if (error) *error = "unsupported format";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
    unsigned char header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    putLittle32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLittle32(header + 16, 16);
    putLittle16(header + 20, 1);
    putLittle16(header + 22, std::uint16_t(channels));
    putLittle32(header + 24, sampleRate);
    // Byte rate is rate × channels × 2 bytes per sample: 44100 Hz stereo gives 176400. The block
    // align below is channels × 2, so 4 for stereo. Channels are at most 8 here, so the 16-bit
    // casts cannot truncate.
    putLittle32(header + 28, sampleRate * channels * 2);
    putLittle16(header + 32, std::uint16_t(channels * 2));
    putLittle16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    putLittle32(header + 40, 0);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        if (error) *error = path.string() + ": " + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<WaveWriter>(new WaveWriter(file, sampleRate, channels));
}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::write(const std::int16_t* interleaved, std::size_t frames) {
    if (closed_ || failed_) return false;
    if (frames == 0) return true;
    const std::uint64_t bytes = std::uint64_t(frames) * channels_ * 2;
    // Written as a subtraction so that dataBytes_ + bytes cannot overflow. Once dataBytes_ reaches
    // kMaxDataBytes, any write of one or more frames fails.
    if (bytes > kMaxDataBytes - dataBytes_) {
        failed_ = true;
        return false;
    }
    static_assert(std::endian::native == std::endian::little,
                  "WAVE data is little-endian and is written as it stands in memory");
    // dataBytes_ grows only after a complete fwrite, so the sizes patched in by close() count only
    // data that was fully accepted.
    if (std::fwrite(interleaved, 1, bytes, file_) != bytes) {
        failed_ = true;
        return false;
    }
    dataBytes_ += bytes;
    return true;
}

bool WaveWriter::close() {
    // A second call, such as the destructor's after an explicit close(), returns the stored result
    // and touches no file.
    if (closed_) return closeResult_;
    closed_ = true;
    bool ok = !failed_;
    unsigned char size[4];
    // dataBytes_ never exceeds kMaxDataBytes, so dataBytes_ + 36 still fits in 32 bits.
    putLittle32(size, std::uint32_t(dataBytes_ + 36));
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    putLittle32(size, std::uint32_t(dataBytes_));
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    // fclose is evaluated first, so the file is always closed and the pointer released, even after
    // a failed write or seek short-circuited the size patches.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    closeResult_ = ok;
    return ok;
}

}  // namespace sondrift::dsp

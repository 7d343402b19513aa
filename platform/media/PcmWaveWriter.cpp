/*
 * Writes 16-bit PCM into a RIFF WAVE file while the sound is still arriving. create opens the file
 * and writes a header for zero frames. write appends samples in little-endian byte order and
 * counts the frames it wrote whole. updateHeader rewrites the 44-byte header for those frames and
 * seeks back to the end of the data. finish, which the destructor also runs, rewrites the header
 * once more and closes the file. Once failed_ is set, every later write returns false.
 */
#include "platform/media/PcmWaveWriter.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace sondrift::media {
namespace {

constexpr std::int64_t kHeaderBytes = 44;
// Every RIFF size field is 32 bits, so the header plus the data must stay within 0xFFFFFFFF bytes.
constexpr std::int64_t kMaxDataBytes = 0xFFFFFFFFll - kHeaderBytes;

void putLE16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void putLE32(std::uint8_t* at, std::uint32_t value) {
    putLE16(at, value & 0xFFFF);
    putLE16(at + 2, value >> 16);
}

// The low byte of the value 1 comes first in memory only on a little-endian host; there the
// samples can go to the file exactly as they are.
bool isLittleEndian() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

std::unique_ptr<PcmWaveWriter> PcmWaveWriter::create(const std::filesystem::path& path,
                                                     int sampleRate, int channels,
                                                     std::string* error) {
    if (sampleRate <= 0 || channels <= 0 || channels > 8) {
        if (error) *error = "unsupported WAVE format";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<PcmWaveWriter> writer(new PcmWaveWriter(file, path, sampleRate, channels));
    // The header is written at once, so an empty recording is already a valid WAVE file. On
    // failure the writer is dropped here, and its destructor closes the file.
    if (!writer->updateHeader()) {
        if (error) *error = "cannot write " + path.string();
        return nullptr;
    }
    return writer;
}

PcmWaveWriter::PcmWaveWriter(std::FILE* file, std::filesystem::path path, int sampleRate,
                             int channels)
    : file_(file), path_(std::move(path)), sampleRate_(sampleRate), channels_(channels) {}

PcmWaveWriter::~PcmWaveWriter() {
    finish();
}

bool PcmWaveWriter::write(const std::int16_t* interleaved, std::int64_t frames) {
    if (!file_ || failed_) return false;
    if (frames <= 0) return true;
    // Each sample is 2 bytes. For example, 1024 stereo frames are 1024 × 2 × 2 = 4096 bytes.
    const std::int64_t bytes = frames * channels_ * 2;
    // This check runs before anything is written, so no part of a block that would pass the limit
    // reaches the file.
    if ((frames_ * channels_ * 2) + bytes > kMaxDataBytes) {
        failed_ = true;
        return false;
    }
    const std::size_t samples = static_cast<std::size_t>(frames * channels_);
    if (isLittleEndian()) {
        if (std::fwrite(interleaved, 2, samples, file_) != samples) failed_ = true;
    } else {
        std::vector<std::uint8_t> swapped(samples * 2);
        for (std::size_t i = 0; i < samples; ++i)
            putLE16(&swapped[i * 2], static_cast<std::uint16_t>(interleaved[i]));
        if (std::fwrite(swapped.data(), 1, swapped.size(), file_) != swapped.size()) failed_ = true;
    }
    // frames_ grows only for a block written in full, so the header never counts a block whose
    // write failed.
    if (!failed_) frames_ += frames;
    return !failed_;
}

bool PcmWaveWriter::updateHeader() {
    if (!file_) return !failed_;
    // This fits 32 bits because write keeps the running total within kMaxDataBytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames_ * channels_ * 2);
    std::uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    putLE32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE32(header + 16, 16);
    putLE16(header + 20, 1);  // linear PCM
    putLE16(header + 22, static_cast<std::uint32_t>(channels_));
    putLE32(header + 24, static_cast<std::uint32_t>(sampleRate_));
    // The byte rate and block align follow from the format. At 44100 Hz in stereo they are 44100 ×
    // 2 × 2 = 176400 and 4.
    putLE32(header + 28, static_cast<std::uint32_t>(sampleRate_ * channels_ * 2));
    putLE16(header + 32, static_cast<std::uint32_t>(channels_ * 2));
    putLE16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    putLE32(header + 40, dataBytes);
    // Seeking back to the end of the data makes the next write append after the last frame instead
    // of over the header.
    const long end = static_cast<long>(kHeaderBytes + frames_ * channels_ * 2);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}

bool PcmWaveWriter::finish() {
    // After the first call file_ is null, so a repeated finish, or the destructor after it, only
    // returns the stored result.
    if (!file_) return !failed_;
    updateHeader();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace sondrift::media

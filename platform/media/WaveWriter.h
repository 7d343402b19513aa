#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sondrift::media {

// Writes a linear PCM RIFF WAVE file directly, without FFmpeg: 16-bit client samples in,
// stored as 8, 16, 24 or 32-bit little-endian PCM. The RIFF and data sizes are patched in
// when the file is closed, so a file that was not closed has a header that claims no samples.
//
// The samples may be placed at a chosen byte offset (dataOffset): the room between the format
// chunk and the data chunk is filled by a "JUNK" chunk, which every reader skips. Tools that
// expect the sample data at a fixed position (for instance byte 4096) read such a file
// correctly.
//
// Thread safety: one writer is used by one thread at a time.
class WaveWriter {
  public:
    // The smallest header: RIFF, "fmt " and "data" chunk headers, 44 bytes.
    static constexpr std::int64_t kMinimalHeaderBytes = 44;

    WaveWriter() = default;
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates (or replaces) the file. dataOffset 0 means the minimal 44-byte header; any other
    // offset must be 44, or at least 52 and even (room for the JUNK chunk's own header).
    // An open writer is closed first.
    bool open(const std::filesystem::path& path, int sampleRate, int channels,
              int bitsPerSample = 16, std::int64_t dataOffset = 0, std::string* error = nullptr);
    bool isOpen() const { return file_ != nullptr; }

    // Appends interleaved 16-bit frames (channels samples each).
    bool write(const std::int16_t* interleaved, std::int64_t frames);
    // Appends frames given as one array per channel; a null channel array writes silence.
    bool writePlanar(const std::int16_t* const* channels, std::int64_t frames);

    // Completes the header and closes the file; false when any write failed. Idempotent.
    bool close();

    std::int64_t framesWritten() const { return frames_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    int bitsPerSample() const { return bits_; }
    std::int64_t dataOffset() const { return dataOffset_; }

  private:
    bool appendSamples(const std::int16_t* interleaved, std::size_t samples);
    bool writeHeader(std::uint32_t dataBytes);

    std::FILE* file_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bits_ = 16;
    std::int64_t dataOffset_ = kMinimalHeaderBytes;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    bool closeResult_ = true;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int16_t> interleaved_;
};

}  // namespace sondrift::media

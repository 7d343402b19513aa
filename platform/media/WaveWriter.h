#pragma once

// WaveWriter: the one linear PCM RIFF WAVE writer (no FFmpeg). 16-bit client samples in,
// stored as 8, 16, 24 or 32-bit little-endian PCM.
//
//   // The canonical 44-byte header, sizes filled in by close():
//   auto writer = media::WaveWriter::create(path, 44100, 2, &error);
//   writer->write(interleaved, frames);
//   writer->close();
//
//   // Samples at a fixed byte offset, the room filled by a "JUNK" chunk every reader skips:
//   auto padded = media::WaveWriter::create(path, 44100, 2, &error, {.dataOffset = 4096});
//
//   // Written while the sound still arrives (recorder, wav: speaker): after updateHeader() the
//   // file on disk is a complete WAVE file of what was written so far.
//   writer->updateHeader();
//
//   // A working file that may outgrow a RIFF header (4 GiB: about 6.8 hours of 44.1 kHz
//   // stereo): it is finished as RF64 when it does, and stays plain RIFF WAVE otherwise.
//   auto large = media::WaveWriter::create(path, 44100, 2, &error, {.rf64 = true});
//
// A file that was neither closed nor brought up to date has a header that claims no samples.
// Without rf64 the writer refuses to grow a file past what the 32-bit sizes of a RIFF header
// can state.
//
// Thread safety: one writer is used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/AudioSink.h"

namespace sondrift::media {

// How a WaveWriter stores its samples (see create()).
struct WaveWriterOptions {
    int bitsPerSample = 16;
    // 0: the minimal header (44 bytes, 80 with rf64); otherwise the minimal header's size, or
    // at least 8 bytes more and even (room for the JUNK chunk's own header).
    std::int64_t dataOffset = 0;
    // Room for an RF64 header (EBU Tech 3306): a 36-byte "JUNK" chunk right after "WAVE",
    // which becomes the "ds64" chunk with the 64-bit sizes when the file outgrows riffLimit.
    // Readers that skip unknown chunks read the smaller file as the RIFF WAVE file it is.
    bool rf64 = false;
    // The largest RIFF size (the file's length less 8) a RIFF header can state. Only tests
    // make it smaller, to see the RF64 switch and the refusal without writing gigabytes.
    std::uint64_t riffLimit = 0xFFFFFFFFu;
};

class WaveWriter : public AudioSink {
  public:
    // The smallest header: RIFF, "fmt " and "data" chunk headers, 44 bytes.
    static constexpr std::int64_t kMinimalHeaderBytes = 44;
    static constexpr std::int64_t kHeaderBytes = kMinimalHeaderBytes;

    using Options = WaveWriterOptions;

    // Whether a file expected to hold about `frames` frames should be opened with rf64: when
    // it may come within half of what a RIFF header can state, so that an estimate from a
    // compressed file's stated duration cannot fall short. Smaller files keep the canonical
    // 44-byte header.
    static bool mayOutgrowRiff(std::int64_t frames, int channels, int bitsPerSample = 16);

    // Answers null when the file cannot be made, with the reason in *error.
    static std::unique_ptr<WaveWriter> create(const std::filesystem::path& path, int sampleRate,
                                              int channels, std::string* error = nullptr,
                                              Options options = {});

    WaveWriter() = default;
    ~WaveWriter() override;
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates (or replaces) the file. An open writer is closed first.
    bool open(const std::filesystem::path& path, int sampleRate, int channels,
              int bitsPerSample = 16, std::int64_t dataOffset = 0, std::string* error = nullptr);
    bool open(const std::filesystem::path& path, int sampleRate, int channels, std::string* error,
              const Options& options);
    bool isOpen() const { return file_ != nullptr; }

    // Appends interleaved 16-bit frames (channels samples each).
    bool write(const std::int16_t* interleaved, std::int64_t frames) override;
    // Appends frames given as one array per channel; a null channel array writes silence.
    bool writePlanar(const std::int16_t* const* channels, std::int64_t frames);

    // Rewrites the header's sizes for what was written so far and flushes, leaving the writer
    // open for more.
    bool updateHeader();

    // Completes the header and closes the file; false when any write failed. Idempotent.
    bool close();
    bool finish() override { return close(); }

    std::int64_t framesWritten() const { return frames_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    int bitsPerSample() const { return bits_; }
    std::int64_t dataOffset() const { return dataOffset_; }
    // Whether the header stands as RF64 now (the file outgrew what RIFF can state).
    bool isRF64() const { return rf64Reserved_ && needsRF64(); }
    const std::filesystem::path& path() const { return path_; }
    bool failed() const { return failed_; }
    // Why the last open, write or close failed ("No space left on device").
    core::Error error() const override;

  private:
    bool appendSamples(const std::int16_t* interleaved, std::size_t samples);
    bool writeHeader();
    std::uint64_t dataBytes() const;
    std::uint64_t riffSize() const;
    bool needsRF64() const;
    // Where the "fmt " chunk ends and the data (or the padding) begins.
    std::int64_t afterFormatChunk() const;
    // Marks the writer failed with the reason errno gives; answers false.
    bool failWithErrno();

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bits_ = 16;
    std::int64_t dataOffset_ = kMinimalHeaderBytes;
    std::int64_t frames_ = 0;
    bool rf64Reserved_ = false;
    std::uint64_t riffLimit_ = 0xFFFFFFFFu;
    bool failed_ = false;
    std::optional<core::Error> error_;
    bool closeResult_ = true;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int16_t> interleaved_;
};

}  // namespace sondrift::media

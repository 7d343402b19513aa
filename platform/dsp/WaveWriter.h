#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::dsp {

// Writes a 16-bit PCM WAVE file with the canonical 44-byte header ("RIFF", "WAVE", a 16-byte
// "fmt " chunk of format 1, "data"). The sizes are filled in by close(): the data size at
// byte 40 and that size + 36 at byte 4.
//
// Thread safety: one writer is used by one thread at a time.
class WaveWriter {
  public:
    // Answers null when the file cannot be made, with the reason in *error.
    static std::unique_ptr<WaveWriter> create(const std::filesystem::path& path,
                                              unsigned sampleRate, unsigned channels,
                                              std::string* error = nullptr);
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Appends interleaved frames; false once anything failed or the data would outgrow what a
    // WAVE header can state.
    bool write(const std::int16_t* interleaved, std::size_t frames);
    // Writes the sizes and closes; false when any write, the sizes or the close failed.
    // Idempotent; the destructor closes a writer that was not closed.
    bool close();

    unsigned channels() const { return channels_; }
    unsigned sampleRate() const { return sampleRate_; }
    std::uint64_t framesWritten() const { return dataBytes_ / (2u * channels_); }
    static constexpr std::uint64_t kHeaderBytes = 44;

  private:
    WaveWriter(std::FILE* file, unsigned sampleRate, unsigned channels);

    std::FILE* file_;
    unsigned sampleRate_;
    unsigned channels_;
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
    bool closed_ = false;
    bool closeResult_ = false;
};

}  // namespace sondrift::dsp

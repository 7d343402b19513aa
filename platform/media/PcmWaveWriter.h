#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::media {

// Writes 16-bit little-endian linear PCM into a RIFF WAVE file, appending frames as they come.
// The recorder and the `wav:` speaker use it: both write while the sound is still arriving,
// so the header's sizes are rewritten on request (updateHeader) and by finish(), and the file
// is a complete WAVE file after each of them.
//
// Thread safety: one writer is used by one thread at a time.
class PcmWaveWriter {
  public:
    // Creates (or truncates) the file; null with the reason in *error when it cannot.
    static std::unique_ptr<PcmWaveWriter> create(const std::filesystem::path& path, int sampleRate,
                                                 int channels, std::string* error = nullptr);
    ~PcmWaveWriter();
    PcmWaveWriter(const PcmWaveWriter&) = delete;
    PcmWaveWriter& operator=(const PcmWaveWriter&) = delete;

    // Appends interleaved frames; false once anything failed or the 4-GiB limit of the
    // format would be passed (nothing of such a block is written).
    bool write(const std::int16_t* interleaved, std::int64_t frames);
    // Rewrites the sizes in the header for what was written so far and flushes.
    bool updateHeader();
    // Rewrites the header and closes; false when anything failed. Idempotent.
    bool finish();

    std::int64_t framesWritten() const { return frames_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    const std::filesystem::path& path() const { return path_; }
    bool failed() const { return failed_; }

  private:
    PcmWaveWriter(std::FILE* file, std::filesystem::path path, int sampleRate, int channels);

    std::FILE* file_;
    std::filesystem::path path_;
    int sampleRate_;
    int channels_;
    std::int64_t frames_ = 0;
    bool failed_ = false;
};

}  // namespace sondrift::media

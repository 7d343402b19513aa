#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::media {

class AudioSource;

// Decodes an audio file chunk by chunk into interleaved stereo 16-bit frames at the file's own
// sample rate; a mono file comes out on both channels. It is a chunked view of the media
// layer's AudioSource.
//
// Thread safety: one decoder is used by one thread at a time.
class ChunkDecoder {
  public:
    enum class Status { Ok = 0, Error = 1, End = 2 };
    static constexpr unsigned kFramesPerChunk = 1024;

    ChunkDecoder();
    ~ChunkDecoder();

    // Answers an empty text on success, otherwise what went wrong.
    std::string open(const std::filesystem::path& path);

    unsigned sampleRate() const { return sampleRate_; }
    unsigned framesPerChunk() const { return kFramesPerChunk; }
    // The length in frames as the file states it; 0 when unknown.
    std::int64_t durationFrames() const;

    // Decodes up to `frames` frames into `output` (room for frames × 2 samples) and sets
    // `frames` to the number delivered. End comes with the last frames of the file, which the
    // caller still processes; Error delivers nothing.
    Status decode(std::int16_t* output, unsigned& frames);

  private:
    std::unique_ptr<AudioSource> decoder_;
    unsigned sampleRate_ = 0;
    bool ended_ = false;
};

}  // namespace sondrift::media

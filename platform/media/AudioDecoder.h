#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::media {

// Decodes the first audio stream of any file FFmpeg reads (WAVE, AIFF, m4a/AAC, mp3, the
// sound of a video) to interleaved samples at a requested rate and channel count. At the
// end of the file the decoder and the resampler are flushed, so no frame is lost.
//
// Thread safety: one decoder is used by one thread at a time.
class AudioDecoder {
  public:
    // sampleRate or channels of 0 or below mean the file's own. Answers null on failure
    // with the reason in *error and the negative FFmpeg error code in *status
    // (AVERROR(ENOENT) for a missing file, AVERROR_INVALIDDATA for data FFmpeg cannot read,
    // AVERROR_STREAM_NOT_FOUND for a file without sound).
    static std::unique_ptr<AudioDecoder> open(const std::filesystem::path& path, int sampleRate,
                                              int channels, std::string* error = nullptr,
                                              int* status = nullptr);
    virtual ~AudioDecoder() = default;

    virtual int sampleRate() const = 0;        // of the frames handed out
    virtual int channels() const = 0;          // of the frames handed out
    virtual int sourceSampleRate() const = 0;  // the file's own
    virtual int sourceChannels() const = 0;
    // The length in frames at the file's own rate (exact for PCM files, from the container's
    // duration otherwise); 0 when unknown.
    virtual std::int64_t sourceLengthFrames() const = 0;
    virtual double durationSeconds() const = 0;

    // Reads up to `frames` frames into `interleaved` (room for frames × channels samples).
    // Answers the frames read, fewer only at the end; 0 once everything was handed out;
    // a negative FFmpeg error code when decoding failed.
    virtual std::int64_t read(std::int16_t* interleaved, std::int64_t frames) = 0;
    virtual std::int64_t readFloat(float* interleaved, std::int64_t frames) = 0;

    // Continues from a frame at the output rate; false when the file cannot seek.
    virtual bool seek(std::int64_t frame) = 0;
};

// What a file holds, without decoding it; false when FFmpeg cannot open it.
struct MediaInfo {
    double durationSeconds = 0;
    // The audio stream's own length, exact for PCM files; the container's duration when the
    // stream does not tell.
    double audioDurationSeconds = 0;
    bool hasAudio = false;
    bool hasVideo = false;
    int sampleRate = 0;
    int channels = 0;
    std::string audioCodec;  // FFmpeg codec name, e.g. "aac", "mp3", "pcm_s16le"
    // In a movie, how much later than its picture the sound starts (below 0: earlier). A
    // movie's times count from its first picture; the sound's from its own first sample.
    double soundLeadSeconds = 0;
    std::string title, artist, album;
};
bool probeMedia(const std::filesystem::path& path, MediaInfo& info);

}  // namespace sondrift::media

#pragma once

// AudioSource: the one way in for decoded sound. Frames of any file FFmpeg reads (WAVE, AIFF,
// m4a, mp3, the sound of a video) at a requested rate and channel count, with the length and
// the position in frames of that rate, and seeking.
//
//   std::string error;
//   auto source = media::AudioSource::open(path, 44100, 2, &error);      // 0: the file's own
//   auto stereo = media::AudioSource::open(path, 0, 0, &error,
//                                          media::AudioSource::Layout::StereoAtOwnLevel);
//   std::vector<std::int16_t> block(4096 * source->channels());
//   for (std::int64_t got; (got = source->read(block.data(), 4096)) > 0;) use(block, got);
//   source->lengthFrames();  source->position();  source->seek(0);
//
// Other readers (a library item, a reader with its own rules) subclass it, so the transcode
// step (Transcode.h) reads every one of them alike.
//
// Thread safety: one source is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::media {

class AudioDecoder;

class AudioSource {
  public:
    enum class Layout {
        // The channel count asked for (the resampler's matrix mixes the file's channels).
        AsRequested,
        // Always two channels: a mono file is copied onto both at its own level (a resampler's
        // mono-to-stereo matrix would lower it by 3 dB), more channels are mixed down to two.
        StereoAtOwnLevel,
    };

    // sampleRate or channels of 0 or below mean the file's own. Answers null on failure with
    // the reason in *error and the negative FFmpeg error code in *status.
    static std::unique_ptr<AudioSource> open(const std::filesystem::path& path, int sampleRate,
                                             int channels, std::string* error = nullptr,
                                             Layout layout = Layout::AsRequested,
                                             int* status = nullptr);
    virtual ~AudioSource() = default;

    virtual int sampleRate() const = 0;  // of the frames handed out
    virtual int channels() const = 0;    // of the frames handed out
    // The length in frames at the handed-out rate; 0 when unknown.
    virtual std::int64_t lengthFrames() const = 0;
    // The frames handed out since the start (or the last seek).
    virtual std::int64_t position() const = 0;

    // Reads up to `frames` frames into `interleaved` (room for frames × channels samples).
    // Answers the frames read, fewer only at the end; 0 once everything was handed out;
    // a negative error code when reading failed.
    virtual std::int64_t read(std::int16_t* interleaved, std::int64_t frames) = 0;
    virtual std::int64_t readFloat(float* interleaved, std::int64_t frames) = 0;
    // Continues from a frame at the output rate; false when the source cannot seek.
    virtual bool seek(std::int64_t frame) = 0;
};

// The FFmpeg source's own details, for the readers that keep the file's figures.
class DecodedAudioSource : public AudioSource {
  public:
    // As AudioSource::open with the channel count asked for.
    static std::unique_ptr<DecodedAudioSource> open(const std::filesystem::path& path,
                                                    int sampleRate, int channels,
                                                    std::string* error = nullptr,
                                                    int* status = nullptr);
    explicit DecodedAudioSource(std::unique_ptr<AudioDecoder> decoder, bool copyMono = false);
    ~DecodedAudioSource() override;

    int sampleRate() const override;
    int channels() const override;
    std::int64_t lengthFrames() const override;
    std::int64_t position() const override { return position_; }
    std::int64_t read(std::int16_t* interleaved, std::int64_t frames) override;
    std::int64_t readFloat(float* interleaved, std::int64_t frames) override;
    bool seek(std::int64_t frame) override;

    int sourceSampleRate() const;
    int sourceChannels() const;
    // The length in frames at the file's own rate (exact for PCM files); 0 when unknown.
    std::int64_t sourceLengthFrames() const;
    double durationSeconds() const;

  private:
    std::unique_ptr<AudioDecoder> decoder_;
    bool copyMono_ = false;
    std::int64_t position_ = 0;
};

}  // namespace sondrift::media

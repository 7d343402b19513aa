#pragma once

// ReaderSource: an EAFRead seen as a media::AudioSource, so the transcode step reads a file or
// an item of the music library ("ipod-library://item/item.<ext>?id=<n>") with the reader's own
// rules (its length, its statuses).
//
//   std::int32_t status = 0;
//   auto source = kit::ReaderSource::open(url, 44100, 2, &status);  // null: status says why
//   media::Transcode::run(*source, target, openSink, options);
//
// Thread safety: one thread at a time, as the reader.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/EAFRead.h"
#include "platform/media/AudioSource.h"

namespace sondrift::kit {

class ReaderSource : public media::AudioSource {
  public:
    // Null when the reader cannot open the url, with its status in *status.
    static std::unique_ptr<ReaderSource> open(const std::string& url, double sampleRate,
                                              int channels, std::int32_t* status = nullptr);
    ~ReaderSource() override;

    int sampleRate() const override;
    int channels() const override { return channels_; }
    std::int64_t lengthFrames() const override { return length_; }
    std::int64_t position() const override { return position_; }
    // Answers the frames read, 0 at the end or the reader's negative status.
    std::int64_t read(std::int16_t* interleaved, std::int64_t frames) override;
    std::int64_t readFloat(float* interleaved, std::int64_t frames) override;
    bool seek(std::int64_t) override { return false; }

    EAFRead& reader() { return reader_; }

  private:
    ReaderSource() = default;
    template <typename Sample>
    std::int64_t readInterleaved(Sample* interleaved, std::int64_t frames);

    EAFRead reader_;
    int channels_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    std::vector<std::vector<std::int16_t>> planes_;
};

}  // namespace sondrift::kit

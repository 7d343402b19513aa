#pragma once

// AudioSink: where interleaved 16-bit frames go, a file being written. Every file writer of the
// media layer is one: WaveWriter (linear PCM WAVE) and AudioEncoder (AAC in m4a, AIFC with IMA4
// and the other FFmpeg formats). The transcode step (Transcode.h) writes into any of them.
//
//   std::unique_ptr<media::AudioSink> sink = media::WaveWriter::create(path, 44100, 2, &error);
//   sink->write(frames, count);   // false once anything failed
//   sink->finish();               // completes the file; false when it is not complete
//   sink->error();                // after a false: why, in words
//
// Thread safety: one sink is used by one thread at a time.

#include <cstdint>

#include "platform/core/Error.h"

namespace sondrift::media {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Appends interleaved frames (channels samples each).
    virtual bool write(const std::int16_t* interleaved, std::int64_t frames) = 0;
    // Completes and closes the file; false when anything failed. Idempotent.
    virtual bool finish() = 0;
    // Why a write or the finish failed, in words ("No space left on device").
    virtual core::Error error() const {
        return core::Error(core::ErrorKind::Failed, "The file cannot be written");
    }
};

}  // namespace sondrift::media

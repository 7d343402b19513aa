#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/media/AudioSink.h"

namespace sondrift::media {

// Encodes interleaved 16-bit frames into a file through FFmpeg: AAC in m4a, AIFC with IMA4,
// CAF, NeXT/Sun, AIFF and so on. finish() drains the encoder and writes the trailer; a file
// that was not finished successfully is incomplete and its caller removes it.
//
// It is the encoder interface of every compressed output: an AudioSink (write, finish), so the
// transcode step writes into it as into a WAVE file.
//
// Thread safety: one encoder is used by one thread at a time.
class AudioEncoder : public AudioSink {
  public:
    struct Format {
        std::string container;  // FFmpeg muxer: "ipod" (m4a/m4r), "mp4", "aiff", "caf", "au", "wav"
        std::string codec;      // FFmpeg encoder: "aac", "adpcm_ima_qt", "pcm_s16be", ...
        int sampleRate = 44100;
        int channels = 2;
        std::int64_t bitRate = 0;  // 0: the encoder's default
        // The AAC encoder's search for its quantizers ("aac_coder": "twoloop", "fast");
        // empty: the encoder's default.
        std::string aacCoder;

        static Format m4aAac(int sampleRate, int channels);    // AAC in an "m4a" file
        static Format aifcIma4(int sampleRate, int channels);  // AIFC, compression 'ima4'
    };

    // Answers null on failure, with the reason in *error and the negative FFmpeg error code
    // in *status; a file the failed creation had begun is removed.
    static std::unique_ptr<AudioEncoder> create(const std::filesystem::path& path,
                                                const Format& format, std::string* error = nullptr,
                                                int* status = nullptr);
    virtual ~AudioEncoder() = default;

    bool write(const std::int16_t* interleaved, std::int64_t frames) override = 0;
    virtual bool writeFloat(const float* interleaved, std::int64_t frames) = 0;
    // Flushes and closes; false when anything failed. Idempotent.
    bool finish() override = 0;
};

}  // namespace sondrift::media

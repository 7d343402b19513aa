#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/media/AudioEncoder.h"

namespace sondrift::media {

// Encodes a whole sound held in memory as AAC (an AudioEncoder::Format with the codec "aac",
// such as m4aAac) on several threads. FFmpeg's AAC encoder runs on one thread
// and costs far more than anything around it, so the sound is cut into segments, each
// encoded by an encoder of its own on a thread of its own, and the packets are joined into
// one stream.
//
// An AAC frame overlaps the next by half, and both must be windowed alike for the overlap to
// cancel out. So each segment after the first starts encoding a little before its part, to
// settle its analysis, and each segment before another goes on a little past its end; the
// join is made after a frame both encoders windowed the same way. Within its part a segment
// is what a single encoder makes of the sound; the length of the file and its header are
// those of one encoder (with one segment the file is the same as AudioEncoder's).
//
// Thread safety: write() may be called from any thread; it blocks until every segment is
// encoded and the file is written.
class SegmentedAacEncoder {
  public:
    // Below this many frames a segment is not worth a thread of its own.
    static constexpr std::int64_t kMinSegmentFrames = 64 * 1024;

    // The number of segments `frames` frames are cut into with `threads` threads.
    static int segmentCount(std::int64_t frames, int threads);

    // Writes the interleaved frames to `path`; false (with the reason in *error) when
    // anything failed, leaving an incomplete file the caller removes.
    static bool write(const std::filesystem::path& path, const AudioEncoder::Format& format,
                      const float* interleaved, std::int64_t frames, int threads,
                      std::string* error = nullptr);
};

}  // namespace sondrift::media

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Result.h"
#include "platform/media/AudioEncoder.h"

namespace sondrift::media {

// Encodes a sound as AAC (an AudioEncoder::Format with the codec "aac", such as m4aAac) on
// several threads. FFmpeg's AAC encoder runs on one thread and costs far more than anything
// around it, so the sound is cut into segments, each encoded by an encoder of its own on a
// thread of its own, and the packets are joined into one stream.
//
// The sound streams in: the caller writes it block by block as it makes it, each segment
// starts encoding as soon as its sound is there, and its packets go into the file once the
// next segment is encoded. Only the segments at work (one per thread) are held, each at most
// kMaxSegmentFrames frames of sound, so memory stays the same however long the sound is.
//
// An AAC frame overlaps the next by half, and both must be windowed alike for the overlap to
// cancel out. So each segment after the first starts encoding a little before its part, to
// settle its analysis, and each segment before another goes on a little past its end; the
// join is made after a frame both encoders windowed the same way. Within its part a segment
// is what a single encoder makes of the sound; the length of the file and its header are
// those of one encoder (with one segment the file is the same as AudioEncoder's).
//
// Every failure answers why in words, FFmpeg's or the system's ("No space left on device"),
// as a core::Result; error() keeps the detail for the log, with the file's name.
//
// Thread safety: one encoder is used by one thread at a time; its segments' threads touch
// only their own segment. write() (the whole sound at once) may be called from any thread.
class SegmentedAacEncoder {
  public:
    // Below this many frames a segment is not worth a thread of its own.
    static constexpr std::int64_t kMinSegmentFrames = 64 * 1024;
    // The frames a segment owns at most (4 MB of stereo samples, 12 s at 44100 Hz).
    static constexpr std::int64_t kMaxSegmentFrames = std::int64_t{1} << 19;

    // The number of segments `frames` frames held whole are cut into with `threads` threads.
    static int segmentCount(std::int64_t frames, int threads);
    // The frames each segment owns (the last one owns the rest), a whole number of AAC
    // frames, for a sound of about `frames` frames (0 when not known): one segment per
    // thread, or whole rounds of them when a segment would be longer than `longest` frames
    // (0 for kMaxSegmentFrames).
    static std::int64_t segmentLength(std::int64_t frames, int threads, std::int64_t longest = 0);

    // Creates the file. `plannedFrames`, the sound's expected length (0 when not known), plans
    // the segments; `segmentFrames` caps them (0 for kMaxSegmentFrames). When the file cannot
    // be made, why in words, and the detail for the log in *detail.
    static core::Result<std::unique_ptr<SegmentedAacEncoder>> create(
        const std::filesystem::path& path, const AudioEncoder::Format& format, int threads,
        std::int64_t plannedFrames, std::string* detail = nullptr,
        std::int64_t segmentFrames = 0);
    ~SegmentedAacEncoder();
    SegmentedAacEncoder(const SegmentedAacEncoder&) = delete;
    SegmentedAacEncoder& operator=(const SegmentedAacEncoder&) = delete;

    // Appends interleaved frames; a failure once anything failed.
    core::Result<> writeFloat(const float* interleaved, std::int64_t frames);
    // Encodes what is left, writes the trailer and closes the file; a failure when anything
    // failed, leaving an incomplete file the caller removes. Idempotent.
    core::Result<> finish();
    // The first failure's detail, for the log.
    const std::string& error() const;
    // The first failure in words.
    core::Error failure() const;

    // Writes the interleaved frames held in memory to `path`; a failure (with the detail in
    // *detail) leaves an incomplete file the caller removes.
    static core::Result<> write(const std::filesystem::path& path,
                                const AudioEncoder::Format& format, const float* interleaved,
                                std::int64_t frames, int threads, std::string* detail = nullptr);

  private:
    struct State;
    explicit SegmentedAacEncoder(std::unique_ptr<State> state);
    bool append(const float* interleaved, std::int64_t frames);
    core::Result<> answer(bool ok) const;
    std::unique_ptr<State> state_;
};

}  // namespace sondrift::media

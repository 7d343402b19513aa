#pragma once

#include <cstdint>

namespace sondrift::media {

// One opened microphone input: mono 16-bit frames at 44100 Hz.
//
// Thread safety: the main thread starts and reads it; a device stream fills itself from its
// audio thread through a lock-free ring.
class CaptureStream {
  public:
    static constexpr int kSampleRate = 44100;

    virtual ~CaptureStream() = default;
    // The input begins now; frames before this moment are never handed out.
    virtual void start() = 0;
    // Frames that have arrived and not been read yet.
    virtual std::int64_t available() = 0;
    // Moves up to maxFrames of them into `frames`; answers how many.
    virtual std::int64_t read(std::int16_t* frames, std::int64_t maxFrames) = 0;
    // Frames the input lost because nobody read them in time (a device stream's full ring).
    virtual std::int64_t framesLost() const { return 0; }
};

}  // namespace sondrift::media

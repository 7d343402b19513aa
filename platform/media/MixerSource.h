#pragma once

namespace sondrift::media {

// Something that sounds through the output mixer (a player, a synthesized voice). The
// mixer's format is fixed: interleaved stereo float frames at 44100 Hz.
//
// Thread safety: mixInto runs on the audio thread for a real-time output (SDL), or on the
// main thread for a clock-paced one (null, wav:); it takes no lock that another thread holds
// long, allocates nothing and touches no view. prefetch and deliverEvents run on the main
// thread only.
class MixerSource {
  public:
    virtual ~MixerSource() = default;

    // Adds (mixes) the source's next `frames` frames into `stereo`. Answers true when
    // something happened that deliverEvents must hand on (the end of playback).
    virtual bool mixInto(float* stereo, int frames) = 0;

    // Clock-paced outputs only, before mixInto: makes the next `frames` frames ready, so what
    // such an output writes never has the gaps a late decoder leaves in a real-time one.
    virtual void prefetch(int frames) { (void)frames; }

    // Main thread, after mixing: posts what happened during it to the main queue.
    virtual void deliverEvents() {}
};

}  // namespace sondrift::media

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/MixerSource.h"

namespace sondrift::media {

// The one output of the process: every source (players, speech) is mixed here into one
// stream of stereo float frames at 44100 Hz, so several of them can sound at once.
//
// The speaker is chosen like the --speaker flag:
//   "sdl"       the default sound device through SDL2; when no device opens, "null" is used
//               instead (with a log line), so the application starts without one
//   "null"      discards the sound, paced by the injected clock
//   "wav:PATH"  writes what would be heard into a 16-bit stereo WAVE file, paced by the clock
// The clock-paced speakers pull (elapsed seconds × 44100) frames from a pump on the main
// loop's timers, so on the manual clock of the tests the sound moves exactly with advance().
//
// Thread safety: configure, shutdown, addSource, removeSource and synchronize are for the
// main thread. The SDL audio thread calls render; it shares with the main thread only a lock
// that addSource and removeSource hold for a moment.
class OutputMixer {
  public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    static OutputMixer& shared();

    // Replaces the running speaker. False with the reason when the text names no speaker or
    // the WAVE file cannot be made (the speaker is then "null"). Without a call, the first
    // source to arrive starts the speaker named by $SONDRIFT_SPEAKER, else "sdl". A
    // clock-paced speaker whose clock was replaced (a new test environment) starts again by
    // itself, from the new clock's now (a WAVE file is then begun anew).
    bool configure(const std::string& speaker, std::string* error = nullptr);
    // Stops the speaker (a WAVE file is completed); the next source starts the default again.
    void shutdown();

    // "sdl", "null", "wav" or "" when none runs.
    std::string backendName() const;
    // True when an audio thread renders in real time (SDL), false for the clock-paced ones.
    bool isRealtime() const;
    // Frames handed to the speaker since it started.
    std::int64_t framesRendered() const { return framesRendered_.load(); }

    // The source must stay alive until removeSource has returned.
    void addSource(MixerSource* source);
    void removeSource(MixerSource* source);

    // Clock-paced speakers: renders everything due up to the clock's now. Players call it
    // before they change state, so a change lands exactly at the moment it was made.
    void synchronize();

    // Renders `frames` frames into `stereo` (overwritten). Called by the speaker's thread.
    // Answers true when a source has events to deliver.
    bool render(float* stereo, int frames);
    // Clock-paced speakers, on the main thread: lets every source make its next frames ready,
    // then renders them.
    bool prefetchAndRender(float* stereo, int frames);
    // Main thread: lets every source post what happened while it was mixed.
    void deliverEvents();

    class Backend;

  private:
    OutputMixer();
    void ensureStarted();
    bool renderLocked(float* stereo, int frames);

    mutable std::mutex sourcesMutex_;
    std::vector<MixerSource*> sources_;
    std::unique_ptr<Backend> backend_;
    std::string speaker_;  // as configured, to start it again
    std::atomic<std::int64_t> framesRendered_{0};
};

}  // namespace sondrift::media

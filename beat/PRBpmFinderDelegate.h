#pragma once

#include "platform/core/Error.h"

namespace sondrift::beat {

// Why an analysis ended without a tempo.
enum class BpmFinderFailure {
    NoTempo,     // the song was read to its end but held no beat (silence, a steady tone)
    Unreadable,  // the file is missing or no decoder opens it
    NoSong,      // a music-library item that is not in the library, or could not be copied
};

// What the tempo finder tells the screen that uses it, always on the main queue and only for
// the analysis that is current: a cancelled analysis reports nothing. Every operation is
// optional.
class PRBpmFinderDelegate {
  public:
    virtual ~PRBpmFinderDelegate() = default;

    // The running analysis reached a beat at this fraction of the song (0 … 1).
    virtual void progressSongAnalysis(float progress) { (void)progress; }
    // The tempo found, in beats per minute: finite, above 0, from at least one beat.
    virtual void beatsPerMinutes(float bpm) { (void)bpm; }
    // The analysis ended without a tempo: what went wrong, and why in words a user reads.
    virtual void bpmFinderDidFail(BpmFinderFailure failure, const core::Error& why) {
        (void)failure;
        (void)why;
    }
};

}  // namespace sondrift::beat

#pragma once

#include <vector>

namespace sondrift::media {

// The volume of one track along the source's timeline, as an export's audio mix gives it:
// volume changes and volume ramps at times in seconds of the source. Before the first change
// the volume is 1 (as recorded); a ramp moves it in a straight line from its start volume at
// its start time to its end volume at its end time; after a change the volume stays where the
// change left it until the next one begins. A change that begins later takes over from one
// that began earlier, even in the middle of it.
//
// The export applies it as a gain on every sample, at the sample's own time in the source.
// A plain value; any thread.
class VolumeMix {
  public:
    struct Ramp {
        double startSeconds = 0;
        double endSeconds = 0;  // equal to the start for a change at one time
        float startVolume = 1;
        float endVolume = 1;
    };

    // The volume from `atSeconds` on.
    void setVolume(float volume, double atSeconds);
    // A ramp over [startSeconds, endSeconds] (a reversed or empty range sets the end volume
    // at the start).
    void setVolumeRamp(float startVolume, float endVolume, double startSeconds, double endSeconds);

    bool empty() const { return ramps_.empty(); }
    // Ordered by start time; changes with the same start in the order they were given.
    const std::vector<Ramp>& ramps() const { return ramps_; }

    // The volume at a time of the source.
    float volumeAt(double seconds) const;

  private:
    std::vector<Ramp> ramps_;
};

}  // namespace sondrift::media

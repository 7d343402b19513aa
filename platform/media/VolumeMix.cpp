/*
 * Keeps ramps_ sorted by start time. Each set call builds one Ramp and inserts it after every ramp
 * that starts at the same time or earlier. volumeAt finds the last ramp that has started, then
 * interpolates inside it or holds its end volume.
 */
#include "platform/media/VolumeMix.h"

#include <algorithm>
#include <cmath>

namespace sondrift::media {

void VolumeMix::setVolume(float volume, double atSeconds) {
    setVolumeRamp(volume, volume, atSeconds, atSeconds);
}

void VolumeMix::setVolumeRamp(float startVolume, float endVolume, double startSeconds,
                              double endSeconds) {
    // A non-finite start time is dropped with no change.
    if (!std::isfinite(startSeconds)) return;
    Ramp ramp;
    ramp.startSeconds = startSeconds;
    ramp.endSeconds = std::isfinite(endSeconds) ? std::max(startSeconds, endSeconds) : startSeconds;
    // A zero-length ramp starts at its end volume: 0.2 → 0.8 from 5 s back to 3 s becomes a step
    // to 0.8 at 5 s.
    ramp.startVolume = ramp.endSeconds > startSeconds ? startVolume : endVolume;
    ramp.endVolume = endVolume;
    // upper_bound puts the new ramp after equal starts, so the one given last is the one volumeAt
    // finds.
    auto at = std::upper_bound(
        ramps_.begin(), ramps_.end(), ramp.startSeconds,
        [](double seconds, const Ramp& other) { return seconds < other.startSeconds; });
    ramps_.insert(at, ramp);
}

float VolumeMix::volumeAt(double seconds) const {
    // The change that began last at or before the time rules it.
    auto after =
        std::upper_bound(ramps_.begin(), ramps_.end(), seconds,
                         [](double time, const Ramp& ramp) { return time < ramp.startSeconds; });
    // No change has begun yet: the recorded volume.
    if (after == ramps_.begin()) return 1.0f;
    const Ramp& ramp = *(after - 1);
    if (seconds >= ramp.endSeconds) return ramp.endVolume;
    // Reached only while seconds < endSeconds, so the range is not zero. A ramp 0 → 1 over 2 … 4 s
    // gives 0.5 at 3 s.
    const double along = (seconds - ramp.startSeconds) / (ramp.endSeconds - ramp.startSeconds);
    return static_cast<float>(ramp.startVolume + (ramp.endVolume - ramp.startVolume) * along);
}

}  // namespace sondrift::media

/*
 * Turns a single-precision start point into a 30-second window, a fade volume mix and the
 * ringtone's file paths. It also checks that a source can give that window, and hands the window
 * and the mix to AudioRangeExport to write the cut. cut derives both window and fades from the
 * same start value, but it tests neither the song's length nor its readability; checkSource does
 * that.
 */
#include "extraction/RingtoneCut.h"

#include <algorithm>
#include <cmath>

#include "kit/AudioImport.h"
#include "platform/core/AppHome.h"
#include "platform/media/AssetDuration.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;

// Rounds outward to hundredths, so the window never starts after or ends before the exact 30
// seconds. For example, a start of 12.345 gives 12.34 to 42.35.
RingtoneCut::Window RingtoneCut::window(float startSeconds) {
    const float end = startSeconds + static_cast<float>(kLengthSeconds);
    Window window;
    window.startSeconds = std::floor(static_cast<double>(startSeconds) * 100.0) / 100.0;
    window.endSeconds = std::ceil(static_cast<double>(end) * 100.0) / 100.0;
    return window;
}

// The end is summed in float like the start. A song exactly as long as that end passes: start 15
// in a 45-second song fits.
bool RingtoneCut::fits(double songSeconds, float startSeconds) {
    const float end = startSeconds + static_cast<float>(kLengthSeconds);
    return !(static_cast<float>(songSeconds) < end);
}

core::Result<> RingtoneCut::checkSource(const std::string& url, float startSeconds) {
    const double seconds = media::AssetDuration::secondsOfURL(url);
    // A file whose length cannot be told is one that cannot be read: say that, not that it
    // is short.
    if (!(seconds > 0)) return kit::AudioImport::unreadable(url, 0);
    if (!fits(seconds, startSeconds))
        return core::Error(core::ErrorKind::TooShort,
                           "The song holds fewer than 30 seconds from the start point");
    return core::Result<>::success();
}

media::VolumeMix RingtoneCut::fades(float startSeconds, bool fadeIn, bool fadeOut) {
    media::VolumeMix mix;
    const Window cut = window(startSeconds);
    if (fadeIn) {
        // Silent up to the cut's start (the mark lies on a whole second, never inside the
        // ramp), then rising to full over five seconds.
        const double silentFrom =
            std::min(static_cast<double>(std::llround(startSeconds - 0.01)), cut.startSeconds);
        // silentFrom is the start minus a hundredth, rounded to the nearest whole second, and
        // capped at the cut's start. Start 12.3 gives 12; start 12.7 gives min(13, 12.7) = 12.7.
        mix.setVolume(0, silentFrom);
        mix.setVolumeRamp(0, 1, cut.startSeconds, cut.startSeconds + kFadeSeconds);
    }
    if (fadeOut) {
        const float end = startSeconds + static_cast<float>(kLengthSeconds);
        // Both ends are truncated to whole seconds. Start 12.5 ends at 42.5, so the ramp runs from
        // 37 to 42 and the last half second of the window stays at 0.
        const auto from = static_cast<double>(static_cast<std::int64_t>(end - kFadeSeconds));
        const auto to = static_cast<double>(static_cast<std::int64_t>(end));
        mix.setVolumeRamp(1, 0, from, to);
    }
    return mix;
}

fs::path RingtoneCut::workingFile() {
    return core::AppHome::tmp() / kWorkingFileName;
}

std::optional<fs::path> RingtoneCut::ringtonePath(const std::string& name,
                                                  core::FileNameValidator::Problem* problem) {
    return core::FileNameValidator::outputPath(core::AppHome::documents(), name, kExtension,
                                               core::FileNameValidator::Charset::Any, problem);
}

core::Result<media::AudioRangeExport::Written> RingtoneCut::cut(
    const fs::path& source, float startSeconds, bool fadeIn, bool fadeOut, const fs::path& output,
    const core::CancelToken* cancel, const Progress& progress) {
    const Window range = window(startSeconds);
    return media::AudioRangeExport::exportRange(source, range.startSeconds, range.endSeconds,
                                                output, fades(startSeconds, fadeIn, fadeOut),
                                                cancel, progress);
}

}  // namespace sondrift::extraction

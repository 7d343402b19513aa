#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/Result.h"
#include "platform/media/AudioRangeExport.h"
#include "platform/media/VolumeMix.h"

namespace sondrift::extraction {

// The ringtone editor's work, without its screen: the 30 seconds that follow a start point,
// cut with the optional 5-second fades into the working file "trim.m4a", then converted into
// "<name>.m4r" in the documents folder.
//
// Times follow the editor's rules: the start point is a single-precision number of seconds;
// the cut runs from the start rounded down to a hundredth to the end (start + 30) rounded up
// to a hundredth; the fade-in rises from 0 to full over the 5 seconds after the cut's start;
// the fade-out falls from full to 0 between the end minus 5 and the end, both cut down to
// whole seconds, so a start point with a fraction ends its ringtone in silence.
//
// Thread safety: plain functions; cut and convert run synchronously on the calling thread (a
// background job's queue).
class RingtoneCut {
  public:
    static constexpr double kLengthSeconds = 30;
    static constexpr double kFadeSeconds = 5;
    static constexpr const char* kExtension = "m4r";
    static constexpr const char* kWorkingFileName = "trim.m4a";

    struct Window {
        double startSeconds = 0;
        double endSeconds = 0;
    };
    static Window window(float startSeconds);
    // Whether a song of this length holds the 30 seconds from the start point (a song that ends
    // exactly at the window's end does).
    static bool fits(double songSeconds, float startSeconds);
    // Whether the song at the address (a file or a music-library item) can give the ringtone
    // from the start point: it must be readable (else why not, in words) and hold the 30
    // seconds (else a failure of the kind TooShort).
    static core::Result<> checkSource(const std::string& url, float startSeconds);
    static media::VolumeMix fades(float startSeconds, bool fadeIn, bool fadeOut);

    // "<tmp>/trim.m4a", shared with the extraction screen.
    static std::filesystem::path workingFile();
    // "<Documents>/<name>.m4r" when the typed name passes the file-name check.
    static std::optional<std::filesystem::path> ringtonePath(
        const std::string& name, core::FileNameValidator::Problem* problem = nullptr);

    using Progress = std::function<void(double done, double total)>;
    // Cuts the window of `source` with the fades into `output` (an m4a).
    static core::Result<media::AudioRangeExport::Written> cut(
        const std::filesystem::path& source, float startSeconds, bool fadeIn, bool fadeOut,
        const std::filesystem::path& output, const core::CancelToken* cancel = nullptr,
        const Progress& progress = {});
};

}  // namespace sondrift::extraction

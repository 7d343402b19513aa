#pragma once

// ClipExport: how the audio editor cuts a range out of the file it edits, as a plain engine
// (the editor and `sondrift-bench clip` both use it). The range [start, end) in seconds of the
// source is written as an m4a through AudioRangeExport: AAC sound has its packets copied with an
// edit list that starts and ends the sound at the marks exactly, anything else is encoded as
// AAC. The marks are taken as they stand (not rounded to whole seconds), so a clip between
// marks at 2.7 s and 9.9 s lasts 7.2 s.
//
//   auto written = kit::ClipExport::exportRange(source, 2.7, 9.9, output);
//   if (!written) show(written.error());
//
// An export never writes over its own source: the screen picks its outputs with
// distinctFrom(), and exportRange refuses an output that is the source itself. An empty or
// reversed range is refused before anything is written.
//
// Thread safety: exportRange runs on the calling thread (a background job's queue); the
// naming helpers are plain functions of their arguments and may be called from any thread.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/AudioRangeExport.h"

namespace sondrift::kit {

class ClipExport {
  public:
    using Written = media::AudioRangeExport::Written;

    // The message of a range whose end does not come after its start.
    static constexpr const char* kEmptyRange = "the range is empty";

    // The file a URL the editor was given names: a "file://" URL, a music-library item's
    // "ipod-library://" URL or a plain path; nothing when it names no file.
    static std::optional<std::filesystem::path> sourcePath(const std::string& url);

    // True when both paths name the same file (or would, once the missing one is made).
    static bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

    // `candidate` when it is not `source`, else the same name with "-1", "-2", … before its
    // extension, the first that is not `source`.
    static std::filesystem::path distinctFrom(const std::filesystem::path& candidate,
                                              const std::filesystem::path& source);

    // A clip's output in `folder`: named by the local date and time "yyyy-MM-dd_HH:mm:ss" with
    // the extension "m4a", distinct from `source` (a clip made within the same second as the
    // clip it cuts gets its own name).
    static std::filesystem::path clipPath(const std::filesystem::path& folder, std::time_t now,
                                          const std::filesystem::path& source);

    // Writes [startSeconds, endSeconds) of `source` into `output`, replacing a file there once
    // the new one is complete. Fails without writing for an empty or reversed range and for
    // an output that is the source; otherwise AudioRangeExport's answer.
    static core::Result<Written> exportRange(const std::filesystem::path& source,
                                             double startSeconds, double endSeconds,
                                             const std::filesystem::path& output,
                                             const core::CancelToken* cancel = nullptr);
};

}  // namespace sondrift::kit

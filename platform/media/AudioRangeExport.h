#pragma once

#include <filesystem>
#include <functional>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/VolumeMix.h"

namespace sondrift::media {

// Takes the sound of a range of a movie (or of any media file) out into an m4a file, as the
// phone's pass-through export with a time range does: where the sound is AAC its packets are
// copied unchanged, otherwise it is decoded (one AudioSource) and encoded as AAC through the
// transcode step. The range is [start, end) in seconds of the source's timeline.
//
// A copied range starts on a packet boundary: the packet before the one holding the start is
// copied too (an AAC decoder needs it to rebuild the first samples), and the file's edit list
// tells readers to begin at the start exactly and to end at the end. Memory stays the same
// whatever the length: packets and blocks go through one at a time.
//
// An empty or reversed range, a source without sound or a range wholly past its end is a
// failure. The output is written under a staging name and moved over its target only once
// complete, so a failed or cancelled export leaves no half-written file (and an earlier file
// of that name whole).
//
// With a volume mix the sound is always decoded and encoded again: the mix's volume at each
// sample's own time in the source is applied to it as a gain. The AAC goes into FFmpeg's "ipod"
// muxer, whatever the output's extension ("m4a", "m4r").
//
// A range ends at the end of the source's sound at most: an end past it is taken as the end.
//
// Thread safety: runs synchronously on the calling thread (a background job's queue).
class AudioRangeExport {
  public:
    struct Written {
        bool copiedStream = false;  // the AAC packets were copied, not encoded again
        double seconds = 0;         // the length written
    };
    // `progress` (may be empty) receives the seconds written so far and the range's length.
    static core::Result<Written> exportRange(
        const std::filesystem::path& source, double startSeconds, double endSeconds,
        const std::filesystem::path& output, const core::CancelToken* cancel = nullptr,
        const std::function<void(double done, double total)>& progress = {});
    static core::Result<Written> exportRange(
        const std::filesystem::path& source, double startSeconds, double endSeconds,
        const std::filesystem::path& output, const VolumeMix& mix,
        const core::CancelToken* cancel = nullptr,
        const std::function<void(double done, double total)>& progress = {});

    // The range of a movie's sound that plays with the pictures from startSeconds to
    // endSeconds, in the picture's timeline (a movie's times count from its first picture):
    // where the sound starts later or earlier than the picture, the range of the sound is
    // shifted by as much. For a file without a picture, the same as exportRange.
    static core::Result<Written> exportMovieRange(const std::filesystem::path& source,
                                                  double startSeconds, double endSeconds,
                                                  const std::filesystem::path& output,
                                                  const core::CancelToken* cancel = nullptr);
};

}  // namespace sondrift::media

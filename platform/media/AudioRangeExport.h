#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sondrift::media {

// Takes the sound of a range of a movie (or of any media file) out into an m4a file, as the
// phone's pass-through export with a time range does: where the sound is AAC its packets are
// copied unchanged, otherwise it is decoded and encoded as AAC. The range is [start, end) in
// seconds of the source's timeline.
//
// A copied range starts on a packet boundary: the packet before the one holding the start is
// copied too (an AAC decoder needs it to rebuild the first samples), and an edit list in the
// file tells readers to begin at the start exactly. Memory stays the same whatever the
// length: packets and blocks go through one at a time.
//
// An empty or reversed range, a source without sound or a range wholly past its end is a
// failure; a failed or cancelled export leaves no output file (an existing one is replaced
// only by a completed export's result).
//
// Thread safety: exportRange runs on the calling thread (a background one); exportAsync
// runs it on a global queue and posts the completion to the main queue exactly once.
class AudioRangeExport {
  public:
    enum class Status { Completed, Failed, Cancelled };
    struct Result {
        Status status = Status::Failed;
        std::string error;
        bool copiedStream = false;
        double seconds = 0;  // the length written
    };

    static Result exportRange(const std::filesystem::path& source, double startSeconds,
                              double endSeconds, const std::filesystem::path& output,
                              const std::atomic<bool>* cancel = nullptr);

    // Answers the cancel flag: set it to stop the export (the completion then says Cancelled).
    static std::shared_ptr<std::atomic<bool>> exportAsync(
        const std::filesystem::path& source, double startSeconds, double endSeconds,
        const std::filesystem::path& output, std::function<void(Result)> completion);
};

}  // namespace sondrift::media

#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Result.h"
#include "platform/media/MusicLibrary.h"

namespace sondrift::media {

// Exports the sound of a music-library item (or any media file) as AAC in an m4a file, like
// the phone's export session with its "Apple M4A" preset. A source that is AAC already has
// its stream copied unchanged (no second encoding); anything else is decoded and encoded
// with FFmpeg's AAC encoder at the source's rate (44100 Hz where AAC has no such rate), at
// most two channels. The container's tags (title, artist, album) are carried over.
//
// The output is written under a staging name (core::StagedFile) and moved over its target only
// once complete: an earlier file of that name is replaced by a finished export and kept whole
// by a failed or cancelled one. FFmpeg's "ipod" muxer writes it, so an "m4r" ringtone is the
// same file as an "m4a".
//
// Thread safety: made and started on the main thread; the work runs on a global queue and
// the completion handler is posted to the main queue exactly once, the progress handler on
// the main queue whenever the whole percentage grows. cancelExport, status and progress may
// be called from any thread.
class M4AExportSession : public std::enable_shared_from_this<M4AExportSession> {
  public:
    enum class Status { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };

    static std::shared_ptr<M4AExportSession> exportSessionWithMediaItem(const MediaItem& item);
    static std::shared_ptr<M4AExportSession> exportSessionWithPath(
        const std::filesystem::path& source);

    void setOutputPath(const std::filesystem::path& path) { output_ = path; }
    const std::filesystem::path& outputPath() const { return output_; }
    const std::filesystem::path& sourcePath() const { return source_; }

    // Set before the start: the fraction done, 0 … 1, on the main queue.
    void setProgressHandler(std::function<void(double fraction)> handler) {
        progressHandler_ = std::move(handler);
    }
    double progress() const { return progress_.load(); }

    // Starts the export; the handler then reads status(), error() and failure().
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    // The same export, answering done or why not (failure()) on the main loop, once.
    void exportAsynchronously(std::function<void(core::Result<>)> completion);
    void cancelExport() { cancelled_.store(true); }

    Status status() const { return status_.load(); }
    // What went wrong, with the files' names (for the log).
    std::string error() const;
    // Why the export failed, in words that name no file ("No space left on device").
    core::Error failure() const;
    // True when the source's AAC stream was copied rather than encoded again.
    bool copiedStream() const { return copied_.load(); }

    // The whole export on the calling thread (the queue's job); answers the final status.
    Status exportSynchronously();

    // Whether FFmpeg's AAC encoder is there.
    static bool isAACEncodingAvailable();

    // Makes the next export fail after it has written part of its file, as a failing encoder
    // or a full disk would (tests of what a failure leaves behind and of what it says): with
    // an errno (ENOSPC), the failure reads as that error. Any thread.
    static void failNextExportForTesting(int errorNumber = 0);

  private:
    explicit M4AExportSession(std::filesystem::path source) : source_(std::move(source)) {}
    Status fail(const std::string& reason);
    Status fail(core::Error why, const std::string& reason);
    // Keeps the first reason in words, sets *reason to the detail; answers false.
    bool failWith(core::Error why, std::string* reason, std::string detail);
    bool copyStream(const std::filesystem::path& target, std::string* reason);
    bool encode(const std::filesystem::path& target, std::string* reason);
    void reportProgress(double fraction);
    // Consumes an injected failure; true when this export must fail now.
    bool injectedFailure();
    core::Error injectedError() const;

    std::filesystem::path source_;
    std::filesystem::path output_;
    std::atomic<Status> status_{Status::Unknown};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> copied_{false};
    std::atomic<double> progress_{0};
    std::atomic<int> shownPercent_{-1};
    std::function<void(double)> progressHandler_;
    bool failing_ = false;
    int failingErrno_ = 0;
    mutable std::mutex errorMutex_;
    std::string error_;
    std::optional<core::Error> why_;
};

}  // namespace sondrift::media

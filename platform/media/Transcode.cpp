/*
 * Pulls frames from the source block by block, passes each block through the optional work
 * callback and writes it to a sink opened on a StagedFile's path, checking the cancel token before
 * every block and once more before committing. Loop failures are held rather than returned, so the
 * sink is finished and released on every path out of the loop. The answer then comes from the
 * first of these that applies: cancelled, a failure met in the loop, a failed finish, or no frames
 * when frames are required. Only with `commit` set is the staged file moved over the target;
 * otherwise `scratch` gets the staged path while it still exists.
 */
#include "platform/media/Transcode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/media/FfmpegError.h"

namespace sondrift::media {
using core::logLine;

core::Result<std::int64_t> Transcode::run(AudioSource& source, const std::filesystem::path& target,
                                          const OpenSink& openSink, const Options& options) {
    using Answer = core::Result<std::int64_t>;
    // The token may be null; it is read at each call, so a cancel arriving mid-run is seen before
    // the next block.
    const auto cancelled = [&] { return options.cancel && options.cancel->isCancelled(); };
    if (cancelled()) return Answer::cancelled();

    // The texts name the two ends as the caller does ("the copy") and say why in the system's
    // words; they never name the staging file, which the user never sees.
    const std::string unwritable = options.resultName + " cannot be written";
    core::StagedFile staged(target);
    if (!staged.isValid()) return staged.error().within(unwritable);
    std::string error;
    // A null OpenSink counts as a failure with no reason given.
    std::unique_ptr<AudioSink> sink = openSink ? openSink(staged.path(), &error) : nullptr;
    if (!sink) {
        if (!error.empty()) logLine("%s: %s", unwritable.c_str(), error.c_str());
        // With resultName "the copy" and the reason "disk full", the answer reads "the copy cannot
        // be written (disk full)".
        return Answer::failure(unwritable + (error.empty() ? "" : " (" + error + ")"));
    }

    const int channels = source.channels();
    // Zero or negative block sizes become 1, so every read asks for at least one frame and the
    // loop always moves on.
    const std::int64_t blockFrames = std::max<std::int64_t>(1, options.blockFrames);
    const std::int64_t total = source.lengthFrames();
    // Interleaved samples: 8192 frames of stereo need 16384 entries.
    std::vector<std::int16_t> block(static_cast<std::size_t>(blockFrames * channels));
    std::int64_t done = 0;
    std::optional<core::Error> failure;
    bool stopped = false;
    for (;;) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        std::int64_t want = blockFrames;
        // Trims the last read to the known length: with total 10000 and blocks of 8192, the second
        // read asks for 1808 and the third pass stops here.
        if (options.stopAtLength && total > 0) {
            if (done >= total) break;
            want = std::min(want, total - done);
        }
        const std::int64_t got = source.read(block.data(), want);
        // A negative count is an FFmpeg error code, turned into its text.
        if (got < 0) {
            failure =
                ffmpegError(static_cast<int>(got)).within(options.sourceName + " cannot be read");
            break;
        }
        // Zero frames is the end of the source.
        if (got == 0) break;
        if (options.work && !options.work(block.data(), got, channels)) {
            failure = core::Error(options.sourceName + " cannot be processed");
            break;
        }
        if (!sink->write(block.data(), got)) {
            failure = sink->error().within(unwritable);
            break;
        }
        done += got;
        if (options.progress) options.progress(done, total);
    }
    // Runs on every way out of the loop, cancel and failure included; the sink's error is copied
    // before the sink is destroyed.
    const bool finished = sink->finish();
    const core::Error sinkError = sink->error();
    sink.reset();
    if (stopped) return Answer::cancelled();
    if (failure) return *failure;
    if (!finished) return sinkError.within(options.resultName + " cannot be completed");
    // Checked only after the sink has finished cleanly.
    if (options.requireFrames && done == 0)
        return Answer::failure(core::ErrorKind::NoSound, options.sourceName + " holds no sound");
    if (!options.commit) {
        // The scratch callback must read the staged file now, before the StagedFile goes out of
        // scope.
        if (options.scratch && !options.scratch(staged.path(), done))
            return Answer::failure(options.resultName + " cannot be completed");
        return Answer::success(done);
    }
    // A cancel that arrives while the sink is finishing still leaves the target as it was.
    if (cancelled()) return Answer::cancelled();
    if (!staged.commit()) return staged.error().within(options.resultName + " cannot be stored");
    return Answer::success(done);
}

}  // namespace sondrift::media

#pragma once

// Transcode: the one read–process–write loop. Frames go from an AudioSource, block by block,
// through an optional per-block work, into an AudioSink opened on a staging file; the target
// is replaced only by a complete result (core::StagedFile), so a failed or cancelled run
// leaves an earlier file of that name whole.
//
//   media::Transcode::Options options;
//   options.blockFrames = 8192;
//   options.work = [](std::int16_t* block, std::int64_t frames, int channels) { return true; };
//   options.cancel = job.token().get();                                    // may be null
//   options.progress = [&](std::int64_t done, std::int64_t total) { job.progress(done, total); };
//   core::Result<std::int64_t> written = media::Transcode::run(
//       *source, target,
//       [](const std::filesystem::path& staging, std::string* error) {
//           return std::unique_ptr<media::AudioSink>(
//               media::WaveWriter::create(staging, 44100, 2, error));
//       },
//       options);
//   if (!written) show(written.error());  // a clear text; written.isCancelled() after cancel
//
// Thread safety: runs synchronously on the calling thread (a background job's queue); the
// source, the sink and the callbacks are used on that thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/AudioSink.h"
#include "platform/media/AudioSource.h"

namespace sondrift::media {

class Transcode {
  public:
    // Opens the sink on the staging path; null with the reason in *error.
    using OpenSink = std::function<std::unique_ptr<AudioSink>(const std::filesystem::path& staging,
                                                              std::string* error)>;
    // Changes one block in place; false stops the run as failed.
    using BlockWork =
        std::function<bool(std::int16_t* interleaved, std::int64_t frames, int channels)>;

    struct Options {
        std::int64_t blockFrames = 8192;
        BlockWork work;
        const core::CancelToken* cancel = nullptr;
        // After each block: the frames written and the source's length (0 when unknown).
        std::function<void(std::int64_t done, std::int64_t total)> progress;
        // Reads no further than the source's length (when known): a source that runs on past
        // it does not grow the result.
        bool stopAtLength = false;
        // A source without a single frame is a failure ("... holds no sound").
        bool requireFrames = false;
        // False: the result stays under its staging name, which goes away when the run ends
        // (a scratch file); `scratch` then receives it to read before it goes.
        bool commit = true;
        std::function<bool(const std::filesystem::path& staging, std::int64_t frames)> scratch;
        // How the texts of failures name the two ends ("the song", "the copy").
        std::string sourceName = "the sound";
        std::string resultName = "the result";
    };

    // Answers the frames written, or what went wrong.
    static core::Result<std::int64_t> run(AudioSource& source, const std::filesystem::path& target,
                                          const OpenSink& openSink, const Options& options);
};

}  // namespace sondrift::media

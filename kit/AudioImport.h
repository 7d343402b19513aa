#pragma once

// AudioImport: copies a sound (a file, or an item of the music library) into a working WAVE
// file, 16-bit stereo at 44100 Hz, through the transcode step. The target is replaced only by
// a complete copy, so a failed or cancelled import leaves an earlier file as it was.
//
//   jobs_.start<std::int64_t>(
//       core::DispatchQueue::makeSerial("ImportQueue"),
//       [url](core::JobContext& job) {
//           return kit::AudioImport::importSound(url, core::WorkingFiles::take(), &job);
//       },
//       [this](int percent) { showPercent(percent); },
//       [this](core::Result<std::int64_t> frames) { ... });  // a failure says why in words
//
// Thread safety: importSound runs synchronously on the calling (background) thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"

namespace sondrift::kit {

class AudioImport {
  public:
    static constexpr int kBlockFrames = 8192;
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kChannels = 2;

    // sourceURL: a path, a "file://" URL or an "ipod-library" URL. job (may be null) receives
    // the percentage copied and may cancel. Answers the frames copied or what went wrong.
    static core::Result<std::int64_t> importSound(const std::string& sourceURL,
                                                  const std::filesystem::path& target,
                                                  core::JobContext* job = nullptr);

    // Why a source that the reader refused (with its status) cannot be read, in words a user
    // can act on: gone, empty, not allowed, or no sound in it.
    static core::Error unreadable(const std::string& sourceURL, std::int32_t status);
};

}  // namespace sondrift::kit

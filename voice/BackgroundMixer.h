#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/Result.h"
#include "platform/core/WorkingFiles.h"

namespace sondrift::voice {

// Lays a background sound of the bundle under a voice for the voice's length and writes the
// two at their own levels as AAC in an m4a file. A background shorter than the voice starts
// over. The work runs synchronously on the caller's (background) thread, which waits for the
// threads the encoding is spread over, and answers its real outcome: why, in words, when the
// voice is missing or empty, the background is missing, or anything in decoding, encoding or
// writing failed. The result is written under a staging name and
// moved into place when complete; a mixing that fails removes the earlier result, so the
// caller never plays a stale file.
//
// Thread safety: any thread; calls share nothing.
class BackgroundMixer {
  public:
    static std::filesystem::path defaultVoicePath() {
        return core::WorkingFiles::take();
    }
    static std::filesystem::path horrorVoicePath() {
        return core::WorkingFiles::path(core::WorkingFiles::kSoundWithEffectsWave);
    }
    static std::filesystem::path outputPath() {
        return core::WorkingFiles::path(core::WorkingFiles::kSoundWithEffectsMixed);
    }

    // The voice under the bundle's background `name` (of type "mp3").
    static core::Result<> combineRecordedVoiceWithSoundEffect(
        const std::string& name, const std::filesystem::path& voice = defaultVoicePath(),
        const std::filesystem::path& output = outputPath());
    // The filtered horror voice under the background "Horror".
    static core::Result<> horrorPostProcess(const std::filesystem::path& voice = horrorVoicePath(),
                                            const std::filesystem::path& output = outputPath());

    // The mixing itself, on files named by their paths. The mix is encoded as it is made, in
    // segments of at most `segmentFrames` frames (0 for SegmentedAacEncoder's own limit) on up
    // to kMaxThreads threads, so a voice of any length is mixed in the same memory.
    static core::Result<> mix(const std::filesystem::path& voice,
                              const std::filesystem::path& background,
                              const std::filesystem::path& output, std::int64_t segmentFrames = 0);

    // The output's format: stereo AAC at this rate.
    static constexpr int kSampleRate = 44100;
    static constexpr int kMaxThreads = 4;
};

}  // namespace sondrift::voice

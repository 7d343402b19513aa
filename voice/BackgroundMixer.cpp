#include "voice/BackgroundMixer.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/AudioImport.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/AudioSource.h"
#include "platform/media/SegmentedAacEncoder.h"

namespace sondrift::voice {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kBlockFrames = 4096;
constexpr int kChannels = 2;

// The threads the encoding may use: one a core, at most four.
int encoderThreads() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                      BackgroundMixer::kMaxThreads);
}

// AAC in an m4a file. The fast search for the quantizers: twice as fast as the encoder's
// default, and it keeps tones as close or closer, at the same bit rate.
media::AudioEncoder::Format outputFormat() {
    auto format = media::AudioEncoder::Format::m4aAac(BackgroundMixer::kSampleRate, kChannels);
    format.aacCoder = "fast";
    return format;
}

void removeStale(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A mixing that failed: no stale output stands for it, and the answer says why.
core::Result<> failed(const fs::path& output, core::Error why) {
    removeStale(output);
    return why;
}

constexpr const char* kUnwritable = "The mixed sound cannot be written";

// A source at the output rate whose frames always come as stereo, a mono file at its own level.
struct StereoSource {
    std::unique_ptr<media::AudioSource> decoder;

    bool open(const fs::path& path, std::string* error) {
        decoder = media::AudioSource::open(path, BackgroundMixer::kSampleRate, 0, error,
                                           media::AudioSource::Layout::StereoAtOwnLevel);
        return decoder != nullptr;
    }

    std::int64_t read(float* stereo, std::int64_t frames) {
        return decoder->readFloat(stereo, frames);
    }
};

// Fills `frames` frames from the background, starting it over at its end. False when it
// cannot be read or holds no frame at all.
bool readLooping(StereoSource& background, const fs::path& path, float* out, std::int64_t frames,
                 bool& sawFrames) {
    std::int64_t filled = 0;
    bool restarted = false;
    while (filled < frames) {
        const std::int64_t got = background.read(out + filled * kChannels, frames - filled);
        if (got < 0) return false;
        if (got > 0) {
            sawFrames = true;
            restarted = false;
            filled += got;
            continue;
        }
        // The end of the background: an empty one fails, any other starts over. Two ends in a
        // row without a frame between them mean the start cannot be reached again.
        if (!sawFrames || restarted) return false;
        restarted = true;
        if (!background.decoder->seek(0) && !background.open(path, nullptr)) return false;
    }
    return true;
}

}  // namespace

core::Result<> BackgroundMixer::combineRecordedVoiceWithSoundEffect(const std::string& name,
                                                                    const fs::path& voice,
                                                                    const fs::path& output) {
    // The names come from the preset table; a name that could leave the bundle is refused all
    // the same.
    if (!core::FileNameValidator::isValid(name, "mp3")) {
        core::logLine("No background sound named \"%s\".", name.c_str());
        return failed(output,
                      core::Error(core::ErrorKind::NotFound, "There is no such background sound"));
    }
    return mix(voice, core::AppHome::resource(name, "mp3"), output);
}

core::Result<> BackgroundMixer::horrorPostProcess(const fs::path& voice, const fs::path& output) {
    return mix(voice, core::AppHome::resource("Horror", "mp3"), output);
}

core::Result<> BackgroundMixer::mix(const fs::path& voice, const fs::path& background,
                                    const fs::path& output, std::int64_t segmentFrames) {
    std::string error;
    StereoSource voiceSource;
    if (!voiceSource.open(voice, &error)) {
        core::logLine("The voice cannot be read: %s", error.c_str());
        return failed(output, kit::AudioImport::unreadable(voice.string(), 0));
    }
    StereoSource backgroundSource;
    if (!backgroundSource.open(background, &error)) {
        core::logLine("The background cannot be read: %s", error.c_str());
        return failed(
            output, core::Error(core::ErrorKind::NotFound, "The background sound cannot be read"));
    }
    core::StagedFile staged(output);
    if (!staged.isValid()) {
        core::logLine("The mixed sound cannot be written: no staging file beside %s",
                      output.c_str());
        return failed(output, staged.error().within(kUnwritable));
    }

    // The mix is encoded in segments on several threads as it is made, the encoding being
    // nearly all of the work.
    auto created = media::SegmentedAacEncoder::create(
        staged.path(), outputFormat(), encoderThreads(), voiceSource.decoder->lengthFrames(),
        &error, segmentFrames);
    if (!created) {
        core::logLine("The mixed sound cannot be written: %s", error.c_str());
        return failed(output, created.reason().within(kUnwritable));
    }
    std::unique_ptr<media::SegmentedAacEncoder> encoder = std::move(created).value();

    std::vector<float> voiceBlock(kBlockFrames * kChannels);
    std::vector<float> backgroundBlock(kBlockFrames * kChannels);
    std::int64_t total = 0;
    bool sawBackground = false;
    std::optional<core::Error> failure;
    for (;;) {
        const std::int64_t got = voiceSource.read(voiceBlock.data(), kBlockFrames);
        if (got < 0) {
            core::logLine("Decoding %s failed.", voice.c_str());
            failure =
                core::Error(core::ErrorKind::Unreadable, "The voice cannot be read to its end");
            break;
        }
        if (got == 0) break;
        if (!readLooping(backgroundSource, background, backgroundBlock.data(), got,
                         sawBackground)) {
            core::logLine("The background %s cannot be read.", background.c_str());
            failure = core::Error("The background sound cannot be read");
            break;
        }
        // Both tracks at their own level; the sum is made in float and kept within full scale.
        const std::size_t samples = std::size_t(got) * kChannels;
        for (std::size_t i = 0; i < samples; ++i)
            voiceBlock[i] = std::clamp(voiceBlock[i] + backgroundBlock[i], -1.0f, 1.0f);
        total += got;
        if (auto written = encoder->writeFloat(voiceBlock.data(), got); !written) {
            core::logLine("Encoding %s failed: %s", output.c_str(), encoder->error().c_str());
            failure = written.reason().within(kUnwritable);
            break;
        }
    }
    if (!failure && total == 0) {
        core::logLine("The voice %s is empty.", voice.c_str());
        failure = core::Error(core::ErrorKind::NoSound, "The voice holds no sound");
    }
    if (!failure) {
        if (auto finished = encoder->finish(); !finished) {
            core::logLine("Encoding %s failed: %s", output.c_str(), encoder->error().c_str());
            failure = finished.reason().within(kUnwritable);
        }
    }
    // An encoder left unfinished lets go of its file before the staging name goes.
    encoder.reset();
    if (!failure && !staged.commit())
        failure = staged.error().within("The mixed sound cannot be stored");
    if (failure) return failed(output, *failure);
    return core::Result<>::success();
}

}  // namespace sondrift::voice

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/AppHome.h"
#include "platform/core/Result.h"
#include "platform/core/WorkingFiles.h"
#include "platform/dsp/AlignedFloatBuffer.h"
#include "platform/dsp/Echo.h"
#include "platform/dsp/Filter.h"
#include "platform/dsp/Reverb.h"

namespace sondrift::voice {

// The voice changer's offline effect engine: the work buffer, the four effect objects and the
// renders that run a take through them (echoes, room, phone, horror, backwards). It has no UI;
// the voice changer screen and the benchmark driver call the same operations.
//
// Every render reads its input, writes its output under a staging name and moves it into place
// only when it is complete; a render that fails removes the earlier output of the same name, so
// no stale file is taken for its result, and answers why in words. Each render starts its
// effect from silence.
//
// Thread safety: the engine is made on the main thread and then used by one background job at
// a time (the voice changer never lets two renders overlap); it takes no lock.
class EffectRenderer {
  public:
    // Renders `input` at another speed (time factor) and pitch (semitones) into a 16-bit WAVE
    // file `output`; answers why when it failed.
    using TimePitchRender = std::function<core::Result<>(const std::filesystem::path& input,
                                                         const std::filesystem::path& output,
                                                         float timeFactor, int pitch)>;

    // The work buffer holds this many interleaved stereo frames: one decoder chunk.
    static constexpr std::size_t kWorkBufferFrames = 1024;

    // The caches folder's working files.
    static std::filesystem::path cachePath(const std::string& name) {
        return core::AppHome::caches() / name;
    }
    static std::filesystem::path takePath() { return core::WorkingFiles::take(); }
    static std::filesystem::path resultPath() {
        return cachePath(core::WorkingFiles::kSoundWithEffectsWave);
    }
    static std::filesystem::path intermediatePath() {
        return cachePath(core::WorkingFiles::kSoundWithEffectsStep);
    }
    static std::filesystem::path mixedResultPath() {
        return cachePath(core::WorkingFiles::kSoundWithEffectsMixed);
    }

    explicit EffectRenderer(std::size_t workBufferFrames = kWorkBufferFrames);
    ~EffectRenderer();

    // Allocates the work buffer, then makes the effect objects. A buffer that cannot be had
    // is logged and answered with false; the renders then fail, the process goes on.
    bool startSuperpoweredEngine();
    // Makes `echo`, `moreEcho`, `mountainsEcho` and `room` with their settings.
    void createEffectsForUse();

    // The first pass of the phone and horror renders; by default a time-stretch renderer with
    // a reader and a writer of its own. The voice changer screen passes its own renderer.
    void setTimePitchRender(TimePitchRender render) { timePitch_ = std::move(render); }

    // The effect render: the input through one effect into a stereo 16-bit WAVE file at the
    // input's sample rate.
    core::Result<> createSoundFileFromEffect(dsp::Effect& effect,
                                             const std::filesystem::path& input = takePath(),
                                             const std::filesystem::path& output = resultPath());
    // The phone voice: one semitone down, then a resonant high-pass. `pitched` keeps the
    // pitch-shifted voice.
    core::Result<> createPhoneEffect(const std::filesystem::path& input = takePath(),
                                     const std::filesystem::path& output = resultPath(),
                                     const std::filesystem::path& pitched = intermediatePath());
    // The horror voice: seven semitones down, a resonant low-pass into `voice`, then the
    // horror background laid under it into the m4a `output`.
    core::Result<> createHorrorEffect(const std::filesystem::path& input = takePath(),
                                      const std::filesystem::path& output = mixedResultPath(),
                                      const std::filesystem::path& voice = resultPath(),
                                      const std::filesystem::path& pitched = intermediatePath());
    // The take from its last frame to its first, as a stereo 16-bit WAVE file.
    core::Result<> createReversedAudio(const std::filesystem::path& input = takePath(),
                                       const std::filesystem::path& output = resultPath());

    // The filter pass of the phone and horror renders on its own.
    core::Result<> renderThroughFilter(dsp::Filter::Type type, float frequency, float resonance,
                                       const std::filesystem::path& input,
                                       const std::filesystem::path& output);

    std::unique_ptr<dsp::Echo> echo;
    std::unique_ptr<dsp::Echo> moreEcho;
    std::unique_ptr<dsp::Echo> mountainsEcho;
    std::unique_ptr<dsp::Reverb> room;
    // Interleaved stereo floats, 16-byte aligned, kept while the engine lives.
    dsp::AlignedFloatBuffer offlineBuffer;

  private:
    core::Result<> renderEffect(dsp::Effect& effect, const std::filesystem::path& input,
                                const std::filesystem::path& output);

    std::size_t workBufferFrames_;
    TimePitchRender timePitch_;
};

}  // namespace sondrift::voice

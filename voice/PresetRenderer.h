#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "voice/EffectPresets.h"
#include "voice/EffectRenderer.h"
#include "voice/TimePitchRenderer.h"

namespace sondrift::kit {
class EAFRead;
class EAFWrite;
}  // namespace sondrift::kit

namespace sondrift::voice {

// Renders the take "record.wav" of the caches folder through one preset of the voice
// changer's grid: the time-stretch renderer (on the screen's reader and writer), the effect
// engine or the background mixing, as the preset says. No UI; the screen holds one and hands
// it to the background job of each render, which keeps it alive until the job is done.
//
// Thread safety: made on the main thread; then used by one job at a time (the screen never
// lets two renders, or a render and an import, overlap).
class PresetRenderer {
  public:
    // A renderer with a reader and a writer of its own.
    PresetRenderer();
    PresetRenderer(std::shared_ptr<kit::EAFRead> reader, std::shared_ptr<kit::EAFWrite> writer);
    ~PresetRenderer();
    PresetRenderer(const PresetRenderer&) = delete;
    PresetRenderer& operator=(const PresetRenderer&) = delete;

    // Starts the effect engine (its work buffer and effect objects); false when the work
    // buffer cannot be had (the effect renders then fail).
    bool startSuperpoweredEngine();

    // Renders the preset into its working file: done once the file is complete and in place,
    // else why not. `job` (may be null) hears how far the render is and may call it off: the
    // render then stops and answers cancelled, leaving no output.
    core::Result<> render(const EffectPreset& preset, core::JobContext* job = nullptr);

    // The working file a preset leaves in the caches folder.
    static std::filesystem::path outputPath(const EffectPreset& preset);

    // How far the render running now is, in percent; stays 0 for the presets that do not
    // report (their renders are short). Read from any thread.
    int progressPercent() const { return progress_.load(); }

    EffectRenderer& effects() { return effects_; }
    TimePitchRenderer& timePitch() { return timePitch_; }

  private:
    dsp::Effect* effectObject(EffectPreset::EffectObject object);
    core::Result<> renderPreset(const EffectPreset& preset);

    std::shared_ptr<kit::EAFRead> reader_;
    std::shared_ptr<kit::EAFWrite> writer_;
    TimePitchRenderer timePitch_;
    EffectRenderer effects_;
    std::atomic<int> progress_{0};
    // The job of the render running now (on its thread), null for none.
    core::JobContext* job_ = nullptr;
};

}  // namespace sondrift::voice

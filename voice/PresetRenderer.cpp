/*
 * Runs one preset through the path it names: the time-pitch renderer, the effect engine or the
 * background mixer. The constructor binds the time-pitch renderer's progress and cancel callbacks
 * to `job_`, so they reach a job only while render() has set it. The same time-pitch renderer also
 * serves the first pass of the engine's phone and horror renders. render() sets the job, runs
 * renderPreset, clears the job, and then turns a called-off render into a cancelled answer.
 */
#include "voice/PresetRenderer.h"

#include "kit/EAFRead.h"
#include "kit/EAFWrite.h"
#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "voice/BackgroundMixer.h"

namespace sondrift::voice {

// Members are built in declaration order, and reader_ and writer_ come before timePitch_, so both
// are already set when timePitch_ takes them by reference.
PresetRenderer::PresetRenderer(std::shared_ptr<kit::EAFRead> reader,
                               std::shared_ptr<kit::EAFWrite> writer)
    : reader_(std::move(reader)), writer_(std::move(writer)), timePitch_(*reader_, *writer_) {
    // The percent is stored even without a job, so progressPercent() still moves; outside render()
    // `job_` is null and only the store happens.
    timePitch_.setProgress([this](int percent) {
        progress_.store(percent);
        if (job_) job_->progress(percent);
    });
    // With no job set, the render can never be called off.
    timePitch_.setCancelled([this] { return job_ && job_->isCancelled(); });
    // The phone and horror voices begin with a pitch change through the same renderer, on the
    // same reader and writer, as the tempo and pitch presets.
    effects_.setTimePitchRender(
        [this](const std::filesystem::path& input, const std::filesystem::path& output, float time,
               int pitch) { return timePitch_.createWAVFileWithTime(time, pitch, input, output); });
}

// Delegates with a fresh reader and writer that only this renderer holds.
PresetRenderer::PresetRenderer()
    : PresetRenderer(std::make_shared<kit::EAFRead>(), std::make_shared<kit::EAFWrite>()) {}

PresetRenderer::~PresetRenderer() = default;

bool PresetRenderer::startSuperpoweredEngine() {
    return effects_.startSuperpoweredEngine();
}

std::filesystem::path PresetRenderer::outputPath(const EffectPreset& preset) {
    return core::AppHome::caches() / preset.outputFile;
}

// Null for None, and null for any object the engine has not made yet (startSuperpoweredEngine
// makes them); renderPreset turns null into an error.
dsp::Effect* PresetRenderer::effectObject(EffectPreset::EffectObject object) {
    switch (object) {
        case EffectPreset::EffectObject::Echo:
            return effects_.echo.get();
        case EffectPreset::EffectObject::MoreEcho:
            return effects_.moreEcho.get();
        case EffectPreset::EffectObject::MountainsEcho:
            return effects_.mountainsEcho.get();
        case EffectPreset::EffectObject::Room:
            return effects_.room.get();
        case EffectPreset::EffectObject::None:
            break;
    }
    return nullptr;
}

core::Result<> PresetRenderer::render(const EffectPreset& preset, core::JobContext* job) {
    // `job_` is cleared again right after, so callbacks that come later have nothing to report to.
    job_ = job;
    core::Result<> rendered = renderPreset(preset);
    job_ = nullptr;
    // Cancellation is checked after the render returns, so a render that completed just as it was
    // called off still answers cancelled.
    if (job && job->isCancelled()) {
        // Nobody waits for the result of a render called off: it does not stand as one.
        if (rendered) {
            // The error_code overload keeps a missing or busy file from throwing; the answer stays
            // cancelled whatever happens here.
            std::error_code ignored;
            std::filesystem::remove(outputPath(preset), ignored);
        }
        return core::Result<>::cancelled();
    }
    // Cancelled answers are not logged; only real failures are.
    if (!rendered && !rendered.isCancelled())
        core::logLine("The preset \"%s\" could not be rendered: %s", preset.name,
                      rendered.error().c_str());
    return rendered;
}

core::Result<> PresetRenderer::renderPreset(const EffectPreset& preset) {
    // Reset first so that a preset which never reports leaves 0 rather than the last render's
    // percent.
    progress_.store(0);
    switch (preset.render) {
        case EffectPreset::Render::Effect: {
            dsp::Effect* effect = effectObject(preset.effect);
            if (!effect) {
                core::logLine("The effect of \"%s\" is not available", preset.name);
                return core::Error("The effect is not available");
            }
            // Uses the engine's default paths: the take in, the result WAVE out.
            return effects_.createSoundFileFromEffect(*effect);
        }
        case EffectPreset::Render::TimePitch:
            return timePitch_.createWAVFileWithTime(preset.timeFactor, preset.pitch);
        case EffectPreset::Render::Phone:
            return effects_.createPhoneEffect();
        case EffectPreset::Render::Backwards:
            return effects_.createReversedAudio();
        case EffectPreset::Render::Background:
            return BackgroundMixer::combineRecordedVoiceWithSoundEffect(preset.background);
        case EffectPreset::Render::Horror:
            return effects_.createHorrorEffect();
    }
    // Reached only for a Render value outside the listed cases.
    return core::Error("The effect is not available");
}

}  // namespace sondrift::voice

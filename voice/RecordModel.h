#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"

namespace sondrift::voice {

class PresetRenderer;
struct EffectPreset;

// The voice changer's work, without its views: the take in the working file "record.wav", the
// import that replaces it, the renders of the presets and which result Save stores.
//
// One thing at a time: the screen is Idle, or records a take, imports a song, renders a
// preset or saves. canStart() is the one guard every action asks. A render is the model's own
// job: cancelRender() (the screen left or covered) stops it, and it then plays nowhere. A
// render that fails or is called off keeps the result the user heard last, in its file, and
// Save still stores that.
//
//   RecordModel model(renderer, caches);
//   model.onRenderFinished = [](int item, const core::Result<>& rendered) { ... };
//   if (model.render(4)) showIndicator();
//
// Main thread only; the import and the renders run on background queues through the model's
// JobOwner, so nothing it started answers once it is gone.
class RecordModel {
  public:
    enum class State { Idle, Recording, Importing, Rendering, Saving };
    enum class Action { Record, Import, Render, Play, Save };
    // The loading indicator covers the screen this long before a render starts, and is gone
    // this long before its result plays.
    static constexpr double kRenderDelaySeconds = 0.4;

    RecordModel(std::shared_ptr<PresetRenderer> renderer, std::filesystem::path caches);
    ~RecordModel();
    RecordModel(const RecordModel&) = delete;
    RecordModel& operator=(const RecordModel&) = delete;

    State state() const { return state_; }
    // A complete take (recorded or imported) is in "record.wav".
    bool hasTake() const { return hasTake_; }
    // Whether the action may start now.
    bool canStart(Action action) const;
    // The preset whose result the user heard last, for the take in place; none for the take.
    std::optional<int> lastResultItem() const { return lastResult_; }
    std::filesystem::path takePath() const;
    // The file Save stores now: the take, or the result of the last successful render.
    std::filesystem::path fileToSave() const;
    const std::shared_ptr<PresetRenderer>& renderer() const { return renderer_; }

    // The take: begun (it replaces "record.wav", so no earlier result is saved any more),
    // complete, or ended without a usable file.
    bool beginTake();
    void takeRecorded();
    void takeEnded();

    // Another voice changer shares the working files: while this one was covered, the take
    // in "record.wav" may have been replaced or removed. A replaced take is the take now, and
    // nothing rendered from the earlier one is saved any more; a removed one leaves no take.
    void takeMayHaveChanged();

    // The import: begun while its source is still being chosen, then run on "ImportQueue".
    // A complete copy is the new take; a failed one leaves the earlier take and result.
    bool beginImport();
    void import(const std::string& sourceURL);

    // Renders the preset's item after kRenderDelaySeconds; false when it may not start.
    bool render(int item);
    // Calls off the render under way, if any: it answers cancelled and plays nowhere.
    void cancelRender();

    // The save flow runs (the name alert, the conversion) or has ended.
    void setSaving(bool saving);

    // Told on the main loop. A failed result says why in words; a cancelled one is quiet.
    std::function<void(State)> onStateChanged;
    std::function<void(int percent)> onImportProgress;
    std::function<void(const core::Result<std::int64_t>& copied)> onImportFinished;
    std::function<void(int percent)> onRenderProgress;
    // The render's work has ended; its result follows kRenderDelaySeconds later.
    std::function<void()> onRenderWorkEnded;
    std::function<void(int item, const core::Result<>& rendered)> onRenderFinished;

  private:
    enum class RenderPhase { None, Waiting, Working, Showing };
    void setState(State state);
    void startRenderWork(int item);
    void finishRender(int item, core::Result<> rendered);
    // While a render may replace the last result's file, that file is kept under another name.
    struct KeptResult;
    void keepLastResult(const EffectPreset& preset);
    void restoreLastResult();

    std::shared_ptr<PresetRenderer> renderer_;
    std::filesystem::path caches_;
    State state_ = State::Idle;
    bool hasTake_ = false;
    // Which file "record.wav" was when this model's take was complete.
    struct FileStamp;
    std::shared_ptr<const FileStamp> takeStamp_;
    void stampTake();
    std::optional<int> lastResult_;
    RenderPhase renderPhase_ = RenderPhase::None;
    int renderItem_ = -1;
    // Called off while working: whatever the work answers, it is not shown.
    bool renderCancelled_ = false;
    std::shared_ptr<core::BackgroundJob> renderJob_;
    // The last result's file while a render may replace it.
    std::shared_ptr<KeptResult> kept_;
    core::JobOwner jobs_;
};

}  // namespace sondrift::voice

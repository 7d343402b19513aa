#include "voice/RecordModel.h"

#include <sys/stat.h>

#include <system_error>

#include "kit/AudioImport.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/WorkingFiles.h"
#include "voice/EffectPresets.h"
#include "voice/PresetRenderer.h"

namespace sondrift::voice {
namespace fs = std::filesystem;

RecordModel::RecordModel(std::shared_ptr<PresetRenderer> renderer, fs::path caches)
    : renderer_(std::move(renderer)), caches_(std::move(caches)) {}

// The last result's file under a second name while a render may replace it. The render's work
// holds it too: whoever lets go of it last, without restoring it, removes the second name.
struct RecordModel::KeptResult {
    fs::path kept;
    fs::path target;
    bool restored = false;
    ~KeptResult() {
        if (restored) return;
        std::error_code error;
        fs::remove(kept, error);
    }
    // The earlier file takes its place again.
    void restore() {
        std::error_code error;
        fs::rename(kept, target, error);
        if (error) core::logLine("The last result cannot be put back: %s", error.message().c_str());
        // Two names of one file are left as they are by a rename: the second goes here.
        restored = !fs::equivalent(kept, target, error);
    }
};

// One file as it stands: a file written anew, or another put in its place, differs.
struct RecordModel::FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static std::optional<FileStamp> of(const fs::path& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

RecordModel::~RecordModel() = default;

bool RecordModel::canStart(Action action) const {
    if (state_ != State::Idle) return false;
    switch (action) {
        case Action::Record:
        case Action::Import:
            return true;
        case Action::Render:
        case Action::Play:
        case Action::Save:
            return hasTake_;
    }
    return false;
}

fs::path RecordModel::takePath() const {
    return caches_ / core::WorkingFiles::kRecord;
}

fs::path RecordModel::fileToSave() const {
    const EffectPreset* preset = lastResult_ ? EffectPresets::preset(*lastResult_) : nullptr;
    return preset ? caches_ / preset->outputFile : takePath();
}

void RecordModel::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    if (onStateChanged) onStateChanged(state_);
}

// ---------------------------------------------------------------------------------------------
// The take and the import

bool RecordModel::beginTake() {
    if (!canStart(Action::Record)) return false;
    hasTake_ = false;
    lastResult_.reset();
    setState(State::Recording);
    return true;
}

void RecordModel::takeRecorded() {
    hasTake_ = true;
    lastResult_.reset();
    stampTake();
    if (state_ == State::Recording) setState(State::Idle);
}

void RecordModel::takeEnded() {
    hasTake_ = false;
    takeStamp_.reset();
    if (state_ == State::Recording) setState(State::Idle);
}

void RecordModel::stampTake() {
    auto stamp = FileStamp::of(takePath());
    takeStamp_ = stamp ? std::make_shared<const FileStamp>(*stamp) : nullptr;
}

void RecordModel::takeMayHaveChanged() {
    // Only a take at rest: what runs now (an import, a render) is this model's own.
    if (state_ != State::Idle || !hasTake_) return;
    const auto now = FileStamp::of(takePath());
    if (now && takeStamp_ && *now == *takeStamp_) return;
    core::logLine("The take was replaced while the voice changer was covered.");
    lastResult_.reset();
    hasTake_ = now.has_value();
    stampTake();
}

bool RecordModel::beginImport() {
    if (!canStart(Action::Import)) return false;
    setState(State::Importing);
    return true;
}

void RecordModel::import(const std::string& sourceURL) {
    if (state_ != State::Importing && !beginImport()) return;
    // The song is copied into a staging file; "record.wav" is replaced only by a complete
    // copy, so a failed import leaves the earlier take as it was.
    const fs::path target = takePath();
    jobs_.start<std::int64_t>(
        core::DispatchQueue::makeSerial("ImportQueue"),
        [sourceURL, target](core::JobContext& job) {
            return kit::AudioImport::importSound(sourceURL, target, &job);
        },
        [this](int percent) {
            if (onImportProgress) onImportProgress(percent);
        },
        [this](core::Result<std::int64_t> copied) {
            if (copied) {
                hasTake_ = true;
                lastResult_.reset();
                stampTake();
            }
            setState(State::Idle);
            if (onImportFinished) onImportFinished(copied);
        });
}

// ---------------------------------------------------------------------------------------------
// Renders

bool RecordModel::render(int item) {
    const EffectPreset* preset = EffectPresets::preset(item);
    if (!preset || !canStart(Action::Render)) return false;
    renderItem_ = item;
    renderPhase_ = RenderPhase::Waiting;
    keepLastResult(*preset);
    setState(State::Rendering);
    jobs_.after(kRenderDelaySeconds, [this, item] { startRenderWork(item); });
    return true;
}

void RecordModel::startRenderWork(int item) {
    renderPhase_ = RenderPhase::Working;
    auto renderer = renderer_;
    renderJob_ = jobs_.start<core::Done>(
        core::DispatchQueue::global(),
        // The work holds the kept file until it has ended, even when the model goes first.
        [renderer, item, kept = kept_](core::JobContext& job) {
            return renderer->render(*EffectPresets::preset(item), &job);
        },
        [this](int percent) {
            if (onRenderProgress) onRenderProgress(percent);
        },
        [this, item](core::Result<> rendered) {
            renderJob_.reset();
            if (rendered.isCancelled() || renderCancelled_) {
                finishRender(item, core::Result<>::cancelled());
                return;
            }
            renderPhase_ = RenderPhase::Showing;
            if (onRenderWorkEnded) onRenderWorkEnded();
            jobs_.after(kRenderDelaySeconds,
                        [this, item, rendered] { finishRender(item, rendered); });
        });
}

void RecordModel::cancelRender() {
    switch (renderPhase_) {
        case RenderPhase::None:
            return;
        case RenderPhase::Working:
            // The renderer is busy until its job answers; the answer ends the render.
            renderCancelled_ = true;
            if (renderJob_) renderJob_->cancel();
            return;
        case RenderPhase::Waiting:
        case RenderPhase::Showing:
            // Only the render's delayed steps are pending (nothing else runs while it does).
            jobs_.cancelAll();
            finishRender(renderItem_, core::Result<>::cancelled());
            return;
    }
}

void RecordModel::finishRender(int item, core::Result<> rendered) {
    renderPhase_ = RenderPhase::None;
    renderCancelled_ = false;
    renderItem_ = -1;
    if (rendered) {
        kept_.reset();
        lastResult_ = item;
    } else {
        restoreLastResult();
    }
    setState(State::Idle);
    if (onRenderFinished) onRenderFinished(item, rendered);
}

void RecordModel::keepLastResult(const EffectPreset& preset) {
    kept_.reset();
    if (!lastResult_) return;
    const fs::path output = fileToSave();
    if (!preset.mayReplace(output.filename().string())) return;
    auto kept = std::make_shared<KeptResult>();
    kept->kept = caches_ / (output.stem().string() + ".kept" + output.extension().string());
    kept->target = output;
    std::error_code error;
    fs::remove(kept->kept, error);
    // The renderers replace their output by renaming a complete file over it: a second name
    // keeps the earlier file's contents whatever the render does.
    fs::create_hard_link(output, kept->kept, error);
    if (error) {
        error.clear();
        fs::copy_file(output, kept->kept, error);
    }
    if (error) {
        core::logLine("The last result cannot be kept: %s", error.message().c_str());
        return;
    }
    kept_ = std::move(kept);
}

void RecordModel::restoreLastResult() {
    if (kept_) kept_->restore();
    kept_.reset();
}

// ---------------------------------------------------------------------------------------------
// Saving

void RecordModel::setSaving(bool saving) {
    if (saving && state_ == State::Idle) setState(State::Saving);
    if (!saving && state_ == State::Saving) setState(State::Idle);
}

}  // namespace sondrift::voice

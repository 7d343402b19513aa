/*
 * The voice changer screen builds its views and passes their taps to a RecordModel and a
 * RecordPlayback. The model owns the take, the import, the renders and the saving state; the
 * playback plays the take or a rendered result. Model callbacks, bound in bindModel(), drive the
 * wave view, the spinner and updateControls(), which enables the controls from the model's state.
 * Each visit bounds the work. viewWillAppear lets the model recheck the shared take file.
 * viewWillDisappear halts playback, ends a pending or running take and calls off a render. A take
 * starts only when the take view's animation completes; takeStartPending_ carries it until then,
 * so leaving the screen or a failure in between stops it from starting.
 */
#include "voice/RecordViewController.h"

#include "app/FailureAlert.h"
#include "kit/SaveToDocuments.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::voice {
namespace fs = std::filesystem;
using core::localizedString;
using State = RecordModel::State;

// If the model's render delay and the indicator's delay differ, the build fails.
static_assert(RecordModel::kRenderDelaySeconds == ui::LoadingIndicator::kDelaySeconds,
              "a render waits for the loading indicator");

RecordViewController::RecordViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

RecordViewController::~RecordViewController() {
    // viewDidLoad set the collection view's data source and delegate to this screen, so they are
    // cleared before the screen is destroyed.
    if (views_.effectsCollectionView) {
        views_.effectsCollectionView->setDataSource(nullptr);
        views_.effectsCollectionView->setDelegate(nullptr);
    }
    // The player, the model's jobs and the save flow go with the screen, and a save's
    // overlay with it.
}

fs::path RecordViewController::fullPathAtCache(const std::string& name) {
    return core::AppHome::caches() / name;
}

std::weak_ptr<RecordViewController> RecordViewController::weakSelf() {
    // shared_from_this needs the screen to already be held by a shared_ptr.
    return std::static_pointer_cast<RecordViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Set-up

void RecordViewController::loadView() {
    setView(RecordLayout::build(context_->window().bounds(), views_));
    views_.btnRecord->onTap = [this] { onTapRecord(); };
    views_.btnStopRecord->onTap = [this] { onCancelRecord(); };
    views_.btnStopPlay->onTap = [this] { onStopPlay(); };
}

void RecordViewController::viewDidLoad() {
    // The strong pointer registers the screen as a weak delegate. Callbacks that may arrive after
    // the screen is gone capture only the weak pointer.
    auto self = std::static_pointer_cast<RecordViewController>(shared_from_this());
    std::weak_ptr<RecordViewController> weak = self;
    navigationItem().setTitle(localizedString("VoiceChanger"));
    importButton_ = ui::BarButtonItem::withTitle(localizedString("Import"),
                                                 ui::BarButtonItem::Style::Plain, [weak] {
                                                     if (auto screen = weak.lock())
                                                         screen->import();
                                                 });
    navigationItem().setRightBarButtonItem(importButton_);
    // Maps each preset's index path to its name. cellForItem reads this map to choose the cell
    // image.
    for (const EffectPreset& preset : EffectPresets::table())
        iconsDict_[ui::IndexPath::forItem(preset.item)] = preset.name;
    context_->analytics().screen(kScreenName);

    // Playback must exist before createVoiceButtons() runs, because that method sets its loop. The
    // player reports its end to this screen, which passes the report on in
    // audioPlayerDidFinishPlaying.
    playback_ = std::make_unique<RecordPlayback>(std::weak_ptr<media::AudioPlayerDelegate>(self));
    playback_->onProgress = [this](float progress) {
        views_.circleProgressView->setProgress(progress);
    };
    // The player area and the record area always show alternately.
    playback_->onPlayerShown = [this](bool shown) {
        views_.playerContainer->setHidden(!shown);
        views_.recordContainer->setHidden(shown);
    };
    // When a single playthrough ends, the button goes back to Play, so the next tap in
    // playOriginal() starts the take again.
    playback_->onEnded = [this] { views_.btnVoice2->setTitle(localizedString("Play")); };
    RecordLayout::addTakeViews(views_);
    views_.recordView->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(self));
    createVoiceButtons();
    RecordLayout::addProgressViews(views_);
    views_.effectsCollectionView->setDataSource(this);
    views_.effectsCollectionView->setDelegate(this);

    // The effect engine with its reader and writer, the work, and the save flow.
    auto renderer = std::make_shared<PresetRenderer>();
    renderer->startSuperpoweredEngine();
    // Until this line runs, updateControls() returns early because model_ is still null.
    model_ = std::make_unique<RecordModel>(std::move(renderer), core::AppHome::caches());
    bindModel();
    saveFlow_ = kit::SaveToDocuments::make(context_, "VoiceSaveFailed");
    // Each change in saving state is passed to the model, so canStart() refuses other actions
    // while the name alert or the conversion runs.
    saveFlow_->onSavingChanged = [weak](bool saving) {
        if (auto screen = weak.lock()) screen->model_->setSaving(saving);
    };
    saveFlow_->onSaved = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        // After a successful save, the whole navigation stack returns to its root.
        if (auto* navigation = screen->navigationController())
            navigation->popToRootViewController(true);
    };
    updateControls();
}

void RecordViewController::bindModel() {
    model_->onStateChanged = [this](State) { updateControls(); };
    model_->onImportProgress = [this](int percent) { importProgress(percent); };
    model_->onImportFinished = [this](const core::Result<std::int64_t>& copied) {
        importFinished(copied);
    };
    model_->onRenderProgress = [this](int percent) { showRenderProgress(percent); };
    // The spinner goes as soon as the work ends; the result arrives kRenderDelaySeconds later
    // through onRenderFinished.
    model_->onRenderWorkEnded = [this] { views_.spinner->hide(); };
    model_->onRenderFinished = [this](int item, const core::Result<>& rendered) {
        renderFinished(item, rendered);
    };
}

void RecordViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Back from a covering screen: the take may be another voice changer's now.
    if (model_) model_->takeMayHaveChanged();
    updateControls();
}

void RecordViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                            ui::WalkthroughPages::voiceChanger());
}

void RecordViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // halt() is used rather than stop(), so the views are left as they are.
    playback_->halt();
    // A take does not outlive the screen's visit: it ends here and its file is completed.
    if (takeStartPending_) {
        takeStartPending_ = false;
        model_->takeEnded();
        views_.btnStopRecord->setHidden(true);
    }
    // A take that is recording or paused is committed here, so its file is complete.
    if (views_.recordView && (views_.recordView->isRecording() || views_.recordView->isPaused()))
        views_.recordView->commitRecording();
    // Nor does a render: it is called off, and its result plays nowhere. The next screen
    // gets its bar back at once.
    if (isRendering()) {
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, false);
    }
    model_->cancelRender();
    updateControls();
}

bool RecordViewController::shouldAutorotate() const {
    // Rotation is allowed only from a landscape orientation, which lets the screen turn back to
    // one of the portrait orientations below.
    return ui::isLandscape(interfaceOrientation());
}

unsigned RecordViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ---------------------------------------------------------------------------------------------
// Voice buttons and the effects collection

void RecordViewController::createVoiceButtons() {
    // Each new set of voice buttons starts with looping off. The first button toggles the loop,
    // the second plays or stops the take, and the third saves.
    playback_->setLoop(false);
    RecordLayout::addVoiceButtons(views_);
    views_.btnVoice1->onTap = [this] { setLoop(); };
    views_.btnVoice2->onTap = [this] { playOriginal(); };
    views_.btnVoice3->onTap = [this] { saveButtonTapped(); };
}

ui::Rect RecordViewController::calcBtnFrame(const ui::Button& button) const {
    return RecordLayout::voiceButtonFrame(views_, button);
}

void RecordViewController::showEffectsCollectionView() {
    RecordLayout::springGridIn(views_, kLayoutAnimationSeconds);
}

void RecordViewController::hideEffectsCollectionView() {
    RecordLayout::springGridOut(views_, kLayoutAnimationSeconds, weakSelf());
}

void RecordViewController::moreButtonTapped() {
    // The scene has no separate control for the grid: it comes with every take.
    showEffectsCollectionView();
}

int RecordViewController::numberOfSections(ui::CollectionView&) {
    return 1;
}

int RecordViewController::numberOfItems(ui::CollectionView&, int section) {
    // Section 0 has one item per preset; any other section is empty.
    return section == 0 ? static_cast<int>(EffectPresets::kCount) : 0;
}

ui::CollectionViewCell* RecordViewController::cellForItem(ui::CollectionView& collectionView,
                                                          const ui::IndexPath& indexPath) {
    auto* cell = collectionView.dequeueReusableCell(kCellIdentifier, indexPath);
    if (!cell) return nullptr;
    auto name = iconsDict_.find(indexPath);
    // An item with no name in iconsDict_ gets an empty image name.
    RecordLayout::setEffectCellImage(*cell, name != iconsDict_.end() ? name->second : "");
    return cell;
}

// ---------------------------------------------------------------------------------------------
// The take

void RecordViewController::onTapRecord() {
    // takeStartPending_ blocks a second tap while the animation runs; beginTake() refuses whenever
    // the model may not start a take.
    if (takeStartPending_ || !model_->beginTake()) return;
    // The new take replaces "record.wav": nothing rendered from the old one is saved now.
    takeStartPending_ = true;
    views_.btnStopRecord->setHidden(false);
    hideEffectsCollectionView();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    // Recording begins only when the animation completes, and only if the take is still pending
    // and the screen still exists.
    RecordLayout::animateTakeView(views_, kLayoutAnimationSeconds, true, [weak](bool) {
        auto self = weak.lock();
        if (!self || !self->takeStartPending_) return;
        self->takeStartPending_ = false;
        self->views_.recordView->startForFilePath(self->model_->takePath().string());
    });
}

void RecordViewController::onCancelRecord() {
    // The ring and the effects grid come back. importFinished also calls this to restore the
    // controls.
    views_.circleProgressView->setHidden(false);
    views_.btnStopRecord->setHidden(true);
    showEffectsCollectionView();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    RecordLayout::animateTakeView(views_, kLayoutAnimationSeconds, false, [weak](bool) {
        // The take ends half a second after the stop; its file is complete once the take
        // view has reported it.
        if (auto self = weak.lock()) self->views_.recordView->commitRecording();
    });
}

void RecordViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    core::logLine("recording is done");
    // The take counts as complete only once the take view reports it, which is what enables the
    // grid and the play and save buttons.
    model_->takeRecorded();
    updateControls();
}

void RecordViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                                const std::string& reason) {
    // Clearing the pending flag keeps an animation still under way from starting a recording.
    takeStartPending_ = false;
    model_->takeEnded();
    views_.btnStopRecord->setHidden(true);
    updateControls();
    app::FailureAlert::show("VoiceRecordFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// The import

void RecordViewController::import() {
    // The same check runs again in actionSheet, because the state can change while the sheet is
    // open.
    if (!model_->canStart(RecordModel::Action::Import)) return;
    std::weak_ptr<RecordViewController> weak = weakSelf();
    kit::SourceSongChoice::showSheet(kit::SourceSongChoice::importSelectTexts(),
                                     [weak](ui::AlertController& sheet, int index) {
                                         if (auto self = weak.lock())
                                             self->actionSheet(sheet, index);
                                     });
}

void RecordViewController::actionSheet(ui::AlertController&, int clickedButtonAtIndex) {
    if (!model_->canStart(RecordModel::Action::Import)) return;
    // Index 0 opens the music picker and index 1 the saved-file list; any other index does
    // nothing.
    if (clickedButtonAtIndex == 0)
        kit::SourceSongChoice::presentMusicPicker(*this, *this);
    else if (clickedButtonAtIndex == 1)
        kit::SourceSongChoice::pushSavedFilePicker(*this, this, false);
}

void RecordViewController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    picker.dismiss(true);
}

void RecordViewController::mediaPicker(ui::MusicPickerController& picker,
                                       const std::vector<media::MediaItem>& didPickMediaItems) {
    // An empty pick, or a model that refuses the import, closes the picker and changes nothing.
    if (didPickMediaItems.empty() || !model_->beginImport()) {
        picker.dismiss(true);
        return;
    }
    // The source is copied out before the picker closes. The import itself starts only after
    // dismissal, and only if the screen is still alive; until then the model already counts as
    // Importing.
    const std::string source = didPickMediaItems.front().assetURL();
    prepareImport();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    picker.dismiss(true, [weak, source] {
        if (auto self = weak.lock()) self->model_->import(source);
    });
}

void RecordViewController::didSelectFile(const kit::File& file) {
    if (!model_->beginImport()) return;
    prepareImport();
    // A saved file has no picker to dismiss, so its import starts at once.
    model_->import(file.filepath().string());
}

void RecordViewController::hideButtons() {
    hideEffectsCollectionView();
    ui::View::animate(kLayoutAnimationSeconds, [this] { RecordLayout::layoutCollapsed(views_); });
}

void RecordViewController::prepareImport() {
    // What plays now comes from the file being replaced.
    if (audioPlayer()) {
        onStopPlay();
        views_.btnVoice2->setTitle(localizedString("Play"));
    }
    updateControls();
    hideButtons();
    RecordLayout::showImportProgress(views_);
}

void RecordViewController::importProgress(int percent) {
    // Each report sets the percentage and restarts the wave animation.
    views_.waveView->setPercent(percent);
    views_.waveView->startWave();
    if (onImportProgress) onImportProgress(percent);
}

void RecordViewController::importFinished(const core::Result<std::int64_t>& copied) {
    views_.waveView->stopWave();
    views_.waveView->setHidden(true);
    updateControls();
    // A new take, or the earlier one still there: either way its controls come back.
    if (model_->hasTake()) onCancelRecord();
    // The alert appears only on failure and only after the views are restored; a successful copy
    // is quiet.
    if (!copied) app::FailureAlert::show("VoiceImportFailed", copied.reason());
}

// ---------------------------------------------------------------------------------------------
// Rendering a preset

void RecordViewController::didSelectItem(ui::CollectionView&, const ui::IndexPath& indexPath) {
    // Taps outside section 0, on items with no preset, or when the model forbids a render are
    // ignored.
    if (indexPath.section != 0 || !EffectPresets::preset(indexPath.item()) ||
        !model_->canStart(RecordModel::Action::Render))
        return;
    // Playback stops before a render can replace a result file.
    onStopPlay();
    // The indicator covers the screen at once; the render starts 0.4 s later on a global queue,
    // and its playback 0.4 s after the indicator has gone.
    if (!model_->render(indexPath.item())) return;
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
    views_.spinner->show();
}

void RecordViewController::showRenderProgress(int percent) {
    std::string title = localizedString("Processing");
    // A percentage shows only strictly between 0 and 100: 37 gives "Processing 37%", while 0 and
    // 100 give plain "Processing". The title is set only when it changes.
    if (percent > 0 && percent < 100) title += " " + std::to_string(percent) + "%";
    if (views_.spinner->title() != title) views_.spinner->setTitle(title);
    if (onRenderProgress) onRenderProgress(percent);
}

void RecordViewController::renderFinished(int item, const core::Result<>& rendered) {
    views_.spinner->hide();
    // The title is reset so the next render starts without the old percentage.
    views_.spinner->setTitle(localizedString("Processing"));
    if (auto* navigation = isVisible() ? navigationController() : nullptr)
        navigation->setNavigationBarHidden(false, true);
    updateControls();
    // A render called off (the screen was left) is not shown; a result plays only here.
    if (rendered.isCancelled()) return;
    if (!rendered) {
        // What failed (the preset) and why; the last result is still what Save stores.
        app::FailureAlert::show("VoiceEffectFailed",
                                rendered.reason().within(EffectPresets::name(item)));
        return;
    }
    // A successful result plays only while the screen is visible.
    if (!isVisible()) return;
    playAudio(EffectPresets::preset(item)->outputFile);
    // The first successful render of this item sets the counter to 1, so this branch runs once per
    // stored defaults. The rating prompt then appears only if the user has neither rated this
    // version nor declined.
    if (item == EffectPresets::kMinionItem) {
        auto& defaults = context_->defaults();
        if (defaults.integerForKey(kMinionCounterKey) == 0) {
            defaults.setInteger(kMinionCounterKey, 1);
            defaults.synchronize();
            auto& prompt = context_->ratingPrompt();
            if (!prompt.userHasRatedCurrentVersion() && !prompt.userHasDeclinedToRate())
                prompt.promptNow();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Playback

void RecordViewController::playAudio(const std::string& fileName) {
    // File names are resolved inside the caches directory.
    playback_->play(fullPathAtCache(fileName));
}

void RecordViewController::onTimer() {
    playback_->tick();
}

void RecordViewController::audioPlayerDidFinishPlaying(media::AudioPlayer& player,
                                                       bool successfully) {
    // Reports from a player that has since been replaced are ignored in finished().
    playback_->finished(player, successfully);
}

void RecordViewController::onStopPlay() {
    playback_->stop();
}

void RecordViewController::playOriginal() {
    // The button's title stands for its state. When it reads the localized "Play", the take starts
    // and the title becomes "Stop". Any other title, including none, stops playback and restores
    // "Play".
    if (views_.btnVoice2->titleForState(ui::Button::State::Normal).value_or("") ==
        localizedString("Play")) {
        playAudio(kRecordFile);
        views_.btnVoice2->setTitle(localizedString("Stop"));
    } else {
        onStopPlay();
        views_.btnVoice2->setTitle(localizedString("Play"));
    }
}

void RecordViewController::setLoop() {
    playback_->setLoop(!playback_->loop());
    // White marks looping on and dark gray marks it off.
    views_.btnVoice1->setTitleColor(playback_->loop() ? ui::Color::whiteColor()
                                                      : ui::Color::darkGray());
}

void RecordViewController::onChangeVoice() {
    playAudio(kRecordFile);
}

// ---------------------------------------------------------------------------------------------
// Saving

std::optional<ui::IndexPath> RecordViewController::lastPlayedEffectIndexPath() const {
    // There is no index path when no model exists yet or when the last thing heard was the take
    // itself.
    if (!model_ || !model_->lastResultItem()) return std::nullopt;
    return ui::IndexPath::forItem(*model_->lastResultItem());
}

fs::path RecordViewController::fileToSave() const {
    return model_->fileToSave();
}

void RecordViewController::saveButtonTapped() {
    if (!model_->canStart(RecordModel::Action::Save)) return;
    // Here the model decides between the take and the last rendered result.
    moveFileToSavedFiles(fileToSave());
}

void RecordViewController::moveFileToSavedFiles(const fs::path& path) {
    // This remembers the path handed to the save flow.
    effectsFilePath_ = path;
    saveFlow_->moveFileToSavedFiles(path);
}

void RecordViewController::alertView(ui::AlertController& alert, int clickedButtonAtIndex) {
    saveFlow_->alertView(alert, clickedButtonAtIndex);
}

bool RecordViewController::isSaving() const {
    // Before viewDidLoad creates the save flow, nothing is being saved.
    return saveFlow_ && saveFlow_->isSaving();
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

void RecordViewController::updateControls() {
    // Callers can reach this before the view loads or before the model exists; it then does
    // nothing.
    if (!isViewLoaded() || !views_.btnVoice1 || !model_) return;
    // Any state other than Idle disables recording and importing.
    const bool busy = model_->state() != State::Idle;
    views_.btnRecord->setEnabled(!busy);
    if (importButton_) importButton_->setEnabled(!busy);
    // The grid and the play and save buttons follow whether the model would let Play start now.
    const bool takeUsable = model_->canStart(RecordModel::Action::Play);
    views_.effectsCollectionView->setUserInteractionEnabled(takeUsable);
    views_.btnVoice2->setEnabled(takeUsable);
    views_.btnVoice3->setEnabled(takeUsable);
}

}  // namespace sondrift::voice

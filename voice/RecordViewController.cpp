#include "voice/RecordViewController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "app/FailureAlert.h"
#include "kit/AudioImport.h"
#include "kit/SaveToDocuments.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::voice {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
const ui::Color kVoiceButtonColor = ui::Color::rgb255(48, 189, 251);
const ui::Rect kRecordContainerFrame(137.5, 190, 100, 100);
constexpr double kCollectionHeight = 300;
constexpr double kCollectionShownConstant = 20;
constexpr double kCollapsedButtonSize = 32;
constexpr int kCellImageTag = 2;

std::unique_ptr<ui::CollectionViewCell> makeEffectCell(const std::string& identifier) {
    auto cell = std::make_unique<ui::CollectionViewCell>(identifier);
    auto* image = cell->contentView()->add<ui::ImageView>(cell->contentView()->bounds());
    image->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    image->setTag(kCellImageTag);
    return cell;
}

}  // namespace

RecordViewController::RecordViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

RecordViewController::~RecordViewController() {
    if (effectsCollectionView_) {
        effectsCollectionView_->setDataSource(nullptr);
        effectsCollectionView_->setDelegate(nullptr);
    }
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_->setDelegate({});
    }
    timer_.reset();
    // The save flow goes with the screen, and a save's overlay with it.
}

fs::path RecordViewController::fullPathAtCache(const std::string& name) {
    return core::AppHome::caches() / name;
}

std::weak_ptr<RecordViewController> RecordViewController::weakSelf() {
    return std::static_pointer_cast<RecordViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Set-up

void RecordViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);

    // The effects grid lies at the back; its bottom edge follows the constant. Out of view it
    // waits behind the record area. Nothing opaque covers it there on this screen, so it lies
    // in a clipping band that begins below the record area and the import progress: springing
    // in and out it comes from behind the record area and never shows over it.
    auto band = std::make_unique<ui::View>(root->bounds());
    band->setBackgroundColor(ui::Color::clear());
    band->setClipsToBounds(true);
    effectsBand_ = root->addSubview(std::move(band));
    auto collection =
        std::make_unique<ui::CollectionView>(ui::Rect(0, 0, ui::Window::kWidth, kCollectionHeight));
    collection->setBackgroundColor(ui::Color::clear());
    collection->setItemSize({80, 80});
    collection->setMinimumLineSpacing(10);
    collection->setMinimumInteritemSpacing(10);
    collection->setSectionInset({10, 12.5, 10, 12.5});
    effectsCollectionView_ = effectsBand_->addSubview(std::move(collection));

    auto container = std::make_unique<ui::View>(kRecordContainerFrame);
    container->setBackgroundColor(ui::Color::clear());
    recordContainer_ = root->addSubview(std::move(container));
    btnRecord_ = recordContainer_->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    btnRecord_->onTap = [this] { onTapRecord(); };
    // The stop control of a running take lies over the record button.
    btnStopRecord_ = recordContainer_->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    btnStopRecord_->setBackgroundImage(ui::Image::named("mic_stop"));
    btnStopRecord_->setHidden(true);
    btnStopRecord_->onTap = [this] { onCancelRecord(); };

    auto player = std::make_unique<ui::View>(kRecordContainerFrame);
    player->setBackgroundColor(ui::Color::clear());
    player->setHidden(true);
    playerContainer_ = root->addSubview(std::move(player));
    btnStopPlay_ = playerContainer_->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    btnStopPlay_->setBackgroundImage(ui::Image::named("btn_stop"));
    btnStopPlay_->onTap = [this] { onStopPlay(); };

    setView(std::move(root));
}

void RecordViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<RecordViewController>(shared_from_this());
    ui::View* root = view();
    navigationItem().setTitle(localizedString("VoiceChanger"));

    // 1. The import bar button.
    std::weak_ptr<RecordViewController> weak = self;
    importButton_ = ui::BarButtonItem::withTitle(localizedString("Import"),
                                                 ui::BarButtonItem::Style::Plain, [weak] {
                                                     if (auto screen = weak.lock())
                                                         screen->import();
                                                 });
    navigationItem().setRightBarButtonItem(importButton_);

    // 2. The record button's pictures.
    btnRecord_->setBackgroundImage(ui::Image::named("mic_1.png"), ui::Button::State::Normal);
    btnRecord_->setBackgroundImage(ui::Image::named("mic_2.png"), ui::Button::State::Highlighted);

    // 3. The effect names.
    for (const EffectPreset& preset : EffectPresets::table())
        iconsDict_[ui::IndexPath::forItem(preset.item)] = preset.name;

    // 4. The screen name.
    context_->analytics().screen(kScreenName);

    // 5. The take view, along the bottom edge.
    auto take = std::make_unique<kit::FXRecordArcView>(ui::Rect(
        0, root->frame().height() - kTakeViewHeight, root->frame().width(), kTakeViewHeight));
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    take->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(self));
    recordView_ = root->insertSubviewBelow(std::move(take), recordContainer_);

    // 6. The progress ring, hidden until a take is ready.
    auto ring = std::make_unique<CircleProgressView>(ui::Rect(0, 0, 1, 1), 0);
    ring->setBackgroundColor(ui::Color::clear());
    ring->setHidden(true);
    circleProgressView_ = root->insertSubviewBelow(std::move(ring), recordContainer_);

    // 7. The voice buttons.
    createVoiceButtons();

    // 8. The effects grid, out of view.
    effectsCollectionView_->registerCell(kCellIdentifier, makeEffectCell);
    effectsCollectionView_->setDataSource(this);
    effectsCollectionView_->setDelegate(this);
    root->sendSubviewToBack(effectsBand_);
    setCollectionBottomConstant(hiddenCollectionConstant());
    effectsCollectionView_->setHidden(true);

    // 9 and 10. The effect engine with its reader and writer, and the save flow.
    renderer_ = std::make_shared<PresetRenderer>();
    renderer_->startSuperpoweredEngine();
    saveFlow_ = kit::SaveToDocuments::make(context_, "VoiceSaveFailed");
    saveFlow_->onSavingChanged = [weak](bool) {
        if (auto screen = weak.lock()) screen->updateControls();
    };
    saveFlow_->onSaved = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto* navigation = screen->navigationController())
            navigation->popToRootViewController(true);
    };

    // 11. The import progress: 1.5 times the record area, on its centre.
    const ui::Rect area = recordContainer_->frame();
    auto wave = std::make_unique<ui::WaveProgressView>(
        ui::Rect(0, 0, area.width() * 1.5, area.height() * 1.5));
    wave->setCenter(area.center());
    wave->setHidden(true);
    waveView_ = root->addSubview(std::move(wave));
    setCollectionBottomConstant(collectionBottomConstant_);

    // 12. The loading indicator of the renders.
    auto spinner = std::make_unique<ui::LoadingIndicator>(root->bounds());
    spinner->setBlurred(true);
    spinner->setTitle(localizedString("Processing"));
    spinner->setTitleFont(ui::Font::system(26));
    spinner_ = root->addSubview(std::move(spinner));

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
    stopPlayback();
    // A take does not outlive the screen's visit: it ends here and its file is completed.
    if (takeStartPending_) {
        takeStartPending_ = false;
        takeRunning_ = false;
        btnStopRecord_->setHidden(true);
    }
    if (recordView_ && (recordView_->isRecording() || recordView_->isPaused()))
        recordView_->commitRecording();
    // A render that is still running must not leave the next screen without its bar.
    if (rendering_) {
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, false);
    }
    updateControls();
}

bool RecordViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned RecordViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ---------------------------------------------------------------------------------------------
// Voice buttons and the two layouts

void RecordViewController::createVoiceButtons() {
    loop_ = false;
    struct VoiceButton {
        const char* titleKey;
        int tag;
        ui::Button** field;
        void (RecordViewController::*action)();
    };
    const VoiceButton buttons[] = {
        {"Loop", 1, &btnVoice1_, &RecordViewController::setLoop},
        {"Play", 2, &btnVoice2_, &RecordViewController::playOriginal},
        {"Save", 3, &btnVoice3_, &RecordViewController::saveButtonTapped},
    };
    const ui::Point centre = recordContainer_->frame().center();
    for (const VoiceButton& entry : buttons) {
        auto button = std::make_unique<ui::Button>(ui::Rect(centre.x - kVoiceButtonSize / 2,
                                                            centre.y - kVoiceButtonSize / 2,
                                                            kVoiceButtonSize, kVoiceButtonSize));
        button->setTitle(localizedString(entry.titleKey));
        button->setTag(entry.tag);
        button->setBackgroundColor(kVoiceButtonColor);
        button->setCornerRadius(kVoiceButtonSize / 2);
        button->setBorderWidth(1);
        button->setBorderColor(kVoiceButtonColor);
        button->setTitleFont(ui::Font::system(14));
        auto action = entry.action;
        button->onTap = [this, action] { (this->*action)(); };
        *entry.field = view()->insertSubviewBelow(std::move(button), recordContainer_);
    }
    btnVoice1_->setTitleColor(ui::Color::darkGray());
}

ui::Rect RecordViewController::calcBtnFrame(const ui::Button& button) const {
    const double angle = (button.tag() * 45.0 + 180.0) * std::numbers::pi / 180.0;
    const ui::Point centre = recordContainer_->frame().center();
    const ui::Size size = button.frame().size;
    const double x = centre.x + kVoiceButtonDistance * std::cos(angle);
    const double y = centre.y + kVoiceButtonDistance * std::sin(angle);
    return ui::Rect(x - size.width / 2, y - size.height / 2, size.width, size.height);
}

void RecordViewController::layoutCollapsed() {
    const ui::Rect area = recordContainer_->frame();
    circleProgressView_->setFrame(ui::Rect(area.midX(), area.midY(), 1, 1));
    const ui::Point origin{area.x() + (area.width() - kCollapsedButtonSize) / 2,
                           area.y() + (area.height() - kCollapsedButtonSize) / 2};
    for (ui::Button* button : {btnVoice1_, btnVoice2_, btnVoice3_}) button->setOrigin(origin);
}

void RecordViewController::layoutFannedOut() {
    const ui::Rect area = recordContainer_->frame();
    circleProgressView_->setFrame(ui::Rect(area.x() - 20, area.y() - 20, 140, 140));
    circleProgressView_->setHidden(false);
    for (ui::Button* button : {btnVoice1_, btnVoice2_, btnVoice3_})
        button->setFrame(calcBtnFrame(*button));
}

// ---------------------------------------------------------------------------------------------
// The effects collection

double RecordViewController::hiddenCollectionConstant() {
    const ui::Rect button = btnRecord_->frameInWindow();
    const double rootTop = view()->frameInWindow().y();
    const double centreY = button.midY() - rootTop;
    return view()->frame().height() - (centreY + button.height() / 2 + 20);
}

void RecordViewController::setCollectionBottomConstant(double constant) {
    collectionBottomConstant_ = constant;
    const double height = view()->frame().height();
    const double width = view()->frame().width();
    // The band begins where the grid's bottom edge rests out of view, or below the import
    // progress if that reaches lower.
    double top = height - hiddenCollectionConstant();
    if (waveView_) top = std::max(top, waveView_->frame().maxY());
    top = std::clamp(top, 0.0, height);
    effectsBand_->setFrame(ui::Rect(0, top, width, height - top));
    const double bottom = height - constant;
    effectsCollectionView_->setFrame(
        ui::Rect(0, bottom - kCollectionHeight - top, width, kCollectionHeight));
}

void RecordViewController::showEffectsCollectionView() {
    effectsCollectionView_->setHidden(false);
    ui::View::animateSpring(kLayoutAnimationSeconds, 0, 8, 10,
                            [this] { setCollectionBottomConstant(kCollectionShownConstant); });
}

void RecordViewController::hideEffectsCollectionView() {
    const double hidden = hiddenCollectionConstant();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    ui::View::animateSpring(
        kLayoutAnimationSeconds, 0, 0, 0, [this, hidden] { setCollectionBottomConstant(hidden); },
        [weak, hidden](bool) {
            // Once it has sprung back behind the record area it is taken out of view.
            auto self = weak.lock();
            if (self && self->collectionBottomConstant_ == hidden)
                self->effectsCollectionView_->setHidden(true);
        });
}

void RecordViewController::moreButtonTapped() {
    // The scene has no separate control for the grid: it comes with every take.
    showEffectsCollectionView();
}

int RecordViewController::numberOfSections(ui::CollectionView&) {
    return 1;
}

int RecordViewController::numberOfItems(ui::CollectionView&, int section) {
    return section == 0 ? static_cast<int>(EffectPresets::kCount) : 0;
}

ui::CollectionViewCell* RecordViewController::cellForItem(ui::CollectionView& collectionView,
                                                          const ui::IndexPath& indexPath) {
    auto* cell = collectionView.dequeueReusableCell(kCellIdentifier, indexPath);
    if (!cell) return nullptr;
    if (auto* image =
            dynamic_cast<ui::ImageView*>(cell->contentView()->viewWithTag(kCellImageTag))) {
        auto name = iconsDict_.find(indexPath);
        image->setImage(name != iconsDict_.end() ? ui::Image::named(name->second) : nullptr);
    }
    return cell;
}

// ---------------------------------------------------------------------------------------------
// The take

void RecordViewController::onTapRecord() {
    if (takeStartPending_ || takeRunning_ || importing_ || rendering_ || isSaving()) return;
    // The new take replaces "record.wav": nothing rendered from the old one is saved now.
    takeStartPending_ = true;
    takeRunning_ = true;
    takeReady_ = false;
    lastPlayedEffectIndexPath_.reset();
    btnStopRecord_->setHidden(false);
    updateControls();

    hideEffectsCollectionView();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    ui::View::animate(
        kLayoutAnimationSeconds,
        [this] {
            recordView_->setAlpha(1);
            layoutCollapsed();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self || !self->takeStartPending_) return;
            self->takeStartPending_ = false;
            self->recordView_->startForFilePath(fullPathAtCache(kRecordFile).string());
        });
}

void RecordViewController::onCancelRecord() {
    circleProgressView_->setHidden(false);
    btnStopRecord_->setHidden(true);
    showEffectsCollectionView();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    ui::View::animate(
        kLayoutAnimationSeconds,
        [this] {
            recordView_->setAlpha(0);
            layoutFannedOut();
        },
        [weak](bool) {
            // The take ends half a second after the stop; its file is complete once the take
            // view has reported it.
            if (auto self = weak.lock()) self->recordView_->commitRecording();
        });
}

void RecordViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    core::logLine("recording is done");
    takeRunning_ = false;
    takeReady_ = true;
    updateControls();
}

void RecordViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                                const std::string& reason) {
    takeStartPending_ = false;
    takeRunning_ = false;
    takeReady_ = false;
    btnStopRecord_->setHidden(true);
    updateControls();
    app::FailureAlert::show("VoiceRecordFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// The import

void RecordViewController::import() {
    if (takeRunning_ || importing_ || rendering_ || isSaving()) return;
    std::weak_ptr<RecordViewController> weak = weakSelf();
    kit::SourceSongChoice::showSheet(kit::SourceSongChoice::importSelectTexts(),
                                     [weak](ui::AlertController& sheet, int index) {
                                         if (auto self = weak.lock())
                                             self->actionSheet(sheet, index);
                                     });
}

void RecordViewController::actionSheet(ui::AlertController&, int clickedButtonAtIndex) {
    if (takeRunning_ || importing_ || rendering_ || isSaving()) return;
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
    if (didPickMediaItems.empty() || importing_) {
        picker.dismiss(true);
        return;
    }
    const std::string source = didPickMediaItems.front().assetURL();
    prepareImport();
    std::weak_ptr<RecordViewController> weak = weakSelf();
    picker.dismiss(true, [weak, source] {
        if (auto self = weak.lock()) self->startImport(source);
    });
}

void RecordViewController::didSelectFile(const kit::File& file) {
    if (takeRunning_ || importing_ || rendering_ || isSaving()) return;
    prepareImport();
    startImport(file.filepath().string());
}

void RecordViewController::hideButtons() {
    hideEffectsCollectionView();
    ui::View::animate(kLayoutAnimationSeconds, [this] { layoutCollapsed(); });
}

void RecordViewController::prepareImport() {
    importing_ = true;
    // What plays now comes from the file being replaced.
    if (audioPlayer_) {
        onStopPlay();
        btnVoice2_->setTitle(localizedString("Play"));
    }
    updateControls();
    hideButtons();
    waveView_->setPercent(0);
    waveView_->captionLabel()->setText(localizedString("Importing"));
    waveView_->captionLabel()->setTextColor(ui::Color::orange());
    waveView_->setBackgroundColor(view()->backgroundColor());
    waveView_->setAlpha(1);
    waveView_->setClipsToBounds(false);
    waveView_->startWave();
    waveView_->setHidden(false);
}

void RecordViewController::startImport(const std::string& sourceURL) {
    importing_ = true;
    updateControls();
    // The song is copied into a staging file; "record.wav" is replaced only by a complete
    // copy, so a failed import leaves the earlier take as it was.
    const fs::path target = fullPathAtCache(kRecordFile);
    importJob_ = core::BackgroundJob::start<RecordViewController, std::int64_t>(
        core::DispatchQueue::makeSerial("ImportQueue"),
        std::static_pointer_cast<RecordViewController>(shared_from_this()),
        [sourceURL, target](core::JobContext& job) {
            return kit::AudioImport::importSound(sourceURL, target, &job);
        },
        [](RecordViewController& self, int percent) { self.importProgress(percent); },
        [](RecordViewController& self, core::Result<std::int64_t> copied) {
            self.importFinished(copied);
        });
}

void RecordViewController::importProgress(int percent) {
    waveView_->setPercent(percent);
    waveView_->startWave();
    if (onImportProgress) onImportProgress(percent);
}

void RecordViewController::importFinished(const core::Result<std::int64_t>& copied) {
    importing_ = false;
    waveView_->stopWave();
    waveView_->setHidden(true);
    if (copied) {
        takeReady_ = true;
        lastPlayedEffectIndexPath_.reset();
        updateControls();
        onCancelRecord();
        return;
    }
    updateControls();
    // The earlier take, if any, is still there: its controls come back.
    if (takeReady_) onCancelRecord();
    app::FailureAlert::show("VoiceImportFailed", copied.reason());
}

// ---------------------------------------------------------------------------------------------
// Rendering a preset

void RecordViewController::didSelectItem(ui::CollectionView&, const ui::IndexPath& indexPath) {
    const EffectPreset* preset =
        indexPath.section == 0 ? EffectPresets::preset(indexPath.item()) : nullptr;
    if (!preset) return;
    if (!takeReady_ || takeRunning_ || importing_ || rendering_ || isSaving()) return;
    onStopPlay();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
    rendering_ = true;
    updateControls();

    // The indicator covers the screen at once; the render starts 0.4 s later on a global queue,
    // and its playback 0.4 s after the indicator has gone. The render is the screen's own job:
    // leaving the screen drops its answer, so nothing plays on another screen.
    spinner_->show();
    const int item = preset->item;
    jobs_.after(ui::LoadingIndicator::kDelaySeconds, [this, item] {
        auto renderer = renderer_;
        jobs_.start<core::Done>(
            core::DispatchQueue::global(),
            [renderer, item](core::JobContext& job) {
                return renderer->render(*EffectPresets::preset(item), &job);
            },
            [this](int percent) { showRenderProgress(percent); },
            [this, item](core::Result<> rendered) {
                spinner_->hide();
                jobs_.after(ui::LoadingIndicator::kDelaySeconds,
                            [this, item, rendered] { renderFinished(item, rendered); });
            });
    });
}

void RecordViewController::showRenderProgress(int percent) {
    std::string title = localizedString("Processing");
    if (percent > 0 && percent < 100) title += " " + std::to_string(percent) + "%";
    if (spinner_->title() != title) spinner_->setTitle(title);
    if (onRenderProgress) onRenderProgress(percent);
}

void RecordViewController::renderFinished(int item, const core::Result<>& rendered) {
    spinner_->setTitle(localizedString("Processing"));
    rendering_ = false;
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
    updateControls();
    const EffectPreset* preset = EffectPresets::preset(item);
    if (!rendered || !preset) {
        // What failed (the preset) and why.
        app::FailureAlert::show("VoiceEffectFailed",
                                rendered ? core::Error("The preset is not available")
                                         : rendered.reason().within(EffectPresets::name(item)));
        return;
    }
    lastPlayedEffectIndexPath_ = ui::IndexPath::forItem(item);
    playAudio(preset->outputFile);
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
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_->setDelegate({});
        audioPlayer_.reset();
    }
    std::string error;
    audioPlayer_ = media::AudioPlayer::initWithContentsOfPath(fullPathAtCache(fileName), &error);
    if (audioPlayer_) {
        auto self = std::static_pointer_cast<RecordViewController>(shared_from_this());
        audioPlayer_->setDelegate(std::weak_ptr<media::AudioPlayerDelegate>(self));
        audioPlayer_->play();
    } else {
        core::logLine("%s cannot be played: %s", fileName.c_str(), error.c_str());
    }
    timer_ = core::Timer::scheduled(kPlaybackTimerSeconds, core::Timer::Repeat::Repeating,
                                    [this](core::Timer&) { onTimer(); });
    playerContainer_->setHidden(false);
    recordContainer_->setHidden(true);
}

void RecordViewController::onTimer() {
    if (circleProgressView_->progress() >= 1.0f) {
        timer_.reset();
        playerContainer_->setHidden(true);
        recordContainer_->setHidden(false);
        return;
    }
    if (audioPlayer_ && audioPlayer_->duration() > 0)
        circleProgressView_->setProgress(
            static_cast<float>(audioPlayer_->currentTime() / audioPlayer_->duration()));
}

void RecordViewController::audioPlayerDidFinishPlaying(media::AudioPlayer& player,
                                                       bool successfully) {
    if (&player != audioPlayer_.get() || !successfully) return;
    if (loop_) {
        circleProgressView_->setProgress(0);
        player.setCurrentTime(0);
        player.play();
        // The ring may have reached its end a moment before the report and stopped the timer.
        if (!timer_) {
            timer_ = core::Timer::scheduled(kPlaybackTimerSeconds, core::Timer::Repeat::Repeating,
                                            [this](core::Timer&) { onTimer(); });
            playerContainer_->setHidden(false);
            recordContainer_->setHidden(true);
        }
        return;
    }
    timer_.reset();
    playerContainer_->setHidden(true);
    recordContainer_->setHidden(false);
    btnVoice2_->setTitle(localizedString("Play"));
    circleProgressView_->setProgress(0);
}

void RecordViewController::onStopPlay() {
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_->setDelegate({});
    }
    timer_.reset();
    playerContainer_->setHidden(true);
    recordContainer_->setHidden(false);
    audioPlayer_.reset();
    circleProgressView_->setProgress(0);
}

void RecordViewController::stopPlayback() {
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_->setDelegate({});
        audioPlayer_.reset();
    }
    timer_.reset();
}

void RecordViewController::playOriginal() {
    if (btnVoice2_->titleForState(ui::Button::State::Normal).value_or("") ==
        localizedString("Play")) {
        playAudio(kRecordFile);
        btnVoice2_->setTitle(localizedString("Stop"));
    } else {
        onStopPlay();
        btnVoice2_->setTitle(localizedString("Play"));
    }
}

void RecordViewController::setLoop() {
    loop_ = !loop_;
    btnVoice1_->setTitleColor(loop_ ? ui::Color::whiteColor() : ui::Color::darkGray());
}

void RecordViewController::onChangeVoice() {
    playAudio(kRecordFile);
}

// ---------------------------------------------------------------------------------------------
// Saving

fs::path RecordViewController::fileToSave() const {
    if (!lastPlayedEffectIndexPath_) return fullPathAtCache(kRecordFile);
    const EffectPreset* preset = EffectPresets::preset(lastPlayedEffectIndexPath_->item());
    return preset ? PresetRenderer::outputPath(*preset) : fullPathAtCache(kRecordFile);
}

void RecordViewController::saveButtonTapped() {
    if (!takeReady_ || takeRunning_ || importing_ || rendering_ || isSaving()) return;
    moveFileToSavedFiles(fileToSave());
}

void RecordViewController::moveFileToSavedFiles(const fs::path& path) {
    effectsFilePath_ = path;
    saveFlow_->moveFileToSavedFiles(path);
}

void RecordViewController::alertView(ui::AlertController& alert, int clickedButtonAtIndex) {
    saveFlow_->alertView(alert, clickedButtonAtIndex);
}

bool RecordViewController::isSaving() const {
    return saveFlow_ && saveFlow_->isSaving();
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

void RecordViewController::updateControls() {
    if (!isViewLoaded() || !btnVoice1_) return;
    const bool busy = takeRunning_ || importing_ || rendering_ || isSaving();
    btnRecord_->setEnabled(!busy);
    if (importButton_) importButton_->setEnabled(!busy);
    const bool takeUsable = takeReady_ && !busy;
    effectsCollectionView_->setUserInteractionEnabled(takeUsable);
    btnVoice2_->setEnabled(takeUsable);
    btnVoice3_->setEnabled(takeUsable);
}

}  // namespace sondrift::voice

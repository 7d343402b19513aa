/*
 * Runs the audio editor screen. loadView builds the views, and viewDidLoad binds the controls
 * through weak-pointer callbacks and loads the URL the opener set. loadAudioFromURL reads the
 * waveform on a background job and makes a player, whose duration sets up the marks and enables or
 * disables every control. A repeating timer moves the cursor, slider and position text from the
 * player's time while it plays. Clip and save both check the marked range and are refused while
 * either runs; a finished clip is loaded in place of the source, and a finished save pops to the
 * root and counts exports. The loadingOverlay_ flag and the busy checks decide who dismisses the
 * shared progress HUD.
 */
#include "extraction/AudioEditController.h"

#include <cmath>
#include <ctime>

#include "app/FailureAlert.h"
#include "extraction/AudioEditLayout.h"
#include "extraction/EditorStyle.h"
#include "extraction/SongOpening.h"
#include "extraction/TimeRepresentation.h"
#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/MediaURL.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
using core::localizedString;

AudioEditController::AudioEditController(app::AppContextPtr context)
    : context_(std::move(context)) {}

// Leaves the shared HUD as it found it. A running clip owns the HUD and its changed mask, so it is
// dismissed and the saved mask restored. Otherwise the loading overlay is dismissed only when no
// save is showing its own.
AudioEditController::~AudioEditController() {
    timer_.reset();
    if (waveformJob_) waveformJob_->cancel();
    if (clipJob_) {
        clipJob_->cancel();
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::setMaskType(maskBeforeClip_);
    } else if (loadingOverlay_ && !isSaving()) {
        ui::ProgressHUD::dismiss();
    }
    if (audioPlayer_) audioPlayer_->pause();
}

// Requires the screen to be owned by a shared_ptr, since shared_from_this throws otherwise.
std::weak_ptr<AudioEditController> AudioEditController::weakSelf() {
    return std::static_pointer_cast<AudioEditController>(shared_from_this());
}

// An empty URL answers nullopt before ClipExport is asked, so waveform reading, clip and save all
// stop early when nothing is loaded.
std::optional<fs::path> AudioEditController::sourcePath() const {
    if (url_.empty()) return std::nullopt;
    return kit::ClipExport::sourcePath(url_);
}

// ------------------------------------------------------------------------------------------
// Layout and lifecycle

void AudioEditController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    v_ = buildAudioEditLayout(*root);
    setView(std::move(root));
}

void AudioEditController::viewDidLoad() {
    // Half the height gives fully rounded ends: with the layout's 44-point Save button the radius
    // is 22.
    v_.btnSave->setCornerRadius(v_.btnSave->frame().height() / 2);
    v_.audioPlot->setColor(ui::Color(1, 1, 1, 1));
    v_.audioPlot->setPlotType(ui::AudioPlot::PlotType::Buffer);
    v_.audioPlot->setShouldFill(true);
    v_.audioPlot->setShouldMirror(true);

    std::weak_ptr<AudioEditController> weak = weakSelf();
    // Wraps a member function so each control's callback holds only a weak pointer: a tap after
    // the screen is gone does nothing, and the controls never keep the screen alive.
    auto action = [weak](void (AudioEditController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    v_.btnPlay->onTap = action(&AudioEditController::onBtnPlay);
    v_.btnIn->onTap = action(&AudioEditController::onBtnIn);
    v_.btnOut->onTap = action(&AudioEditController::onBtnOut);
    v_.btnClip->onTap = action(&AudioEditController::onBtnClip);
    v_.btnSave->onTap = action(&AudioEditController::onBtnSave);
    v_.markView->slider()->onValueChanged = action(&AudioEditController::onSliderChanged);

    saveFlow_ = kit::SaveToDocuments::make(context_, "AudioSaveFailed");
    saveFlow_->setNameAlertKeys("NoFilenameTitle", "NoFilenameMessage");
    saveFlow_->onSaved = action(&AudioEditController::didSave);

    // The opener's name is reported at load; viewDidAppear reports again on each appearance,
    // filling in the default when none was given.
    if (!screenName_.empty()) context_->analytics().screen(screenName_);
    if (!audioURL_.empty()) {
        loadAudioFromURL(audioURL_);
    } else {
        // A music-library item without an address arrives empty: there is nothing to edit.
        moveCursor(0);
        enableControls(false);
    }
}

void AudioEditController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The player is released whenever the screen leaves; coming back makes it again on the
    // loaded file, where the marks still stand.
    if (!audioPlayer_ && !url_.empty()) makePlayer();
}

void AudioEditController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The default is stored, so every later appearance reports the same name.
    if (screenName_.empty()) screenName_ = kDefaultScreenName;
    context_->analytics().screen(screenName_);
}

void AudioEditController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopPlayback();
    // The delegate is cleared before release, so the screen no longer receives this player's
    // finish events.
    if (audioPlayer_) audioPlayer_->setDelegate({});
    audioPlayer_.reset();
}

bool AudioEditController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned AudioEditController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Loading

void AudioEditController::loadAudioFromURL(const std::string& url) {
    ui::ProgressHUD::showWithStatus(localizedString("Loading"));
    loadingOverlay_ = true;
    // url_ must be stored before readWaveform and makePlayer, which both read it.
    url_ = url;
    stopTimer();
    v_.audioPlot->clear();
    readWaveform();
    makePlayer();
    // A missing player, a NaN or a negative duration all become 0, which disables the controls and
    // shows the failure alert below.
    duration_ = audioPlayer_ ? audioPlayer_->duration() : 0;
    if (!std::isfinite(duration_) || duration_ < 0) duration_ = 0;
    v_.markView->setInitValuesWithDuration(static_cast<float>(duration_));
    moveCursor(0);
    showLength(duration_);
    showPosition(0);
    // A song of no length (or one that cannot be played) has nothing to mark, play or cut:
    // the screen says why instead of showing an empty waveform.
    enableControls(duration_ > 0);
    if (duration_ <= 0) {
        v_.lblDuration->setText("");
        app::FailureAlert::show("AudioOpenFailed", SongOpening::whyNot(url));
    }
}

void AudioEditController::readWaveform() {
    // A load that replaces an earlier one cancels the earlier waveform job, so only the newest job
    // is kept.
    if (waveformJob_) waveformJob_->cancel();
    waveformJob_.reset();
    auto path = sourcePath();
    std::string error;
    auto file = path ? media::AudioFile::open(*path, &error) : nullptr;
    // A missing or unreadable file still goes through waveformArrived as a failure, so the loading
    // overlay is cleared the same way as on success.
    if (!file) {
        core::logLine("No waveform for %s: %s", url_.c_str(), error.c_str());
        waveformArrived(core::Result<media::WaveformData>::failure(error));
        return;
    }
    auto self = std::static_pointer_cast<AudioEditController>(shared_from_this());
    waveformJob_ = file->getWaveformData<AudioEditController>(
        self, [](AudioEditController& screen, core::Result<media::WaveformData> data) {
            // Clearing the job first makes isLoadingWaveform false before the plot updates.
            screen.waveformJob_.reset();
            screen.waveformArrived(data);
        });
}

void AudioEditController::waveformArrived(const core::Result<media::WaveformData>& data) {
    // A failed or empty waveform leaves the plot as cleared by the load.
    if (data && data.value().pointCount > 0) {
        const auto& points = data.value().first();
        v_.audioPlot->updateBuffer(points.data(), static_cast<int>(points.size()));
    }
    // The clip's or the save's overlay may have taken the loading overlay's place.
    if (loadingOverlay_ && !isBusy()) ui::ProgressHUD::dismiss();
    loadingOverlay_ = false;
}

void AudioEditController::makePlayer() {
    // The previous player is detached and paused before replacement, so a reload during playback
    // leaves only the new player.
    if (audioPlayer_) {
        audioPlayer_->setDelegate({});
        audioPlayer_->pause();
    }
    std::string error;
    audioPlayer_ = media::AudioPlayer::initWithContentsOfURL(url_, &error);
    // On failure audioPlayer_ stays null, which loadAudioFromURL reads as duration 0.
    if (!audioPlayer_) {
        core::logLine("No player for %s: %s", url_.c_str(), error.c_str());
        return;
    }
    audioPlayer_->setDelegate(std::static_pointer_cast<AudioEditController>(shared_from_this()));
}

void AudioEditController::enableControls(bool enabled) {
    v_.markView->slider()->setEnabled(enabled);
    v_.btnPlay->setEnabled(enabled);
    v_.btnIn->setEnabled(enabled);
    v_.btnOut->setEnabled(enabled);
    v_.btnClip->setEnabled(enabled);
    v_.btnSave->setEnabled(enabled);
}

void AudioEditController::showLength(double seconds) {
    v_.lblDuration->setText(EditorStyle::formatted(localizedString("Duration"),
                                                   getTimeRepresentationFromTimeInterval(seconds)));
}

void AudioEditController::showPosition(double seconds) {
    v_.lblTime->setText(EditorStyle::formatted(localizedString("Current"),
                                               getTimeRepresentationFromTimeInterval(seconds)));
}

// Maps a time to an x inside the plot. For example, a range of 200 s, a width of 300 points and 50
// s give x = 75.
void AudioEditController::moveCursor(double seconds) {
    const double range = v_.markView->maximumValue() - v_.markView->minimumValue();
    const double width = v_.markView->frame().width();
    // A zero range, as with no audio, or a non-finite time puts the cursor at 0 instead of
    // dividing by zero.
    const double x = range > 0 && std::isfinite(seconds) ? seconds * width / range : 0;
    const ui::Point centre = v_.imgCursor->center();
    v_.imgCursor->setCenter(ui::Point{x, centre.y});
}

// ------------------------------------------------------------------------------------------
// Playback

void AudioEditController::onBtnPlay() {
    if (!audioPlayer_) return;
    // Play doubles as Stop: a tap while playing pauses, and the selected title reads Stop.
    if (audioPlayer_->isPlaying()) {
        stopPlayback();
        return;
    }
    // Playback always starts from the slider's value, not from where the player last paused.
    platAtTime(v_.markView->value());
}

void AudioEditController::platAtTime(double seconds) {
    if (!audioPlayer_) return;
    audioPlayer_->setCurrentTime(seconds);
    audioPlayer_->prepareToPlay();
    audioPlayer_->play();
    v_.btnPlay->setSelected(true);
    // Any earlier timer is dropped first so only one updates the slider, once each
    // kProgressInterval (1 s).
    stopTimer();
    std::weak_ptr<AudioEditController> weak = weakSelf();
    timer_ = core::Timer::scheduled(kProgressInterval, core::Timer::Repeat::Repeating,
                                    [weak](core::Timer&) {
                                        if (auto self = weak.lock()) self->updateSlider();
                                    });
}

void AudioEditController::updateSlider() {
    if (!audioPlayer_) return;
    const double now = audioPlayer_->currentTime();
    moveCursor(now);
    v_.markView->setValue(static_cast<float>(now));
    showPosition(now);
}

// Dragging stops playback, so the timer cannot move the slider under the finger. The cursor
// follows the slider's own value.
void AudioEditController::onSliderChanged() {
    moveCursor(v_.markView->slider()->value());
    stopPlayback();
    showPosition(v_.markView->value());
}

void AudioEditController::audioPlayerDidFinishPlaying(media::AudioPlayer& player,
                                                      bool successfully) {
    // A finish from a replaced player is ignored. On a full play-through the slider is pushed to
    // its end before updateSlider reads the player's time.
    if (&player != audioPlayer_.get()) return;
    if (successfully) v_.markView->setValue(v_.markView->maximumValue());
    updateSlider();
    stopTimer();
    v_.btnPlay->setSelected(false);
}

void AudioEditController::stopPlayback() {
    if (audioPlayer_) audioPlayer_->pause();
    stopTimer();
    v_.btnPlay->setSelected(false);
}

void AudioEditController::stopTimer() {
    timer_.reset();
}

// ------------------------------------------------------------------------------------------
// Marks

void AudioEditController::onBtnIn() {
    // The length text shows the marked span: marks at 12 s and 47 s show 35 s.
    v_.markView->markIn();
    showLength(v_.markView->markOutValue() - v_.markView->markInValue());
}

void AudioEditController::onBtnOut() {
    v_.markView->markOut();
    showLength(v_.markView->markOutValue() - v_.markView->markInValue());
}

bool AudioEditController::checkMarkedRange() {
    const double start = v_.markView->markInValue();
    const double end = v_.markView->markOutValue();
    // Only a strictly positive span passes; marks both at 30 s fail as empty.
    if (end > start) return true;
    // An empty or reversed range would make an empty file: refuse it before anything is
    // written, and say so.
    core::logLine("Failed %s (%g to %g)", kit::ClipExport::kEmptyRange, start, end);
    showAlert(localizedString("ExportEmptyRange"));
    return false;
}

void AudioEditController::showAlert(const std::string& message) {
    auto alert = ui::AlertController::make("Error!", message);
    alert->addAction(localizedString("Ok"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

// ------------------------------------------------------------------------------------------
// Clip

void AudioEditController::onBtnClip() {
    // One clip or save at a time: a second tap while one runs is ignored.
    if (isBusy() || duration_ <= 0) return;
    auto source = sourcePath();
    if (!source) return;
    if (!checkMarkedRange()) return;
    const double start = v_.markView->markInValue();
    const double end = v_.markView->markOutValue();
    // The output goes to the app's tmp folder, named from the current time and the source.
    const fs::path output =
        kit::ClipExport::clipPath(core::AppHome::tmp(), std::time(nullptr), *source);

    // The overlay takes every input until the clip is loaded or has failed.
    loadingOverlay_ = false;
    // The mask in force is saved so that clipFinished, or the destructor, can restore it.
    maskBeforeClip_ = ui::ProgressHUD::maskType();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus(localizedString("Clipping"));
    using Written = kit::ClipExport::Written;
    // The source, marks and output are copied into the closure: the work runs on a global queue
    // and reads nothing from the screen.
    const fs::path from = *source;
    clipJob_ = core::BackgroundJob::start<AudioEditController, Written>(
        core::DispatchQueue::global(),
        std::static_pointer_cast<AudioEditController>(shared_from_this()),
        [from, start, end, output](core::JobContext& job) {
            // The job's cancel token is passed, so cancelling clipJob_ reaches the export.
            return kit::ClipExport::exportRange(from, start, end, output, job.token().get());
        },
        {},
        [output](AudioEditController& self, core::Result<Written> written) {
            self.clipFinished(output, written);
        });
}

void AudioEditController::clipFinished(const fs::path& output,
                                       const core::Result<kit::ClipExport::Written>& written) {
    // The job is cleared first, so isBusy is false again before the clip loads or the alert shows.
    clipJob_.reset();
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::setMaskType(maskBeforeClip_);
    if (written) {
        // A good clip becomes the edited file: loading it resets the plot, the player, the mark
        // view's duration, the cursor and the length.
        loadAudioFromURL(media::MediaURL::fileURLWithPath(output));
        return;
    }
    core::logLine("Failed %s", written.error().c_str());
    // What failed, then why.
    showAlert(localizedString("ExportFailed") + "\n" +
              app::FailureAlert::message(written.reason()));
}

// ------------------------------------------------------------------------------------------
// Save

void AudioEditController::onBtnSave() {
    // Refused while a clip or save runs, with no audio, before viewDidLoad has made the flow, or
    // (below) with no source file or an empty range.
    if (isBusy() || duration_ <= 0 || !saveFlow_) return;
    auto source = sourcePath();
    if (!source) return;
    if (!checkMarkedRange()) return;
    saveFlow_->saveRangeToSavedFiles(*source, v_.markView->markInValue(),
                                     v_.markView->markOutValue());
}

void AudioEditController::didSave() {
    // Back to the menu only from the top of the stack: a screen pushed over the editor in the
    // meantime is not torn away.
    auto* navigation = navigationController();
    if (navigation && navigation->topViewController() == this)
        navigation->popToRootViewController(true);
    // The count runs whether or not the screen popped.
    countExportedClip();
}

// The first save stores 1. The second stores 2 and may prompt. From the third on, no prompt comes
// from here.
void AudioEditController::countExportedClip() {
    auto& defaults = context_->defaults();
    const auto count = defaults.integerForKey(kClipsExportedKey);
    if (count == 0) {
        defaults.setInteger(kClipsExportedKey, 1);
        defaults.synchronize();
        return;
    }
    defaults.setInteger(kClipsExportedKey, count + 1);
    defaults.synchronize();
    // Reads the stored value back; only exactly 2 goes on to the prompt, and then only if the user
    // has neither rated nor declined this version.
    if (defaults.integerForKey(kClipsExportedKey) != 2) return;
    auto& prompt = context_->ratingPrompt();
    if (!prompt.userHasRatedCurrentVersion() && !prompt.userHasDeclinedToRate()) prompt.promptNow();
}

}  // namespace sondrift::extraction

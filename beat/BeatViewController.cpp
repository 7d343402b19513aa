/*
 * Runs the beat calculator screen on top of a BeatModel. loadView builds the views and binds their
 * taps, and viewDidLoad connects the model's callbacks and the take view's delegate. The user's
 * choices (source sheet, pickers, live take, tempo and stop buttons) go to the model. Its state
 * changes, progress and results come back through those callbacks and update the labels, the
 * progress bar and the alerts. Leaving the navigation stack stops the model and ends a running
 * take, and the destructor cuts the callbacks first.
 */
#include "beat/BeatViewController.h"

#include <cstdarg>
#include <cstdio>

#include "app/FailureAlert.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::beat {
namespace fs = std::filesystem;
using core::localizedString;
using State = BeatModel::State;

namespace {

// A text of the localized table used as a format (the table is part of the bundle).
std::string localizedFormat(const char* key, ...) {
    // The localized text is the printf format, so the arguments must match its conversions, for
    // example one double for "BPM".
    const std::string format = localizedString(key);
    va_list arguments;
    va_start(arguments, key);
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Output longer than 511 characters is cut off; vsnprintf still ends the buffer with a
    // terminating zero.
    std::vsnprintf(buffer, sizeof buffer, format.c_str(), arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
    return buffer;
}

}  // namespace

// context_ is declared before model_, so it is already set when the model is made from it. make
// also sets the model as its finder's delegate.
BeatViewController::BeatViewController(app::AppContextPtr context)
    : context_(std::move(context)), model_(BeatModel::make(context_)) {}

// The callbacks are cleared before stop, so the state change stop causes does not call back into a
// screen being destroyed.
BeatViewController::~BeatViewController() {
    // Whoever else still holds the model hears from it no more for this screen.
    model_->onStateChanged = nullptr;
    model_->onProgress = nullptr;
    model_->onFinished = nullptr;
    // Cancels a running scan and moves Analysing or WaitingForTake out of their waiting states.
    model_->stop();
}

fs::path BeatViewController::fullPathAtCache(const std::string& name) {
    return BeatModel::documentsPath(name);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void BeatViewController::loadView() {
    // The root is as large as the window; the buttons call back into this screen through raw this.
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    views_ = buildBeatLayout(*root);
    views_.selectSongButton->onTap = [this] { onBtnSelect(); };
    views_.recordSongButton->onTap = [this] { onBtnRecord(); };
    views_.showHistoryButton->onTap = [this] { onShowHistory(); };
    views_.getBPMButton->onTap = [this] { onBtnStart(); };
    views_.stopButton->onTap = [this] { onBtnStop(); };
    setView(std::move(root));
}

void BeatViewController::viewDidLoad() {
    // shared_from_this needs the screen to be owned by a shared_ptr before it loads. The take view
    // holds it only weakly.
    auto self = std::static_pointer_cast<BeatViewController>(shared_from_this());
    navigationItem().setTitle(localizedString("BeatCalculator"));
    context_->analytics().screen(kScreenName);
    views_.recordView->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(self));
    // The model lives as long as the screen, and its reports come on the main queue.
    model_->onStateChanged = [this](State state) { stateChanged(state); };
    model_->onProgress = [this](float progress) { progressSongAnalysis(progress); };
    model_->onFinished = [this](const core::Result<float>& result) { analysisFinished(result); };
}

void BeatViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    // The walkthrough pages are shown only once, as recorded under kWalkthroughFlag.
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                            ui::WalkthroughPages::beatCalculator());
}

void BeatViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Covered by a picker the screen stays; taken off the navigation stack, its analysis and
    // its take end with it.
    auto* navigation = navigationController();
    // Without a navigation controller onStack stays false, so the screen counts as removed and
    // stops.
    bool onStack = false;
    if (navigation)
        for (const auto& controller : navigation->viewControllers())
            onStack = onStack || controller.get() == this;
    if (onStack) return;
    model_->stop();
    // A take still running is committed and dropped, and the model goes back to Idle or Ready.
    if (model_->isRecording()) endLiveMode();
}

bool BeatViewController::shouldAutorotate() const {
    // Answers true only while the screen is landscape, and the only supported orientations are
    // portrait ones.
    return ui::isLandscape(interfaceOrientation());
}

unsigned BeatViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ---------------------------------------------------------------------------------------------
// Choosing a source

void BeatViewController::fadeOutBackground() {
    ui::View::animate(kFadeOutSeconds, [this] { views_.backgroundImage->setAlpha(0); });
}

void BeatViewController::fadeInTempoButton() {
    // The alpha is cleared first, so a hidden button fades in from transparent over one second.
    views_.getBPMButton->setAlpha(0);
    ui::View::animate(kFadeInSeconds, [this] {
        views_.getBPMButton->setAlpha(1);
        views_.getBPMButton->setHidden(false);
    });
}

void BeatViewController::showSong(const std::string& name, const std::string& tempo,
                                  const std::string& progress) {
    views_.lblName->setText(name);
    views_.lblName->setHidden(false);
    views_.lblBPM->setText(tempo);
    views_.lblPercent->setText(progress);
    // Each new song starts with an empty progress bar, while its tempo and progress texts come
    // from the caller.
    views_.progressView->setProgress(0);
}

void BeatViewController::onBtnSelect() {
    // The sheet keeps only a weak pointer, so an answer after the screen is gone does nothing.
    std::weak_ptr<BeatViewController> weak =
        std::static_pointer_cast<BeatViewController>(shared_from_this());
    kit::SourceSongChoice::showSheet(kit::SourceSongChoice::importSelectTexts(),
                                     [weak](ui::AlertController& sheet, int index) {
                                         if (auto self = weak.lock())
                                             self->actionSheet(sheet, index);
                                     });
}

void BeatViewController::actionSheet(ui::AlertController&, int clickedButtonAtIndex) {
    // Index 0 is the music library and index 1 is a saved file. Any other index, such as cancel,
    // changes nothing.
    if (clickedButtonAtIndex == 0) {
        kit::SourceSongChoice::presentMusicPicker(*this, *this);
        model_->willChooseLibrarySong();
        fadeOutBackground();
    } else if (clickedButtonAtIndex == 1) {
        // When the saved-file picker cannot be pushed, neither the model nor the background
        // changes.
        if (!kit::SourceSongChoice::pushSavedFilePicker(*this, this, false)) return;
        model_->willChooseSavedFile();
        fadeOutBackground();
    }
}

void BeatViewController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    // The model's chosen song stays as it was, because only a pick changes it.
    picker.dismiss(true);
}

void BeatViewController::mediaPicker(ui::MusicPickerController& picker,
                                     const std::vector<media::MediaItem>& didPickMediaItems) {
    // Only the first picked item is used, and an empty list only closes the picker.
    if (!didPickMediaItems.empty()) {
        const media::MediaItem& item = didPickMediaItems.front();
        model_->chooseLibrarySong(item.assetURL(), item.title);
        showSong(item.title, "BPM", "Progress");
        fadeInTempoButton();
    }
    picker.dismiss(true);
}

void BeatViewController::didSelectFile(const kit::File& file) {
    model_->chooseSavedFile(file.filepath());
    // The model names the file after its stem: ".../song.m4a" shows as "song".
    showSong(model_->name(), localizedString("BPM2"), localizedString("BPMProgress2"));
    fadeInTempoButton();
}

// ---------------------------------------------------------------------------------------------
// The live take

void BeatViewController::onBtnRecord() {
    fadeOutBackground();
    // The record button toggles: without a running take it starts one, and otherwise it stops it.
    if (!model_->isRecording()) {
        const auto take = model_->startTake();
        if (!take) return;
        views_.recordSongButton->setTitle(localizedString("Stop"));
        views_.recordView->setHidden(false);
        views_.showHistoryButton->setHidden(true);
        views_.getBPMButton->setAlpha(0);
        // The take view writes to the file the model picked, for example record.wav, or
        // record-2.wav while another calculator's take is record.wav.
        views_.recordView->startForFilePath(take->string());
        return;
    }
    auto* take = views_.recordView;
    views_.recordSongButton->setTitle(localizedString("Live"));
    take->setHidden(true);
    // endTake runs before commitRecording, so the model is already EndingTake when the view
    // reports the finished file. Otherwise takeEnded would find Recording and ignore the report.
    model_->endTake(take->isRecording() || take->isPaused(), localizedString("Recording"));
    take->commitRecording();
    views_.containerView->setHidden(false);
    views_.progressView->setHidden(false);
    showSong(model_->name(), localizedString("BPM2"), localizedString("BPMProgress2"));
    views_.showHistoryButton->setHidden(false);
    fadeInTempoButton();
}

// Leaves the live mode without the take becoming the song. dropTake returns to Ready when a song
// was chosen before, or Idle when none was.
void BeatViewController::endLiveMode() {
    views_.recordSongButton->setTitle(localizedString("Live"));
    views_.recordView->setHidden(true);
    if (views_.recordView->isRecording() || views_.recordView->isPaused())
        views_.recordView->commitRecording();
    views_.showHistoryButton->setHidden(false);
    model_->dropTake();
}

void BeatViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    // Moves EndingTake to Ready, or starts the measure that was waiting in WaitingForTake.
    model_->takeEnded();
}

void BeatViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                              const std::string& reason) {
    // Without a take there is nothing to stop: the screen leaves the live mode at once.
    if (model_->isRecording()) endLiveMode();
    // After endLiveMode this second drop finds Ready or Idle and does nothing. It matters when the
    // take already stopped and the model is EndingTake or WaitingForTake.
    model_->dropTake();
    app::FailureAlert::show("BeatRecordFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// Measuring

void BeatViewController::onBtnStart() {
    // A take is measured once it has ended and its file is complete; the model waits for it.
    model_->measure();
}

void BeatViewController::onBtnStop() {
    model_->stop();
}

void BeatViewController::onShowHistory() {
    performSegue(kHistorySegue);
}

void BeatViewController::stateChanged(State state) {
    // Only the start of an analysis changes the views: the tempo button fades out and the progress
    // panel shows.
    if (state != State::Analysing) return;
    ui::View::animate(kFadeOutSeconds, [this] { views_.getBPMButton->setAlpha(0); });
    views_.containerView->setHidden(false);
    views_.progressView->setHidden(false);
}

void BeatViewController::progressSongAnalysis(float progress) {
    // Progress runs from 0 to 1 and is shown as a percent: 0.42 becomes 42 in the "BPMProgress"
    // text.
    views_.lblPercent->setText(localizedFormat("BPMProgress", static_cast<double>(progress) * 100));
    views_.progressView->setProgress(progress);
}

void BeatViewController::beatsPerMinutes(float bpm) {
    views_.lblBPM->setText(localizedFormat("BPM", static_cast<double>(bpm)));
}

void BeatViewController::analysisFinished(const core::Result<float>& result) {
    // The model has already stored and counted this tempo before calling back.
    if (result) {
        beatsPerMinutes(result.value());
        return;
    }
    // A song without a beat is an answer; one that cannot be read is a failure, said in words.
    if (result.errorKind() == core::ErrorKind::NoSound) {
        // A song read without a beat only changes the label and shows no alert.
        views_.lblBPM->setText(localizedString("BPMNotFound"));
        return;
    }
    views_.lblBPM->setText(localizedString("BPMReadFailed"));
    // Any other error kind means the song could not be read, so the alert shows the reason.
    app::FailureAlert::show("BPMReadFailed", result.reason());
}

}  // namespace sondrift::beat

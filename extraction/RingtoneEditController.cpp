/*
 * Drives the ringtone screen. A source sheet leads to the music picker or the saved-file picker;
 * it opens by itself shortly after load or from the "+" button. The chosen song goes to the model,
 * whose callbacks bring back the waveform, the conversion's progress and its end. The start slider
 * marks the window, and playback moves slider, marker and times together through a one-second
 * timer, so the slider's value at convert time is the start handed to the model. View, timer and
 * alert callbacks hold only a weak pointer to the screen. The progress overlay is global, so the
 * destructor and endConversion set its mask back to none.
 */
#include "extraction/RingtoneEditController.h"

#include "app/FailureAlert.h"
#include "extraction/EditorStyle.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
using Model = RingtoneEditModel;
namespace {

// A one-button alert whose action just closes it; it reports a failed conversion.
void showConversionAlert(const std::string& message) {
    auto alert = ui::AlertController::make(core::localizedString("Converting audio"), message);
    alert->addAction(core::localizedString("OK"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace

RingtoneEditController::RingtoneEditController(app::AppContextPtr context)
    : context_(std::move(context)) {}

// Both timers are released before the overlay and the player are dealt with. A conversion still
// running has the global overlay up with its black mask, so it is dismissed and the mask set back
// to none.
RingtoneEditController::~RingtoneEditController() {
    timer_.reset();
    openTimer_.reset();
    if (isConverting()) {
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    }
    if (player_) player_->stop();
}

// Relies on shared_from_this, so it works only once a shared_ptr already owns the controller.
std::weak_ptr<RingtoneEditController> RingtoneEditController::weakSelf() {
    return std::static_pointer_cast<RingtoneEditController>(shared_from_this());
}

unsigned RingtoneEditController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::AllButUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Lifecycle

void RingtoneEditController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    v_ = buildRingtoneEditLayout(*root);
    v_.btnPlay->setImage(ui::Image::named(kPlayImage));
    // Recorded before any pinch, as the base width that zooming works from.
    unscaledContentWidth_ = v_.viewContent->frame().width();
    // The window texts read as for a start of 0 until a song arrives.
    setWindowTexts(0);
    setView(std::move(root));
}

void RingtoneEditController::viewDidLoad() {
    context_->analytics().screen(kScreenName);
    setTitle("Ringtones");

    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    // Wraps a member function in a callback that holds only a weak pointer. The views then don't
    // keep the screen alive, and a tap after it is gone does nothing.
    auto action = [weak](void (RingtoneEditController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    v_.btnPlay->onTap = action(&RingtoneEditController::onBtnPlay);
    v_.btnFadeIn->onTap = action(&RingtoneEditController::onBtnFadeIn);
    v_.btnFadeOut->onTap = action(&RingtoneEditController::onBtnFadeOut);
    v_.convertButton->onTap = action(&RingtoneEditController::onBtnConvert);
    v_.slider->onValueChanged = action(&RingtoneEditController::onSliderChanged);
    // The pinch on the content zooms it horizontally.
    v_.viewContent->onPinch = [weak](double scale) {
        if (auto self = weak.lock()) self->twoFingerPinch(scale);
    };
    bindModel();

    v_.btnFadeIn->setBackgroundImage(ui::Image::named("fadeIn_normal.png"));
    v_.btnFadeOut->setBackgroundImage(ui::Image::named("fadeOut_normal.png"));

    openButton_ = ui::BarButtonItem::withTitle("+", ui::BarButtonItem::Style::Plain,
                                               action(&RingtoneEditController::onBtnOpen));
    navigationItem().setRightBarButtonItem(openButton_);
    // Nothing is loaded yet: the controls wait for a song.
    enableControls(false);
    // Convert and Play stay on so that tapping them without a song reaches their own checks, which
    // ask for a song to be loaded first.
    v_.convertButton->setEnabled(true);
    v_.btnPlay->setEnabled(true);

    // The source sheet opens by itself once, after kOpenDelay (0.3 s); onBtnOpen drops this timer.
    openTimer_ =
        core::Timer::scheduled(kOpenDelay, core::Timer::Repeat::Once, [weak](core::Timer&) {
            if (auto self = weak.lock()) self->onBtnOpen();
        });
}

// The model lives and dies with this screen, so its callbacks may hold `this`.
void RingtoneEditController::bindModel() {
    model_.onWaveform = [this](core::Result<std::vector<float>> points) { showWaveform(points); };
    model_.onProgress = [this](double fraction) { v_.progressView->setProgress(fraction, true); };
    model_.onFinished = [this](core::Result<fs::path> ringtone) { conversionFinished(ringtone); };
}

void RingtoneEditController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Reported here as well as at load, so each return to the screen counts as a view.
    context_->analytics().screen(kScreenName);
}

void RingtoneEditController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // The music picker covers the screen without leaving it: the song plays on under it and
    // is still there when the picker is cancelled.
    if (mediaPickerController_ && context_->window().isPresented(mediaPickerController_.get()))
        return;
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    // Gone from the navigation stack for good: the player goes too. A screen that is only
    // covered (the saved-file picker) keeps it, to play again when it comes back.
    if (!navigationController()) player_.reset();
}

// ------------------------------------------------------------------------------------------
// The source sheet

void RingtoneEditController::onBtnOpen() {
    // Dropping the pending open keeps a tap on "+" and the delayed open from showing two sheets.
    openTimer_.reset();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    // Button 0 is the music library and 1 the saved files; Cancel or any other index does nothing
    // in actionSheet.
    kit::SourceSongChoice::showSheet({kSheetTitle, "iTunes Library", "Saved Files", "Cancel"},
                                     [weak](ui::AlertController&, int index) {
                                         if (auto self = weak.lock()) self->actionSheet(index);
                                     });
}

void RingtoneEditController::actionSheet(int clickedButtonAtIndex) {
    // The model decides whether a song may be opened now; when it refuses, the answer is dropped
    // silently.
    if (!model_.canStart(Model::Action::Open)) return;
    if (clickedButtonAtIndex == 0) {
        // The picker is kept so that viewDidDisappear can tell the screen is only covered, and so
        // that finishLoading can dismiss it.
        mediaPickerController_ = kit::SourceSongChoice::presentMusicPicker(*this, *this);
    } else if (clickedButtonAtIndex == 1) {
        // Files shorter than 30 seconds are taken: the conversion refuses them.
        kit::SourceSongChoice::pushSavedFilePicker(*this, this, false);
    }
}

void RingtoneEditController::mediaPicker(ui::MusicPickerController& picker,
                                         const std::vector<media::MediaItem>& items) {
    // An empty pick is treated like a cancel; otherwise only the first item is opened.
    if (items.empty()) {
        picker.dismiss(true);
        mediaPickerController_.reset();
        return;
    }
    // The picker stays up until the waveform is drawn.
    openMediaWithItem(items.front());
}

void RingtoneEditController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    picker.dismiss(true);
    mediaPickerController_.reset();
}

void RingtoneEditController::didSelectFile(const kit::File& file) {
    openMediaWithFile(file.filepath());
}

// ------------------------------------------------------------------------------------------
// Loading a song

void RingtoneEditController::showLoading() {
    // Unlike the conversion's overlay, the loading overlay has no mask. Playback stops and the old
    // waveform is cleared, so nothing of the previous song stays on screen.
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    ui::ProgressHUD::showWithStatus("Loading...");
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    v_.audioPlot->clear();
}

void RingtoneEditController::finishLoading() {
    // Closes the music picker after a library song has loaded; a saved-file load has no picker to
    // close.
    if (mediaPickerController_) {
        mediaPickerController_->dismiss(true);
        mediaPickerController_.reset();
    }
    ui::ProgressHUD::dismiss();
}

void RingtoneEditController::openMediaWithItem(const media::MediaItem& item) {
    // The overlay stays up until onWaveform reaches showWaveform, which calls finishLoading. The
    // title and length show at once from the model.
    showLoading();
    const auto song = model_.openItem(item);
    showSong(song.title, model_.songSeconds());
    // The player is made from the item's own asset address.
    makePlayerFor(item.assetURL());
}

void RingtoneEditController::openMediaWithFile(const fs::path& filepath) {
    showLoading();
    // The old player goes first, so a file that fails to open leaves no earlier song to play.
    player_.reset();
    auto song = model_.openFile(filepath);
    if (!song) {
        // Nothing to show, play or cut: say why instead of an empty screen.
        showSong(filepath.filename().string(), 0);
        finishLoading();
        app::FailureAlert::show(kOpenFailedKey, song.reason());
        return;
    }
    makePlayerFor(model_.url());
    showSong(song.value().title, song.value().seconds);
}

void RingtoneEditController::makePlayerFor(const std::string& url) {
    std::string error;
    // On failure the error is only logged and player_ stays null; makePlayer tries again on the
    // next Play.
    player_ = media::AudioPlayer::initWithContentsOfURL(url, &error);
    if (!player_) core::logLine("%s", error.c_str());
    if (player_) player_->setDelegate(weakSelf());
}

void RingtoneEditController::showSong(const std::string& title, double seconds) {
    v_.lblTitle->setText(title);
    v_.combinedStartEndTimeLabel->setText(lengthText(seconds));
    v_.slider->setMinimumValue(0);
    // The range is the whole song, so the slider can reach starts too late for 30 seconds. Those
    // are refused when converting, and kTooShort is shown.
    v_.slider->setMaximumValue(seconds);
    v_.slider->setValue(0);
    setWindowTexts(0);
    placeCursor(0);
    styleRingtoneWaveform(*v_.audioPlot);
    // A song without length has no window to mark, play or cut.
    enableControls(seconds > 0);
}

void RingtoneEditController::showWaveform(const core::Result<std::vector<float>>& points) {
    if (points) {
        v_.audioPlot->updateBuffer(points.value().data(), static_cast<int>(points.value().size()));
    }
    finishLoading();
    // The song still plays and cuts when only its copy or its drawing failed.
    if (!points) app::FailureAlert::show(kOpenFailedKey, points.reason());
    enableControls(model_.songSeconds() > 0);
}

void RingtoneEditController::enableControls(bool enabled) {
    v_.slider->setEnabled(enabled);
    v_.btnPlay->setEnabled(enabled);
    v_.btnFadeIn->setEnabled(enabled);
    v_.btnFadeOut->setEnabled(enabled);
    v_.convertButton->setEnabled(enabled);
    // The marker hides with the controls, so a screen without a song shows no window.
    v_.imgCursor->setHidden(!enabled);
}

// ------------------------------------------------------------------------------------------
// The window and playback

void RingtoneEditController::setWindowTexts(double seconds) {
    v_.combinedRingtoneStartTimeLabel->setText(startText(seconds));
    v_.combinedRingtoneEndTimeLabel->setText(endText(seconds));
}

void RingtoneEditController::placeCursor(double seconds) {
    // The marker covers the 30 seconds that will be cut: from the start point on.
    const auto band = Model::band(seconds, model_.songSeconds(), v_.audioPlot->frame().width());
    cursorWidth_ = band.width;
    v_.imgCursor->setFrame(ui::Rect(band.x, 0, band.width, v_.audioPlot->frame().height()));
}

void RingtoneEditController::showPlayImage() {
    v_.btnPlay->setImage(ui::Image::named(kPlayImage));
}

void RingtoneEditController::stopTimer() {
    timer_.reset();
}

bool RingtoneEditController::makePlayer() {
    // Creates the player lazily, for a song whose player was dropped when the screen left the
    // stack or failed to load. Returns true when a player exists afterwards.
    if (player_) return true;
    if (model_.url().empty()) return false;
    makePlayerFor(model_.url());
    return player_ != nullptr;
}

void RingtoneEditController::onBtnPlay() {
    if (model_.url().empty() || !makePlayer()) {
        ui::ProgressHUD::showErrorWithStatus(kNoSongToPlay);
        return;
    }
    // Play toggles: a tap while playing stops playback and the timer.
    if (player_->isPlaying()) {
        player_->stop();
        stopTimer();
        showPlayImage();
        return;
    }
    if (model_.songSeconds() <= 0) return;
    // Playback begins at the slider's start point, the first second of the ringtone.
    player_->setCurrentTime(v_.slider->value());
    player_->prepareToPlay();
    player_->play();
    stopTimer();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    // Each second, the timer moves slider, marker and times to the playing position. Since
    // trimAudio reads the slider, the start point is left wherever playback stopped.
    timer_ = core::Timer::scheduled(kTimerInterval, core::Timer::Repeat::Repeating,
                                    [weak](core::Timer&) {
                                        if (auto self = weak.lock()) self->updateSlider();
                                    });
    v_.btnPlay->setImage(ui::Image::named(kPauseImage));
}

void RingtoneEditController::updateSlider() {
    // With no player or no known duration, the view is left as it is.
    if (!player_ || player_->duration() <= 0) return;
    const double t = player_->currentTime();
    placeCursor(t);
    v_.slider->setValue(t, true);
    setWindowTexts(t);
}

void RingtoneEditController::onSliderChanged() {
    std::lock_guard lock(sliderLock_);
    const double v = v_.slider->value();
    placeCursor(v);
    setWindowTexts(v);
    // Dragging the start stops playback, so the timer cannot pull the slider back to the playing
    // position.
    if (player_) player_->stop();
    showPlayImage();
    stopTimer();
}

void RingtoneEditController::audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool) {
    // A callback from a player already replaced by another song is ignored.
    if (&player != player_.get()) return;
    // The end of the song ends playback: the timer stops and Play shows again.
    stopTimer();
    showPlayImage();
}

void RingtoneEditController::onBtnFadeIn() {
    // The model holds the fade state; the button mirrors it with a focus image and its selected
    // flag.
    const bool on = model_.toggleFadeIn();
    v_.btnFadeIn->setBackgroundImage(
        ui::Image::named(on ? "fadeIn_focus.png" : "fadeIn_normal.png"));
    v_.btnFadeIn->setSelected(on);
}

void RingtoneEditController::onBtnFadeOut() {
    const bool on = model_.toggleFadeOut();
    v_.btnFadeOut->setBackgroundImage(
        ui::Image::named(on ? "fadeOut_focus.png" : "fadeOut_normal.png"));
    v_.btnFadeOut->setSelected(on);
}

// ------------------------------------------------------------------------------------------
// The ringtone

void RingtoneEditController::onBtnConvert() {
    // One cut and conversion at a time.
    if (isConverting()) return;
    if (model_.url().empty()) {
        ui::ProgressHUD::showErrorWithStatus(kNoSongToConvert);
        return;
    }
    // The name comes from the alert's single text field; its only button both closes the alert and
    // starts the cut.
    auto alert = ui::AlertController::make(kNameTitle, kNameMessage);
    alert->addTextField();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    alert->addAction(kNameButton, ui::AlertController::Action::Style::Cancel,
                     [weak](ui::AlertController& answered) {
                         auto self = weak.lock();
                         if (!self) return;
                         const auto& fields = answered.textFields();
                         // An alert without fields yields an empty name, which is left to the
                         // model's check.
                         self->nameEntered(fields.empty() ? std::string() : fields[0]->text());
                     });
    alert->show(true);
}

void RingtoneEditController::nameEntered(const std::string& text) {
    // Checked again because the alert's answer arrives later, and a conversion may be running by
    // then.
    if (isConverting()) return;
    // When the model rejects the name, its error is shown and no cut starts.
    if (auto named = model_.setFilename(text); !named) {
        ui::ProgressHUD::showErrorWithStatus(named.error());
        return;
    }
    trimAudio();
}

void RingtoneEditController::trimAudio() {
    if (isConverting() || model_.url().empty()) return;
    // The slider's value becomes the float start point RingtoneCut works with. The model refuses a
    // start too late for 30 seconds with the kind TooShort.
    auto started = model_.convert(static_cast<float>(v_.slider->value()));
    if (!started) {
        // TooShort gets the editor's advice to pick an earlier start; any other failure shows its
        // reason's message.
        ui::ProgressHUD::showErrorWithStatus(started.errorKind() == core::ErrorKind::TooShort
                                                 ? std::string(kTooShort)
                                                 : app::FailureAlert::message(started.reason()));
        return;
    }
    // This runs only once the conversion has started: playback stops, and the black mask keeps all
    // input off until onFinished ends it.
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    v_.progressView->setProgress(0);
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus("Converting...");
}

void RingtoneEditController::endConversion() {
    ui::ProgressHUD::dismiss();
    // The mask goes back to none, so the next loading overlay does not block input.
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
}

void RingtoneEditController::conversionFinished(const core::Result<fs::path>& ringtone) {
    endConversion();
    if (ringtone) {
        // Back to the menu, if this screen is still there to leave.
        if (auto* navigation = navigationController()) navigation->popToRootViewController(true);
        return;
    }
    // On failure the screen stays with its song, fades and start as they were, and the alert puts
    // the reason's message in place of %@.
    showConversionAlert(EditorStyle::formatted(core::localizedString("Couldn't convert audio: %@"),
                                               ringtone.reason().message()));
}

// ------------------------------------------------------------------------------------------
// Zoom

void RingtoneEditController::twoFingerPinch(double scale) {
    ui::Rect frame = v_.viewContent->frame();
    // The new width comes from Model::zoomedWidth, given the current width, the pinch's scale, the
    // width before any zoom and the height.
    frame.size.width =
        Model::zoomedWidth(frame.width(), scale, unscaledContentWidth_, frame.height());
    v_.viewContent->setFrame(frame);
    // The marker keeps its place and its 30 seconds at the new scale.
    placeCursor(player_ && player_->isPlaying() ? player_->currentTime() : v_.slider->value());
    // The scroll area's content follows the new size so the zoomed waveform can be scrolled
    // across; the plot widens with it through its flexible width.
    v_.scrollContainer->setContentSize(v_.viewContent->frame().size);
}

}  // namespace sondrift::extraction

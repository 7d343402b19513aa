/*
 * Binds the player screen's views to PRPlayerModel and answers the file player's reports.
 * viewDidLoad wires every control to a member action through weak pointers, then hands the model a
 * delegate tied to the screen's own lifetime. viewWillAppear either opens the current item through
 * trackDidChange or, for the kept screen, re-reads the shared state. Track changes all end in
 * trackDidChange, which sets the title, arrows, duration and time and then refreshes the lock
 * screen's now-playing info. The delegate callbacks move the waveform and seek bar only while the
 * player plays, and renaming goes through an alert whose answer reaches renameDidClose.
 */
#include "library/PRPlayerViewController.h"

#include "app/FailureAlert.h"
#include "library/PlayerRename.h"
#include "library/PlayerState.h"
#include "platform/core/Localized.h"
#include "platform/core/TimeString.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace sondrift::library {
using core::localizedString;

namespace {
// The image name sent as the now-playing artwork by updateNowPlaying.
constexpr const char* kLockscreenArtwork = "Lockscreen";
}  // namespace

PRPlayerViewController::PRPlayerViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

PRPlayerViewController::~PRPlayerViewController() = default;

// Uses the aliasing constructor: the pointer addresses the FilePlayerDelegate base but shares the
// control block of shared_from_this(), so the screen must already be owned by a shared_ptr when
// this is called.
std::shared_ptr<media::FilePlayerDelegate> PRPlayerViewController::delegateSelf() {
    // Shares the screen's ownership: the player holds it weakly.
    return std::shared_ptr<media::FilePlayerDelegate>(
        shared_from_this(), static_cast<media::FilePlayerDelegate*>(this));
}

// A qualified call to PRPlayerModel's setter, which the header says stores the list in the shared
// state.
void PRPlayerViewController::setMediaItems(std::shared_ptr<FileList> mediaItems) {
    PRPlayerModel::setMediaItems(std::move(mediaItems));
}

// Same path as setMediaItems, for the current item.
void PRPlayerViewController::setMediaItem(std::shared_ptr<kit::File> mediaItem) {
    PRPlayerModel::setMediaItem(std::move(mediaItem));
}

// ------------------------------------------------------------------------------------------
// Lifecycle

void PRPlayerViewController::loadView() {
    // The root view takes the window's bounds; buildPRPlayerLayout fills it and answers the
    // outlets kept in views_, which stay null until this runs.
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    views_ = buildPRPlayerLayout(*root, model_.volumeImage());
    setView(std::move(root));
}

void PRPlayerViewController::viewDidLoad() {
    setTitle(localizedString("PlayerTitle"));
    context_->analytics().screen(kScreenName);

    // Every control holds only a weak pointer, so the views never keep the screen alive, and a
    // handler that fires after the screen is gone does nothing.
    std::weak_ptr<PRPlayerViewController> weak =
        std::static_pointer_cast<PRPlayerViewController>(shared_from_this());
    // on() turns a member action into a tap handler that locks the weak pointer first;
    // on(&PRPlayerViewController::showRename) gives a closure that runs showRename only while the
    // screen exists.
    auto on = [weak](void (PRPlayerViewController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    views_.titleLabel->onTap = on(&PRPlayerViewController::showRename);
    views_.togglePlayPause->onTap = on(&PRPlayerViewController::playButtonPressed);
    views_.previousTrackButton->onTap = on(&PRPlayerViewController::prevButtonPressed);
    views_.nextTrackButton->onTap = on(&PRPlayerViewController::nextButtonPressed);
    views_.repeatButton->onTap = on(&PRPlayerViewController::repeatButtonPressed);
    views_.shuffleButton->onTap = on(&PRPlayerViewController::shuffleButtonPressed);
    views_.volumeUpButton->onTap = on(&PRPlayerViewController::volumeUpButtonTapped);
    views_.volumeDownButton->onTap = on(&PRPlayerViewController::volumeDownButtonTapped);
    // The slider's handler passes the bar itself to progressChanged, so it is built by hand
    // instead of with on().
    views_.timeSlider->onValueChanged = [weak] {
        if (auto self = weak.lock()) self->progressChanged(*self->views_.timeSlider);
    };
    views_.timeSlider->onDragEnded = on(&PRPlayerViewController::progressEnd);

    // The model lives as long as the screen: its callbacks may use `this`.
    model_.onOverview = [this](const std::vector<float>& points) {
        // A vector of N overview points reaches the plot as updateBuffer(data, N).
        views_.audioPlot->updateBuffer(points.data(), static_cast<int>(points.size()));
    };
    // Once the opened track is ready, the play button's own action starts it, so the button's
    // selected state follows togglePlay's answer.
    model_.onReady = [this] { playButtonPressed(); };
    model_.makePlayer(delegateSelf());
}

void PRPlayerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Without a navigation controller the content starts at 0; otherwise it starts below the top
    // layout height, keeping its current height at a width of kPlayerWidth.
    const double top = navigationController() ? navigationController()->topLayoutHeight() : 0;
    views_.content->setFrame(ui::Rect(0, top, kPlayerWidth, views_.content->frame().height()));
    // The track opens as the screen starts to slide in, so its sound starts with the slide
    // instead of after it.
    if (!cameFromDraggableWidget_)
        trackDidChange(PRPlayerModel::mediaItem());
    else
        showSharedState();
}

void PRPlayerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Reported at each appearance, on top of the single report made at load.
    context_->analytics().screen(kScreenName);
    // firstResponder_ is what PlayerRemoteControl checks before passing lock-screen events to this
    // screen; it stays true until viewWillDisappear.
    context_->application().beginReceivingRemoteControlEvents();
    firstResponder_ = true;
}

void PRPlayerViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Reception stays on for the application: the delegate answers the lock screen's controls
    // once this screen is gone.
    firstResponder_ = false;
}

void PRPlayerViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Shows the navigation bar again as the screen leaves.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

bool PRPlayerViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned PRPlayerViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Tracks

void PRPlayerViewController::showArrows() {
    // Each arrow hides where the model says it leads nowhere; in a queue of three, previous hides
    // at index 0 and next at index 2.
    views_.previousTrackButton->setHidden(!model_.showsPrevious());
    views_.nextTrackButton->setHidden(!model_.showsNext());
}

void PRPlayerViewController::showTime(double seconds) {
    // The bar and the elapsed label always move together, both in seconds.
    views_.timeSlider->setCurrentValue(seconds);
    views_.elapsedPlayTimeLabel->setText(core::stringFromTime(seconds));
}

void PRPlayerViewController::showDuration(double seconds) {
    views_.durationLabel->setText(core::stringFromTime(seconds));
    // The bar's maximum is the duration in seconds, so its value shares a unit with showTime;
    // setupUI then reapplies the bar's look.
    views_.timeSlider->setMaximumValue(static_cast<float>(seconds));
    views_.timeSlider->setupUI();
}

void PRPlayerViewController::trackDidChange(const std::shared_ptr<kit::File>& file) {
    // With no current item the screen stays as it is.
    if (!file) return;
    views_.titleLabel->setText(PlayerRename::title(file->filepath()));
    showArrows();
    // Its answer is not used here: on failure the alert and the cleared plot have already been
    // shown, and the labels below still show the file's name and duration.
    openFileWithFilePathURL(*file);
    showDuration(model_.duration(*file));
    showTime(0);
    // Comes last because updateNowPlaying reads the title back from the label set above.
    updateNowPlaying();
}

bool PRPlayerViewController::openFileWithFilePathURL(const kit::File& file) {
    // The button reads paused while the new file opens; playback starts through onReady.
    views_.togglePlayPause->setSelected(false);
    // Nothing plays until the new file's overview has arrived.
    const auto opened = model_.open(file);
    // The plot is cleared so the previous file's waveform does not stay under the new name; the
    // message puts the failure's reason first, then the localized advice, joined by a space.
    if (!opened) {
        views_.audioPlot->clear();
        // Why, then what to do.
        showAlert(localizedString("PlayerOpenErrorTitle"),
                  app::FailureAlert::message(opened.reason()) + " " +
                      localizedString("PlayerOpenErrorMessage"),
                  localizedString("Ok"));
        return false;
    }
    // playedAudio swaps this overview look for the live look once sound plays.
    showOverviewLook(*views_.audioPlot);
    return true;
}

void PRPlayerViewController::showSharedState() {
    // The kept screen registers itself again as the shared player's delegate, so reports reach it
    // from now on.
    model_.adoptPlayer(delegateSelf());
    const auto& item = PRPlayerModel::mediaItem();
    // With no current item only the delegate changes.
    if (!item) return;
    views_.titleLabel->setText(PlayerRename::title(item->filepath()));
    showDuration(model_.duration(*item));
    // The position comes from the player rather than 0, since playback may have gone on while the
    // screen was away.
    showTime(model_.currentTime());
    showArrows();
    views_.togglePlayPause->setSelected(model_.isPlaying());
}

void PRPlayerViewController::updateNowPlaying() {
    // The title is read back from the label, so a new title must be on the label before this call;
    // duration and elapsed time come from the model's player.
    context_->application().setNowPlaying({
        {"title", views_.titleLabel->text()},
        {"playbackDuration", model_.playerDuration()},
        {"elapsedPlaybackTime", model_.currentTime()},
        {"artwork", kLockscreenArtwork},
    });
}

// ------------------------------------------------------------------------------------------
// Controls

void PRPlayerViewController::playButtonPressed() {
    // When togglePlay answers nothing the button is left as it is; otherwise it follows the new
    // playing state.
    if (auto playing = model_.togglePlay()) views_.togglePlayPause->setSelected(*playing);
}

void PRPlayerViewController::changeTrack(bool forward) {
    // Cleared first, so the button reads paused even when the model answers no item.
    views_.togglePlayPause->setSelected(false);
    // A null answer (no queue) changes nothing else on screen.
    if (auto item = model_.changeTrack(forward)) trackDidChange(item);
}

void PRPlayerViewController::prevButtonPressed() {
    changeTrack(false);
}

void PRPlayerViewController::nextButtonPressed() {
    changeTrack(true);
}

void PRPlayerViewController::repeatButtonPressed() {
    // The model answers the image name for the new mode, which becomes the button's normal-state
    // image.
    setCorrectRepeatButtomImage(model_.cycleRepeatMode());
}

void PRPlayerViewController::setCorrectRepeatButtomImage(const std::string& image) {
    views_.repeatButton->setImage(ui::Image::named(image), ui::Button::State::Normal);
}

void PRPlayerViewController::shuffleButtonPressed() {
    // The button's selected state leads: it flips first, then the model takes its new value.
    views_.shuffleButton->setSelected(!views_.shuffleButton->isSelected());
    model_.setShuffle(views_.shuffleButton->isSelected());
}

void PRPlayerViewController::volumeUpButtonTapped() {
    // Each volume step answers the image name for the new level, shown as the artwork background.
    views_.artworkBackground->setImage(ui::Image::named(model_.volumeUp()));
}

void PRPlayerViewController::volumeDownButtonTapped() {
    views_.artworkBackground->setImage(ui::Image::named(model_.volumeDown()));
}

// ------------------------------------------------------------------------------------------
// Seeking and the reports

void PRPlayerViewController::progressChanged(PRSeekBar& seekBar) {
    // The model gets the position together with the bar's maximum, and the elapsed label follows
    // only when the model accepts the seek.
    const double value = static_cast<float>(seekBar.currentValue());
    if (model_.seek(value, seekBar.maximumValue()))
        views_.elapsedPlayTimeLabel->setText(core::stringFromTime(value));
}

void PRPlayerViewController::progressEnd() {
    // The drag's end applies the final position again, then refreshes the lock screen's elapsed
    // time.
    progressChanged(*views_.timeSlider);
    updateNowPlaying();
}

void PRPlayerViewController::playedAudio(media::FilePlayer& player, const float* const* buffer,
                                         int frames, int channels) {
    // Reports while paused, with no channel or with no frames are dropped; only the first channel,
    // buffer[0], is drawn.
    if (!player.isPlaying() || channels < 1 || frames <= 0) return;
    // From the overview to the live look until the next file opens.
    if (showsOverviewLook(*views_.audioPlot)) showLiveLook(*views_.audioPlot);
    views_.audioPlot->updateBuffer(buffer[0], frames);
}

void PRPlayerViewController::updatedPosition(media::FilePlayer& player, std::int64_t framePosition,
                                             const std::shared_ptr<media::AudioFile>& file) {
    // Reports are dropped while paused and while a finger is on the bar, so playback does not pull
    // the handle away during a drag.
    if (!player.isPlaying() || views_.timeSlider->isTouchInside()) return;
    // When barValue answers no value the bar and label stay as they are.
    if (auto value =
            PRPlayerModel::barValue(framePosition, file, views_.timeSlider->maximumValue()))
        showTime(*value);
}

void PRPlayerViewController::reachedEndOfFile(media::FilePlayer& player) {
    // Restart needs nothing on screen; Stop shows paused and time 0; ChangeTrack opens the item
    // the model has already made current; Next does what a tap on next does.
    switch (model_.reachedEndOfFile(player)) {
        case EndOfTrack::Restart:
            break;
        case EndOfTrack::Stop:
            // Reads the player rather than assuming paused, so the button matches what the player
            // actually does.
            views_.togglePlayPause->setSelected(player.isPlaying());
            showTime(0);
            break;
        case EndOfTrack::ChangeTrack:
            trackDidChange(PRPlayerModel::mediaItem());
            break;
        case EndOfTrack::Next:
            nextButtonPressed();
            break;
    }
}

void PRPlayerViewController::remoteControlReceivedWithEvent(RemoteControlEvent event) {
    // The model maps the event to an action; None is ignored.
    switch (model_.actionFor(event)) {
        case PRPlayerModel::RemoteAction::TogglePlay:
            playButtonPressed();
            break;
        case PRPlayerModel::RemoteAction::Next:
            nextButtonPressed();
            break;
        case PRPlayerModel::RemoteAction::Previous:
            prevButtonPressed();
            break;
        case PRPlayerModel::RemoteAction::None:
            break;
    }
}

// ------------------------------------------------------------------------------------------
// Renaming

void PRPlayerViewController::showRename() {
    // Without a current item there is nothing to rename.
    if (!PRPlayerModel::mediaItem()) return;
    // The prompt asks for the name; "the name cannot be empty" is only the answer to an
    // empty one.
    auto alert =
        ui::AlertController::make(localizedString("RenameTitle"), localizedString("RenameMessage"));
    alert->view()->setTag(kRenameAlertTag);
    // The field starts with the model's current name text.
    const std::string current = model_.renameFieldText();
    alert->addTextField([&current](ui::TextField& field) { field.setText(current); });
    std::weak_ptr<PRPlayerViewController> weak =
        std::static_pointer_cast<PRPlayerViewController>(shared_from_this());
    // Cancel only closes the alert; Save sends the first text field's text to renameDidClose.
    alert->addAction(localizedString("Cancel"), ui::AlertController::Action::Style::Cancel);
    alert->addAction(localizedString("Save"), ui::AlertController::Action::Style::Default,
                     [weak](ui::AlertController& answered) {
                         auto self = weak.lock();
                         // The screen may be gone by the time the alert is answered, and an alert
                         // with no field gives nothing to read.
                         if (!self || answered.textFields().empty()) return;
                         self->renameDidClose(answered.textFields().front()->text());
                     });
    alert->show(true);
}

void PRPlayerViewController::renameDidClose(const std::string& typed) {
    const auto result = model_.rename(typed);
    switch (result.status) {
        // Only a successful rename changes the title label, using the title the model answers.
        case PlayerRename::Status::Renamed:
            views_.titleLabel->setText(result.title);
            break;
        case PlayerRename::Status::Unchanged:
            break;
        case PlayerRename::Status::EmptyName:
            showAlert(localizedString("NewFileNameTitle"), localizedString("NewFileNameMessage"),
                      localizedString("Ok"));
            break;
        case PlayerRename::Status::InvalidName:
        // These three failures share one alert.
        case PlayerRename::Status::NameTaken:
        case PlayerRename::Status::MoveFailed:
            showAlert("Title Error", "Title Change Failed", "OK");
            break;
    }
}

void PRPlayerViewController::showAlert(const std::string& title, const std::string& message,
                                       const std::string& button) {
    auto alert = ui::AlertController::make(title, message);
    // The single button closes the alert and does nothing else.
    alert->addAction(button, ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace sondrift::library

#include "library/PRPlayerViewController.h"

#include <system_error>

#include "library/PlayerRename.h"
#include "library/PlayerState.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/TimeString.h"
#include "platform/media/AssetDuration.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace sondrift::library {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

// The screen's layout (what the storyboard's scene fixes on the phone), in points below the
// navigation bar.
const ui::Color kBackground(0.01, 0.13, 0.2, 1);
const ui::Color kWave(1 / 255.0, 189 / 255.0, 242 / 255.0, 1);
constexpr double kWidth = 375;
constexpr const char* kLockscreenArtwork = "Lockscreen";

std::unique_ptr<ui::Button> imageButton(const ui::Rect& frame, const char* image,
                                        const char* selectedImage = nullptr) {
    auto button = std::make_unique<ui::Button>(frame);
    button->setImage(ui::Image::named(image));
    if (selectedImage)
        button->setImage(ui::Image::named(selectedImage), ui::Button::State::Selected);
    return button;
}

std::unique_ptr<ui::Label> timeLabel(const ui::Rect& frame, ui::TextAlignment alignment) {
    auto label = std::make_unique<ui::Label>(frame, core::stringFromTime(0));
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::named("HelveticaNeue-Light", 17));
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

PRPlayerViewController::PRPlayerViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

PRPlayerViewController::~PRPlayerViewController() {
    if (waveformJob_) waveformJob_->cancel();
}

std::shared_ptr<media::FilePlayerDelegate> PRPlayerViewController::delegateSelf() {
    // Shares the screen's ownership: the player holds it weakly.
    return std::shared_ptr<media::FilePlayerDelegate>(
        shared_from_this(), static_cast<media::FilePlayerDelegate*>(this));
}

// ------------------------------------------------------------------------------------------
// Hand-over

void PRPlayerViewController::setMediaItems(std::shared_ptr<FileList> mediaItems) {
    auto& state = PlayerState::shared();
    if (state.mediaItems() != mediaItems) state.setMediaItems(std::move(mediaItems));
}

void PRPlayerViewController::setMediaItem(std::shared_ptr<kit::File> mediaItem) {
    auto& state = PlayerState::shared();
    if (state.mediaItem() != mediaItem) state.setMediaItem(std::move(mediaItem));
}

void PRPlayerViewController::syncQueue() {
    const auto& state = PlayerState::shared();
    queue_.setMediaItems(state.mediaItems() ? *state.mediaItems() : FileList{});
    queue_.setMediaItem(state.mediaItem());
}

// ------------------------------------------------------------------------------------------
// Lifecycle

void PRPlayerViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);
    auto* content = root->add<ui::View>(ui::Rect(0, 0, kWidth, 603));
    content_ = content;

    auto title = std::make_unique<ui::Label>(ui::Rect(20, 10, kWidth - 40, 34));
    title->setTextColor(ui::Color::whiteColor());
    title->setFont(ui::Font::named("HelveticaNeue-Light", 22));
    title->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_ = content->addSubview(std::move(title));

    audioPlot_ = content->add<ui::AudioPlot>(ui::Rect(0, 52, kWidth, 90));

    // The seek bar circles the volume picture.
    timeSlider_ = content->add<PRSeekBar>(ui::Rect(62.5, 154, 250, 250));
    artworkBackground_ = content->add<PRArtwork>(ui::Rect(117.5, 209, 140, 140));
    artworkBackground_->setImage(ui::Image::named(volume_.imageName()));
    artworkBackground_->setContentMode(ui::ContentMode::ScaleAspectFit);

    elapsedPlayTimeLabel_ =
        content->addSubview(timeLabel(ui::Rect(20, 412, 120, 22), ui::TextAlignment::Left));
    durationLabel_ = content->addSubview(
        timeLabel(ui::Rect(kWidth - 140, 412, 120, 22), ui::TextAlignment::Right));

    previousTrackButton_ =
        content->addSubview(imageButton(ui::Rect(70, 452, 50, 50), "player_previous"));
    togglePlayPause_ = content->addSubview(
        imageButton(ui::Rect(152.5, 442, 70, 70), "player_play", "player_pause"));
    nextTrackButton_ = content->addSubview(imageButton(ui::Rect(255, 452, 50, 50), "player_next"));

    repeatButton_ = content->addSubview(imageButton(ui::Rect(24, 538, 44, 44), "Loop"));
    volumeDownButton_ = content->add<PRButton>(ui::Rect(105, 540, 64, 40));
    volumeDownButton_->setTitle("-");
    volumeUpButton_ = content->add<PRButton>(ui::Rect(206, 540, 64, 40));
    volumeUpButton_->setTitle("+");
    shuffleButton_ = content->addSubview(
        imageButton(ui::Rect(kWidth - 68, 538, 44, 44), "player_shuffle", "player_shuffle_on"));
    setView(std::move(root));
}

void PRPlayerViewController::viewDidLoad() {
    setTitle(localizedString("PlayerTitle"));
    queue_.setRepeatMode(RepeatMode::Off);
    queue_.setShuffleMode(ShuffleMode::InOrder);
    volume_ = PlayerVolume();

    audioPlot_->setBackgroundColor(kBackground);
    audioPlot_->setColor(kWave);
    showOverviewLook();

    context_->analytics().screen(kScreenName);

    std::weak_ptr<PRPlayerViewController> weak =
        std::static_pointer_cast<PRPlayerViewController>(shared_from_this());
    auto on = [weak](void (PRPlayerViewController::*action)()) {
        return [weak, action] {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    titleLabel_->onTap = on(&PRPlayerViewController::showRename);
    togglePlayPause_->onTap = on(&PRPlayerViewController::playButtonPressed);
    previousTrackButton_->onTap = on(&PRPlayerViewController::prevButtonPressed);
    nextTrackButton_->onTap = on(&PRPlayerViewController::nextButtonPressed);
    repeatButton_->onTap = on(&PRPlayerViewController::repeatButtonPressed);
    shuffleButton_->onTap = on(&PRPlayerViewController::shuffleButtonPressed);
    volumeUpButton_->onTap = on(&PRPlayerViewController::volumeUpButtonTapped);
    volumeDownButton_->onTap = on(&PRPlayerViewController::volumeDownButtonTapped);
    timeSlider_->onValueChanged = [weak] {
        if (auto self = weak.lock()) self->progressChanged(*self->timeSlider_);
    };
    timeSlider_->onDragEnded = on(&PRPlayerViewController::progressEnd);

    isLoading_ = false;

    // One shared player: a new screen's replaces the one before, which stops.
    auto& state = PlayerState::shared();
    if (state.player()) state.player()->pause();
    state.setPlayer(media::FilePlayer::make(delegateSelf()));
}

void PRPlayerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    const double top = navigationController() ? navigationController()->topLayoutHeight() : 0;
    content_->setFrame(ui::Rect(0, top, kWidth, content_->frame().height()));
    // The track opens as the screen starts to slide in, so its sound starts with the slide
    // instead of after it.
    if (!cameFromDraggableWidget_)
        trackDidChange(PlayerState::shared().mediaItem());
    else
        showSharedState();
}

void PRPlayerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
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
    syncQueue();
    previousTrackButton_->setHidden(!queue_.showsPrevious());
    nextTrackButton_->setHidden(!queue_.showsNext());
}

void PRPlayerViewController::showOverviewLook() {
    audioPlot_->setPlotType(ui::AudioPlot::PlotType::Buffer);
    audioPlot_->setShouldFill(true);
    audioPlot_->setShouldMirror(true);
}

void PRPlayerViewController::trackDidChange(const std::shared_ptr<kit::File>& file) {
    if (!file) return;
    titleLabel_->setText(PlayerRename::title(file->filepath()));
    showArrows();
    // Nothing plays until the new file's overview has arrived.
    isLoading_ = false;
    openFileWithFilePathURL(file->filepath());
    // The duration is the opened file's: one reading of a long file's index serves both.
    const auto& opened = PlayerState::shared().audioFile();
    const double duration =
        opened ? opened->duration() : media::AssetDuration::seconds(file->filepath());
    durationLabel_->setText(core::stringFromTime(duration));
    elapsedPlayTimeLabel_->setText(core::stringFromTime(0));
    timeSlider_->setCurrentValue(0);
    timeSlider_->setMaximumValue(static_cast<float>(duration));
    timeSlider_->setupUI();
    updateNowPlaying();
}

bool PRPlayerViewController::openFileWithFilePathURL(const fs::path& path) {
    auto& state = PlayerState::shared();
    const auto& player = state.player();
    if (player) player->pause();
    togglePlayPause_->setSelected(false);
    if (waveformJob_) waveformJob_->cancel();
    waveformJob_.reset();

    std::error_code error;
    std::string reason = "there is no file at this place";
    std::shared_ptr<media::AudioFile> file;
    if (fs::is_regular_file(path, error))
        file = media::AudioFile::open(path, &reason, media::AudioFile::Keep::readerForOverview);
    // The overview is read while the player opens its own reader of the file.
    if (file) waveformJob_ = readOverview(file);
    if (!file || !player || !player->setAudioFile(file, &reason)) {
        if (waveformJob_) waveformJob_->cancel();
        waveformJob_.reset();
        // The player lets go of the file it played before: play/pause stays inert until
        // another track opens, so nothing sounds under this file's title.
        state.setAudioFile(nullptr);
        if (player) player->setAudioFile(nullptr);
        audioPlot_->clear();
        core::logLine("The player cannot open %s: %s", path.c_str(), reason.c_str());
        showAlert(localizedString("PlayerOpenErrorTitle"),
                  localizedString("PlayerOpenErrorMessage"), localizedString("Ok"));
        return false;
    }
    state.setAudioFile(file);
    showOverviewLook();
    return true;
}

std::shared_ptr<core::BackgroundJob> PRPlayerViewController::readOverview(
    const std::shared_ptr<media::AudioFile>& file) {
    std::weak_ptr<media::AudioFile> opened = file;
    return file->getWaveformData<PRPlayerViewController>(
        std::static_pointer_cast<PRPlayerViewController>(shared_from_this()),
        [opened](PRPlayerViewController& screen, core::Result<media::WaveformData> overview) {
            // An overview of a file that has since been replaced changes nothing.
            const auto current = PlayerState::shared().audioFile();
            if (!current || current != opened.lock()) return;
            if (overview) {
                const auto& points = overview.value().first();
                screen.audioPlot_->updateBuffer(points.data(), static_cast<int>(points.size()));
            }
            screen.isLoading_ = true;
            screen.playButtonPressed();
        },
        media::AudioFile::kDefaultWaveformPoints, media::AudioFile::WaveformRead::sparse);
}

void PRPlayerViewController::showSharedState() {
    auto& state = PlayerState::shared();
    // The screen's reports come back to it, whichever screen made the player.
    if (state.player()) state.player()->setDelegate(delegateSelf());
    const auto& item = state.mediaItem();
    if (!item) return;
    const auto& player = state.player();
    const auto& file = state.audioFile();
    const double duration =
        file ? file->duration() : media::AssetDuration::seconds(item->filepath());
    titleLabel_->setText(PlayerRename::title(item->filepath()));
    durationLabel_->setText(core::stringFromTime(duration));
    timeSlider_->setMaximumValue(static_cast<float>(duration));
    timeSlider_->setupUI();
    const double now = player && file ? player->currentTime() : 0;
    timeSlider_->setCurrentValue(now);
    elapsedPlayTimeLabel_->setText(core::stringFromTime(now));
    showArrows();
    togglePlayPause_->setSelected(player && player->isPlaying());
    isLoading_ = file && player && player->audioFile() == file;
}

void PRPlayerViewController::updateNowPlaying() {
    const auto& player = PlayerState::shared().player();
    context_->application().setNowPlaying({
        {"title", titleLabel_->text()},
        {"playbackDuration", player ? player->duration() : 0.0},
        {"elapsedPlaybackTime", player ? player->currentTime() : 0.0},
        {"artwork", kLockscreenArtwork},
    });
}

// ------------------------------------------------------------------------------------------
// Controls

void PRPlayerViewController::playButtonPressed() {
    if (!isLoading_) return;
    const auto& player = PlayerState::shared().player();
    if (!player) return;
    const bool wasPlaying = player->isPlaying();
    togglePlayPause_->setSelected(!wasPlaying);
    if (wasPlaying)
        player->pause();
    else
        player->play();
}

void PRPlayerViewController::changeTrack(bool forward) {
    syncQueue();
    togglePlayPause_->setSelected(false);
    if (const auto& player = PlayerState::shared().player()) player->pause();
    if (queue_.hasQueue()) {
        auto item = forward ? queue_.next() : queue_.previous();
        setMediaItem(item);
        trackDidChange(item);
    }
    isLoading_ = false;
}

void PRPlayerViewController::prevButtonPressed() {
    changeTrack(false);
}

void PRPlayerViewController::nextButtonPressed() {
    changeTrack(true);
}

void PRPlayerViewController::repeatButtonPressed() {
    queue_.cycleRepeatMode();
    setCorrectRepeatButtomImage();
}

void PRPlayerViewController::setCorrectRepeatButtomImage() {
    repeatButton_->setImage(ui::Image::named(queue_.repeatImageName()), ui::Button::State::Normal);
}

void PRPlayerViewController::shuffleButtonPressed() {
    shuffleButton_->setSelected(!shuffleButton_->isSelected());
    queue_.setShuffleMode(shuffleButton_->isSelected() ? ShuffleMode::Shuffle
                                                       : ShuffleMode::InOrder);
}

void PRPlayerViewController::volumeUpButtonTapped() {
    const auto& player = PlayerState::shared().player();
    const float now = player ? player->volume() : 1.0f;
    const float next = volume_.volumeUp(now);
    if (player) player->setVolume(next);
    artworkBackground_->setImage(ui::Image::named(volume_.imageName()));
}

void PRPlayerViewController::volumeDownButtonTapped() {
    const auto& player = PlayerState::shared().player();
    const float now = player ? player->volume() : 1.0f;
    const float next = volume_.volumeDown(now);
    if (player) player->setVolume(next);
    artworkBackground_->setImage(ui::Image::named(volume_.imageName()));
}

// ------------------------------------------------------------------------------------------
// Seeking and the reports

void PRPlayerViewController::progressChanged(PRSeekBar& seekBar) {
    const auto& state = PlayerState::shared();
    const auto& file = state.audioFile();
    const float maximum = static_cast<float>(seekBar.maximumValue());
    // A file of no length (or none at all) has nowhere to seek: 0/0 is no frame.
    if (!file || !state.player() || !(maximum > 0) || file->totalFrames() <= 0) return;
    const float value = static_cast<float>(seekBar.currentValue());
    const auto frame =
        static_cast<std::int64_t>(value * static_cast<float>(file->totalFrames()) / maximum);
    state.player()->seekToFrame(frame);
    elapsedPlayTimeLabel_->setText(core::stringFromTime(value));
}

void PRPlayerViewController::progressEnd() {
    progressChanged(*timeSlider_);
    updateNowPlaying();
}

void PRPlayerViewController::playedAudio(media::FilePlayer& player, const float* const* buffer,
                                         int frames, int channels) {
    if (!player.isPlaying() || channels < 1 || frames <= 0) return;
    if (audioPlot_->plotType() == ui::AudioPlot::PlotType::Buffer && audioPlot_->shouldFill() &&
        audioPlot_->shouldMirror()) {
        // From the overview to the live look until the next file opens.
        audioPlot_->setShouldFill(false);
        audioPlot_->setShouldMirror(false);
    }
    audioPlot_->updateBuffer(buffer[0], frames);
}

void PRPlayerViewController::updatedPosition(media::FilePlayer& player, std::int64_t framePosition,
                                             const std::shared_ptr<media::AudioFile>& file) {
    if (!player.isPlaying() || timeSlider_->isTouchInside() || !file) return;
    const std::int64_t total = file->totalFrames();
    if (total <= 0) return;
    const float value = static_cast<float>(framePosition) / static_cast<float>(total) *
                        static_cast<float>(timeSlider_->maximumValue());
    timeSlider_->setCurrentValue(value);
    elapsedPlayTimeLabel_->setText(core::stringFromTime(value));
}

void PRPlayerViewController::reachedEndOfFile(media::FilePlayer& player) {
    syncQueue();
    switch (queue_.endOfTrack()) {
        case EndOfTrack::Restart:
            player.seekToFrame(0);
            player.play();
            break;
        case EndOfTrack::Stop:
            player.seekToFrame(0);
            player.pause();
            togglePlayPause_->setSelected(player.isPlaying());
            timeSlider_->setCurrentValue(0);
            elapsedPlayTimeLabel_->setText(core::stringFromTime(0));
            break;
        case EndOfTrack::ChangeTrack: {
            auto item = queue_.mediaItem();
            setMediaItem(item);
            trackDidChange(item);
            break;
        }
        case EndOfTrack::Next:
            nextButtonPressed();
            break;
    }
}

// ------------------------------------------------------------------------------------------
// Remote control

void PRPlayerViewController::remoteControlReceivedWithEvent(RemoteControlEvent event) {
    const auto& player = PlayerState::shared().player();
    const bool playing = player && player->isPlaying();
    switch (event) {
        // The page's separate play and pause controls only play and only pause.
        case RemoteControlEvent::Play:
            if (!playing) playButtonPressed();
            break;
        case RemoteControlEvent::Pause:
            if (playing) playButtonPressed();
            break;
        case RemoteControlEvent::Stop:
        case RemoteControlEvent::TogglePlayPause:
            playButtonPressed();
            break;
        case RemoteControlEvent::NextTrack:
        case RemoteControlEvent::BeginSeekingForward:
            nextButtonPressed();
            break;
        case RemoteControlEvent::PreviousTrack:
        case RemoteControlEvent::BeginSeekingBackward:
            prevButtonPressed();
            break;
    }
}

// ------------------------------------------------------------------------------------------
// Renaming

void PRPlayerViewController::showRename() {
    const auto item = PlayerState::shared().mediaItem();
    if (!item) return;
    auto alert = ui::AlertController::make(localizedString("RenameTitle"),
                                           localizedString("NewFileNameTitle"));
    alert->view()->setTag(kRenameAlertTag);
    const std::string current = PlayerRename::fieldText(item->filepath());
    alert->addTextField([&current](ui::TextField& field) { field.setText(current); });
    std::weak_ptr<PRPlayerViewController> weak =
        std::static_pointer_cast<PRPlayerViewController>(shared_from_this());
    alert->addAction(localizedString("Cancel"), ui::AlertController::Action::Style::Cancel);
    alert->addAction(localizedString("Save"), ui::AlertController::Action::Style::Default,
                     [weak](ui::AlertController& answered) {
                         auto self = weak.lock();
                         if (!self || answered.textFields().empty()) return;
                         self->renameDidClose(answered.textFields().front()->text());
                     });
    alert->show(true);
}

void PRPlayerViewController::renameDidClose(const std::string& typed) {
    const auto item = PlayerState::shared().mediaItem();
    if (!item) return;
    const auto result = PlayerRename::rename(*item, typed);
    switch (result.status) {
        case PlayerRename::Status::Renamed:
            titleLabel_->setText(result.title);
            break;
        case PlayerRename::Status::Unchanged:
            break;
        case PlayerRename::Status::EmptyName:
            showAlert(localizedString("NewFileNameTitle"), localizedString("NewFileNameMessage"),
                      localizedString("Ok"));
            break;
        case PlayerRename::Status::InvalidName:
        case PlayerRename::Status::NameTaken:
        case PlayerRename::Status::MoveFailed:
            core::logLine("The player cannot rename %s: %s", item->filepath().c_str(),
                          result.error.c_str());
            showAlert("Title Error", "Title Change Failed", "OK");
            break;
    }
}

void PRPlayerViewController::showAlert(const std::string& title, const std::string& message,
                                       const std::string& button) {
    auto alert = ui::AlertController::make(title, message);
    alert->addAction(button, ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace sondrift::library

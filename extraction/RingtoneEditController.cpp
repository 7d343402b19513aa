#include "extraction/RingtoneEditController.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/FailureAlert.h"
#include "extraction/EditorStyle.h"
#include "extraction/RingtoneCut.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/MediaURL.h"
#include "platform/services/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
namespace {

// The screen's layout (what the storyboard's scene fixes on the phone).
constexpr double kWaveHeight = 150;
constexpr double kPlaySize = 60;

std::string minutesAndSeconds(const char* format, int minutes, int seconds) {
    char text[64];
    std::snprintf(text, sizeof text, format, minutes, seconds);
    return text;
}

void showConversionAlert(const std::string& message) {
    auto alert = ui::AlertController::make(core::localizedString("Converting audio"), message);
    alert->addAction(core::localizedString("OK"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace

RingtoneEditController::RingtoneEditController(app::AppContextPtr context)
    : context_(std::move(context)) {}

RingtoneEditController::~RingtoneEditController() {
    timer_.reset();
    openTimer_.reset();
    if (waveformJob_) waveformJob_->cancel();
    if (copySession_) copySession_->cancelExport();
    if (cutJob_) cutJob_->cancel();
    if (conversion_) conversion_->cancelExport();
    if (converting_) {
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    }
    if (player_) player_->stop();
}

std::weak_ptr<RingtoneEditController> RingtoneEditController::weakSelf() {
    return std::static_pointer_cast<RingtoneEditController>(shared_from_this());
}

unsigned RingtoneEditController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::AllButUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Texts

std::string RingtoneEditController::startText(double seconds) {
    const auto t = static_cast<int>(seconds);
    return minutesAndSeconds("Start Time: %02d:%02d", t / 60, t % 60);
}

std::string RingtoneEditController::endText(double seconds) {
    const auto t = static_cast<int>(seconds);
    int minutes = t / 60;
    int rest = t % 60 + 30;
    if (rest >= 60) {
        rest -= 60;
        ++minutes;
    }
    return minutesAndSeconds("End Time: %02d:%02d", minutes, rest);
}

std::string RingtoneEditController::lengthText(double seconds) {
    const auto d = static_cast<float>(seconds);
    const auto minutes = static_cast<int>(d / 60);
    const auto rest = static_cast<int>(d - static_cast<float>(minutes) * 60);
    return minutesAndSeconds("00:00 / %02d:%02d", minutes, rest);
}

// ------------------------------------------------------------------------------------------
// Layout and lifecycle

void RingtoneEditController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(EditorStyle::kBackground);
    const double width = root->bounds().width();

    double y = EditorStyle::kTop + 12;
    scrollContainer_ = root->add<ui::ScrollView>(ui::Rect(0, y, width, kWaveHeight));
    scrollContainer_->setShowsVerticalScrollIndicator(false);
    scrollContainer_->setBackgroundColor(ui::Color::whiteColor());
    viewContent_ = scrollContainer_->add<ui::View>(ui::Rect(0, 0, width, kWaveHeight));
    audioPlot_ = viewContent_->add<ui::AudioPlot>(ui::Rect(0, 0, width, kWaveHeight));
    audioPlot_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    imgCursor_ = viewContent_->add<ui::ImageView>(ui::Rect(0, 0, 0, kWaveHeight),
                                                  ui::Image::named("ringtone_cursor"));
    imgCursor_->setHidden(true);
    scrollContainer_->setContentSize(viewContent_->frame().size);
    unscaledContentWidth_ = width;
    y += kWaveHeight + 10;

    lblTitle_ = root->addSubview(EditorStyle::textLabel(ui::Rect(16, y, width - 32, 22), 16));
    lblTitle_->setTextAlignment(ui::TextAlignment::Center);
    y += 24;
    combinedStartEndTimeLabel_ =
        root->addSubview(EditorStyle::textLabel(ui::Rect(16, y, width - 32, 20), 14));
    combinedStartEndTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    combinedStartEndTimeLabel_->setText("00:00 / 00:00");
    y += 28;
    slider_ = root->add<ui::Slider>(ui::Rect(16, y, width - 32, 34));
    slider_->setMinimumTrackTintColor(EditorStyle::kAccent);
    y += 40;
    combinedRingtoneStartTimeLabel_ =
        root->addSubview(EditorStyle::textLabel(ui::Rect(16, y, width / 2 - 16, 20), 14));
    combinedRingtoneEndTimeLabel_ =
        root->addSubview(EditorStyle::textLabel(ui::Rect(width / 2, y, width / 2 - 16, 20), 14));
    combinedRingtoneEndTimeLabel_->setTextAlignment(ui::TextAlignment::Right);
    combinedRingtoneStartTimeLabel_->setText(startText(0));
    combinedRingtoneEndTimeLabel_->setText(endText(0));
    y += 36;

    const double fadeWidth = 110, fadeHeight = 44;
    btnFadeIn_ = root->add<ui::Button>(
        ui::Rect(16, y + (kPlaySize - fadeHeight) / 2, fadeWidth, fadeHeight));
    btnPlay_ = root->add<ui::Button>(ui::Rect((width - kPlaySize) / 2, y, kPlaySize, kPlaySize));
    btnPlay_->setImage(ui::Image::named(kPlayImage));
    btnFadeOut_ = root->add<ui::Button>(
        ui::Rect(width - 16 - fadeWidth, y + (kPlaySize - fadeHeight) / 2, fadeWidth, fadeHeight));
    y += kPlaySize + 30;

    convertButton_ = root->add<ui::Button>(ui::Rect(50, y, width - 100, 48));
    convertButton_->setTitle("Create Ringtone");
    convertButton_->setTitleColor(ui::Color::whiteColor());
    convertButton_->setTitleColor(ui::Color::white(1, 0.4), ui::Button::State::Disabled);
    convertButton_->setTitleFont(ui::Font::boldSystem(18));
    convertButton_->setBackgroundColor(EditorStyle::kAccent);
    y += 48 + 20;

    progressViewContainerView_ = root->add<ui::View>(ui::Rect(50, y, width - 100, 20));
    progressViewContainerView_->setBackgroundColor(ui::Color::white(1, 0.15));
    progressView_ =
        progressViewContainerView_->add<ui::ProgressView>(ui::Rect(8, 8, width - 116, 4));
    progressView_->setProgressTintColor(EditorStyle::kAccent);
    setView(std::move(root));
}

void RingtoneEditController::viewDidLoad() {
    // The waveform: black on white.
    audioPlot_->setColor(ui::Color(0, 0, 0, 1));
    audioPlot_->setBackgroundColor(ui::Color::whiteColor());
    convertButton_->setCornerRadius(14);
    progressViewContainerView_->setCornerRadius(5);
    context_->analytics().screen(kScreenName);
    setTitle("Ringtones");

    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    auto action = [weak](void (RingtoneEditController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    btnPlay_->onTap = action(&RingtoneEditController::onBtnPlay);
    btnFadeIn_->onTap = action(&RingtoneEditController::onBtnFadeIn);
    btnFadeOut_->onTap = action(&RingtoneEditController::onBtnFadeOut);
    convertButton_->onTap = action(&RingtoneEditController::onBtnConvert);
    slider_->onValueChanged = action(&RingtoneEditController::onSliderChanged);
    // The pinch on the content zooms it horizontally.
    viewContent_->onPinch = [weak](double scale) {
        if (auto self = weak.lock()) self->twoFingerPinch(scale);
    };

    fadeInSelected_ = false;
    fadeOutSelected_ = false;
    btnFadeIn_->setBackgroundImage(ui::Image::named("fadeIn_normal.png"));
    btnFadeOut_->setBackgroundImage(ui::Image::named("fadeOut_normal.png"));

    openButton_ = ui::BarButtonItem::withTitle("+", ui::BarButtonItem::Style::Plain,
                                               action(&RingtoneEditController::onBtnOpen));
    navigationItem().setRightBarButtonItem(openButton_);
    // Nothing is loaded yet: the controls wait for a song.
    enableControls(false);
    convertButton_->setEnabled(true);
    btnPlay_->setEnabled(true);

    openTimer_ =
        core::Timer::scheduled(kOpenDelay, core::Timer::Repeat::Once, [weak](core::Timer&) {
            if (auto self = weak.lock()) self->onBtnOpen();
        });
}

void RingtoneEditController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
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
    auto* navigation = navigationController();
    if (!navigation) player_.reset();
}

// ------------------------------------------------------------------------------------------
// The source sheet

void RingtoneEditController::onBtnOpen() {
    openTimer_.reset();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    kit::SourceSongChoice::showSheet({kSheetTitle, "iTunes Library", "Saved Files", "Cancel"},
                                     [weak](ui::AlertController&, int index) {
                                         if (auto self = weak.lock()) self->actionSheet(index);
                                     });
}

void RingtoneEditController::actionSheet(int clickedButtonAtIndex) {
    if (converting_) return;
    if (clickedButtonAtIndex == 0) {
        mediaPickerController_ = kit::SourceSongChoice::presentMusicPicker(*this, *this);
    } else if (clickedButtonAtIndex == 1) {
        // Files shorter than 30 seconds are taken: the conversion refuses them.
        kit::SourceSongChoice::pushSavedFilePicker(*this, this, false);
    }
}

void RingtoneEditController::mediaPicker(ui::MusicPickerController& picker,
                                         const std::vector<media::MediaItem>& items) {
    if (items.empty()) {
        picker.dismiss(true);
        mediaPickerController_.reset();
        return;
    }
    // The picker stays up until the waveform is drawn.
    item_ = items.front();
    openMediaWithItem(*item_);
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
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    ui::ProgressHUD::showWithStatus("Loading...");
}

void RingtoneEditController::finishLoading() {
    if (mediaPickerController_) {
        mediaPickerController_->dismiss(true);
        mediaPickerController_.reset();
    }
    ui::ProgressHUD::dismiss();
}

void RingtoneEditController::styleWaveform() {
    audioPlot_->setColor(ui::Color(0, 0, 0, 1));
    audioPlot_->setBackgroundColor(ui::Color::whiteColor());
    audioPlot_->setPlotType(ui::AudioPlot::PlotType::Buffer);
    audioPlot_->setShouldFill(true);
    audioPlot_->setShouldMirror(true);
}

void RingtoneEditController::showSong(const std::string& title, double seconds) {
    lblTitle_->setText(title);
    songSeconds_ = seconds > 0 && std::isfinite(seconds) ? seconds : 0;
    combinedStartEndTimeLabel_->setText(lengthText(songSeconds_));
    const double plotWidth = audioPlot_->frame().width();
    cursorWidth_ = songSeconds_ > 0 ? plotWidth * RingtoneCut::kLengthSeconds / songSeconds_ : 0;
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(songSeconds_);
    slider_->setValue(0);
    setWindowTexts(0);
    placeCursor(0);
    styleWaveform();
    // A song without length has no window to mark, play or cut.
    enableControls(songSeconds_ > 0);
}

void RingtoneEditController::enableControls(bool enabled) {
    slider_->setEnabled(enabled);
    btnPlay_->setEnabled(enabled);
    btnFadeIn_->setEnabled(enabled);
    btnFadeOut_->setEnabled(enabled);
    convertButton_->setEnabled(enabled);
    imgCursor_->setHidden(!enabled);
}

void RingtoneEditController::openMediaWithItem(const media::MediaItem& item) {
    showLoading();
    const std::string assetURL = item.assetURL();
    url_ = assetURL;
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    showSong(item.title, static_cast<float>(item.playbackDuration));
    audioPlot_->clear();
    audioFile_.reset();
    openMediaItem(item);
    std::string error;
    player_ = media::AudioPlayer::initWithContentsOfURL(assetURL, &error);
    if (player_) player_->setDelegate(weakSelf());
}

void RingtoneEditController::openMediaItem(const media::MediaItem& item) {
    if (copySession_) copySession_->cancelExport();
    if (waveformJob_) waveformJob_->cancel();
    if (item.path.empty()) {
        core::logLine("Media item's URL not found");
        url_.clear();
        finishLoading();
        return;
    }
    // Named by the item's persistent identifier: a title may hold "/" or "..", and two songs
    // may share one.
    const fs::path copy = core::AppHome::caches() / (std::to_string(item.persistentID) + ".m4a");
    std::error_code ec;
    if (fs::exists(copy, ec) && !fs::remove(copy, ec))
        core::logLine("error deleting file: %s", ec.message().c_str());
    auto session = media::M4AExportSession::exportSessionWithMediaItem(item);
    session->setOutputPath(copy);
    copySession_ = session;
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    session->exportAsynchronouslyWithCompletionHandler([weak, session, copy] {
        auto self = weak.lock();
        if (!self || self->copySession_ != session) return;
        self->copySession_.reset();
        using Status = media::M4AExportSession::Status;
        switch (session->status()) {
            case Status::Completed:
                self->loadWaveform(copy);
                return;
            case Status::Failed:
                core::logLine("Copy of the song failed: %s", session->error().c_str());
                break;
            default:
                core::logLine("Exporter status not fialed or complete: %ld",
                              static_cast<long>(session->status()));
                break;
        }
        // No copy, no waveform: the picker and the overlay go all the same.
        self->finishLoading();
    });
}

void RingtoneEditController::openMediaWithFile(const fs::path& filepath) {
    showLoading();
    item_.reset();
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    const std::string fileURL = media::MediaURL::fileURLWithPath(filepath);
    std::string error;
    player_ = media::AudioPlayer::initWithContentsOfURL(fileURL, &error);
    if (!player_) core::logLine("%s", error.c_str());
    if (player_) player_->setDelegate(weakSelf());
    const double d = player_ ? static_cast<float>(player_->duration()) : 0.0;
    url_ = fileURL;
    showSong(filepath.filename().string(), d);
    audioPlot_->clear();
    loadWaveform(filepath);
}

void RingtoneEditController::loadWaveform(const fs::path& path) {
    if (waveformJob_) waveformJob_->cancel();
    std::string error;
    audioFile_ = media::AudioFile::open(path, &error);
    if (!audioFile_) {
        core::logLine("Cannot read the waveform of %s: %s", path.c_str(), error.c_str());
        finishLoading();
        return;
    }
    waveformJob_ = audioFile_->getWaveformData<RingtoneEditController>(
        std::static_pointer_cast<RingtoneEditController>(shared_from_this()),
        [](RingtoneEditController& self, core::Result<media::WaveformData> data) {
            self.showWaveform(data);
        });
}

void RingtoneEditController::showWaveform(const core::Result<media::WaveformData>& data) {
    waveformJob_.reset();
    if (data) {
        const auto& points = data.value().first();
        audioPlot_->updateBuffer(points.data(), static_cast<int>(points.size()));
    }
    finishLoading();
}

// ------------------------------------------------------------------------------------------
// The window and playback

void RingtoneEditController::setWindowTexts(double seconds) {
    combinedRingtoneStartTimeLabel_->setText(startText(seconds));
    combinedRingtoneEndTimeLabel_->setText(endText(seconds));
}

void RingtoneEditController::placeCursor(double seconds) {
    const double width = audioPlot_->frame().width();
    const double duration = player_ && player_->duration() > 0 ? player_->duration() : songSeconds_;
    ui::Rect frame = imgCursor_->frame();
    frame.size.width = cursorWidth_;
    frame.size.height = audioPlot_->frame().height();
    imgCursor_->setFrame(frame);
    if (duration <= 0) return;
    const ui::Point center = imgCursor_->center();
    imgCursor_->setCenter({seconds * width / duration, center.y});
}

void RingtoneEditController::showPlayImage() {
    btnPlay_->setImage(ui::Image::named(kPlayImage));
}

void RingtoneEditController::stopTimer() {
    timer_.reset();
}

bool RingtoneEditController::makePlayer() {
    if (player_) return true;
    if (url_.empty()) return false;
    std::string error;
    player_ = media::AudioPlayer::initWithContentsOfURL(url_, &error);
    if (!player_) {
        core::logLine("%s", error.c_str());
        return false;
    }
    player_->setDelegate(weakSelf());
    return true;
}

void RingtoneEditController::onBtnPlay() {
    if (url_.empty() || !makePlayer()) {
        ui::ProgressHUD::showErrorWithStatus(kNoSongToPlay);
        return;
    }
    if (player_->isPlaying()) {
        player_->stop();
        stopTimer();
        showPlayImage();
        return;
    }
    if (songSeconds_ <= 0) return;
    player_->setCurrentTime(slider_->value());
    player_->prepareToPlay();
    player_->play();
    stopTimer();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    timer_ = core::Timer::scheduled(kTimerInterval, core::Timer::Repeat::Repeating,
                                    [weak](core::Timer&) {
                                        if (auto self = weak.lock()) self->updateSlider();
                                    });
    btnPlay_->setImage(ui::Image::named(kPauseImage));
}

void RingtoneEditController::updateSlider() {
    if (!player_ || player_->duration() <= 0) return;
    const double t = player_->currentTime();
    placeCursor(t);
    slider_->setValue(t, true);
    setWindowTexts(t);
}

void RingtoneEditController::onSliderChanged() {
    std::lock_guard lock(sliderLock_);
    const double v = slider_->value();
    placeCursor(v);
    setWindowTexts(v);
    if (player_) player_->stop();
    showPlayImage();
    stopTimer();
}

void RingtoneEditController::audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool) {
    if (&player != player_.get()) return;
    // The end of the song ends playback: the timer stops and Play shows again.
    stopTimer();
    showPlayImage();
}

void RingtoneEditController::onBtnFadeIn() {
    fadeInSelected_ = !fadeInSelected_;
    btnFadeIn_->setBackgroundImage(
        ui::Image::named(fadeInSelected_ ? "fadeIn_focus.png" : "fadeIn_normal.png"));
    btnFadeIn_->setSelected(fadeInSelected_);
}

void RingtoneEditController::onBtnFadeOut() {
    fadeOutSelected_ = !fadeOutSelected_;
    btnFadeOut_->setBackgroundImage(
        ui::Image::named(fadeOutSelected_ ? "fadeOut_focus.png" : "fadeOut_normal.png"));
    btnFadeOut_->setSelected(fadeOutSelected_);
}

// ------------------------------------------------------------------------------------------
// The ringtone

void RingtoneEditController::onBtnConvert() {
    // One cut and conversion at a time.
    if (converting_) return;
    if (url_.empty()) {
        ui::ProgressHUD::showErrorWithStatus(kNoSongToConvert);
        return;
    }
    auto alert = ui::AlertController::make(kNameTitle, kNameMessage);
    alert->addTextField();
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    alert->addAction(kNameButton, ui::AlertController::Action::Style::Cancel,
                     [weak](ui::AlertController& answered) {
                         auto self = weak.lock();
                         if (!self) return;
                         const auto& fields = answered.textFields();
                         self->nameEntered(fields.empty() ? std::string() : fields[0]->text());
                     });
    alert->show(true);
}

void RingtoneEditController::nameEntered(const std::string& text) {
    // The typed name must stay a file name in the documents folder.
    if (!RingtoneCut::ringtonePath(text)) {
        core::logLine("Ringtone name refused: %s", text.c_str());
        ui::ProgressHUD::showErrorWithStatus(core::localizedString("NewFileNameInvalid"));
        return;
    }
    filename_ = text;
    trimAudio();
}

void RingtoneEditController::trimAudio() {
    if (converting_ || url_.empty()) return;
    const auto s = static_cast<float>(slider_->value());
    auto source = media::MediaURL::pathFromURL(url_);
    const fs::path output = RingtoneCut::workingFile();
    std::error_code ec;
    fs::remove(output, ec);
    if (auto usable = RingtoneCut::checkSource(url_, s); !usable) {
        ui::ProgressHUD::showErrorWithStatus(usable.errorKind() == core::ErrorKind::TooShort
                                                 ? std::string(kTooShort)
                                                 : app::FailureAlert::message(usable.reason()));
        return;
    }
    if (!source) {
        core::logLine("Failed");
        return;
    }
    if (player_) player_->stop();
    stopTimer();
    showPlayImage();
    converting_ = true;
    progressView_->setProgress(0);
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus("Converting...");
    const bool fadeIn = fadeInSelected_, fadeOut = fadeOutSelected_;
    const fs::path from = *source;
    cutJob_ = core::BackgroundJob::start<RingtoneEditController, Written>(
        core::DispatchQueue::global(),
        std::static_pointer_cast<RingtoneEditController>(shared_from_this()),
        [from, s, fadeIn, fadeOut, output](core::JobContext& job) {
            return RingtoneCut::cut(from, s, fadeIn, fadeOut, output, job.token().get());
        },
        {},
        [](RingtoneEditController& self, core::Result<Written> result) {
            self.cutFinished(result);
        });
}

void RingtoneEditController::cutFinished(const core::Result<Written>& result) {
    cutJob_.reset();
    if (!result) {
        core::logLine("Failed");
        core::logLine("The cut failed: %s", result.error().c_str());
        endConversion();
        return;
    }
    convertAudioToRingtone(RingtoneCut::workingFile());
}

void RingtoneEditController::endConversion() {
    converting_ = false;
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
}

void RingtoneEditController::convertAudioToRingtone(const fs::path& path) {
    if (!media::M4AExportSession::isAACEncodingAvailable()) {
        endConversion();
        showConversionAlert(
            core::localizedString("Couldn't convert audio: Not supported on this device"));
        return;
    }
    auto destination = RingtoneCut::ringtonePath(filename_);
    if (!destination) {
        endConversion();
        return;
    }
    converting_ = true;
    auto session = media::M4AExportSession::exportSessionWithPath(path);
    session->setOutputPath(*destination);
    std::weak_ptr<RingtoneEditController> weak = weakSelf();
    session->setProgressHandler([weak](double fraction) {
        auto self = weak.lock();
        if (!self) return;
        core::logLine("%f", fraction);
        self->progressView_->setProgress(fraction, true);
    });
    conversion_ = session;
    session->exportAsynchronouslyWithCompletionHandler([weak, session] {
        auto self = weak.lock();
        if (!self || self->conversion_ != session) return;
        self->conversionFinished();
    });
}

void RingtoneEditController::conversionFinished() {
    auto session = std::move(conversion_);
    if (session->status() == media::M4AExportSession::Status::Completed) {
        // Back to the menu a second later, if this screen is still there to leave.
        jobs_.after(kReportDelay, [this] {
            endConversion();
            if (auto* navigation = navigationController())
                navigation->popToRootViewController(true);
        });
        return;
    }
    // The reason in words: what the export says of itself names the working files.
    core::logLine("The ringtone conversion failed: %s", session->error().c_str());
    const std::string reason = session->failure().message();
    jobs_.after(kReportDelay, [this, reason] {
        endConversion();
        showConversionAlert(
            EditorStyle::formatted(core::localizedString("Couldn't convert audio: %@"), reason));
    });
}

// ------------------------------------------------------------------------------------------
// Zoom

void RingtoneEditController::twoFingerPinch(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    ui::Rect frame = viewContent_->frame();
    frame.size.width *= scale;
    const double screenWidth = view()->frame().width();
    if (frame.height() < kMinimumContentHeight || frame.width() < screenWidth)
        frame.size.width = unscaledContentWidth_;
    viewContent_->setFrame(frame);
    // The marker keeps its place and its 30 seconds at the new scale.
    if (songSeconds_ > 0)
        cursorWidth_ = audioPlot_->frame().width() * RingtoneCut::kLengthSeconds / songSeconds_;
    placeCursor(player_ && player_->isPlaying() ? player_->currentTime() : slider_->value());
    scrollContainer_->setContentSize(viewContent_->frame().size);
}

}  // namespace sondrift::extraction

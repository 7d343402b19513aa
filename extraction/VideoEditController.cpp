/*
 * Runs the extraction screen. loadView lays out the views by hand, and viewDidLoad wires the
 * buttons and the movie player through callbacks that hold the screen weakly. loadVideoFromURL
 * reads the length, resets the marks and replaces the range slider. Playing starts a one-second
 * timer that moves the mark slider, and the mark buttons and the range slider keep the marks of
 * both sliders in step. Done and Clip start one background export, then push the audio editor or
 * show an alert, and a file-wide list of held outputs keeps an export from writing into a file an
 * open editor uses.
 */
#include "extraction/VideoEditController.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "app/FailureAlert.h"
#include "extraction/EditorStyle.h"
#include "extraction/TimeRepresentation.h"
#include "kit/entry/AudioEditorEntry.h"
#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/MediaURL.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
namespace {

// The screen's layout (what the storyboard's scene fixes on the phone).
constexpr double kVideoHeight = 240;
constexpr double kPlaySize = 64;
// The preview's pictures, in pixels: one a point is sharp enough for a moving picture and
// keeps ten pictures a second cheap to send.
constexpr int kPreviewPixelsPerPoint = 1;

// The sound files the extraction screens export into or have handed to an audio editor, with
// the screen that holds each (main thread only). A quick action can open a second extraction
// screen while the first one's editor is covered: its export must not write over the sound
// that editor shows and saves. A file is held while its holder is alive and in a navigation
// stack.
struct HeldOutput {
    fs::path file;
    // Weak, so an entry never keeps a screen or an editor alive; an entry whose holder is gone
    // counts as free.
    std::weak_ptr<ui::ViewController> holder;
};

// A function-local static, built on first use and kept for the program's life; stale entries are
// pruned only when isHeld runs.
std::vector<HeldOutput>& heldOutputs() {
    static std::vector<HeldOutput> held;
    return held;
}

bool isHeld(const fs::path& file) {
    auto& held = heldOutputs();
    // Entries whose holder died or was popped from its navigation stack are dropped before
    // looking, so a popped editor frees its file even if something still owns it.
    std::erase_if(held, [](const HeldOutput& entry) {
        auto holder = entry.holder.lock();
        return !holder || !holder->navigationController();
    });
    return std::any_of(held.begin(), held.end(),
                       [&](const HeldOutput& entry) { return entry.file == file; });
}

void release(const fs::path& file, const ui::ViewController* holder) {
    std::erase_if(heldOutputs(), [&](const HeldOutput& entry) {
        auto held = entry.holder.lock();
        // Removes only this holder's entry for the file, plus dead ones, so an editor's hold on
        // the same path survives when the screen releases it.
        return entry.file == file && (!held || held.get() == holder);
    });
}

// "trim.m4a" unless another screen holds it, else the first of "trim-2.m4a", "trim-3.m4a", …
// that no screen holds.
fs::path freeOutput(const fs::path& shared) {
    return isHeld(shared) ? core::WorkingFiles::numberedBeside(shared, 2, isHeld) : shared;
}

}  // namespace

VideoEditController::VideoEditController(app::AppContextPtr context)
    : context_(std::move(context)) {}

// The timer goes first so no tick reaches a screen being torn down. A running export is cancelled
// and its overlay dismissed here, because its completion, which would dismiss it, needs the
// screen. The output is released so other screens can use the name. The slider's delegate and the
// player's callbacks are cleared because both objects may outlive this one.
VideoEditController::~VideoEditController() {
    timer_.reset();
    if (exportJob_) {
        exportJob_->cancel();
        ui::ProgressHUD::dismiss();
    }
    if (!output_.empty()) release(output_, this);
    if (rangeSlider_) rangeSlider_->setDelegate(nullptr);
    if (moviePlayer_) {
        moviePlayer_->onFrame = nullptr;
        moviePlayer_->onPlaybackStateChanged = nullptr;
        moviePlayer_->onDurationAvailable = nullptr;
        moviePlayer_->pause();
    }
}

std::weak_ptr<VideoEditController> VideoEditController::weakSelf() {
    // shared_from_this needs the screen to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr, so this cannot be used from the constructor.
    return std::static_pointer_cast<VideoEditController>(shared_from_this());
}

void VideoEditController::setAsset(const VideoAssetPtr& asset) {
    asset_ = asset;
}

fs::path VideoEditController::outputPath() {
    return core::AppHome::tmp() / kOutputName;
}

// ------------------------------------------------------------------------------------------
// Layout and lifecycle

void VideoEditController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(EditorStyle::kBackground);
    const double width = root->bounds().width();

    viewVideo_ = root->add<ui::View>(ui::Rect(0, EditorStyle::kTop, width, kVideoHeight));
    viewVideo_->setBackgroundColor(ui::Color::black());
    viewVideo_->setClipsToBounds(true);
    btnPlay_ = viewVideo_->add<ui::Button>(ui::Rect(0, 0, width, kVideoHeight));
    btnPlay_->setImage(ui::Image::named("video_play"));

    // Views are stacked from the top: the video, an 8-point gap, the 50-point range slider row (58
    // with its gap), the mark view, the labels and then the button row.
    double y = EditorStyle::kTop + kVideoHeight + 8;
    viewRange_ = root->add<ui::View>(ui::Rect(0, y, width, 50));
    y += 58;
    markView_ = root->addSubview(
        std::make_unique<SliderMarkView>(ui::Rect(10, y, width - 20, SliderMarkView::kHeight)));
    y += SliderMarkView::kHeight + 6;
    lblTime_ = root->addSubview(EditorStyle::textLabel(ui::Rect(10, y, width / 2 - 10, 20), 13));
    lblDuration_ =
        root->addSubview(EditorStyle::textLabel(ui::Rect(width / 2, y, width / 2 - 10, 20), 13));
    lblDuration_->setTextAlignment(ui::TextAlignment::Right);
    y += 34;
    // Three equal buttons with 10-point margins and gaps; on a 320-point window each is 93.33
    // wide, at x 10, 113.33 and 216.67.
    const double third = (width - 40) / 3;
    btnIn_ = root->addSubview(
        EditorStyle::actionButton(ui::Rect(10, y, third, 40), core::localizedString("MarkIn")));
    btnOut_ = root->addSubview(EditorStyle::actionButton(ui::Rect(20 + third, y, third, 40),
                                                         core::localizedString("MarkOut")));
    btnClip_ = root->addSubview(EditorStyle::actionButton(ui::Rect(30 + 2 * third, y, third, 40),
                                                          core::localizedString("Clip")));
    doneButton_ = root->addSubview(
        EditorStyle::actionButton(ui::Rect(60, root->bounds().height() - 60, width - 120, 44),
                                  core::localizedString("Done")));
    setView(std::move(root));
}

void VideoEditController::viewDidLoad() {
    // Half the 44-point height, 22, rounds the button into a pill; this needs the frame set in
    // loadView.
    doneButton_->setCornerRadius(doneButton_->frame().height() / 2);
    setTitle(core::localizedString("Reelpull"));

    std::weak_ptr<VideoEditController> weak = weakSelf();
    // Turns a member function into a handler that holds the screen weakly, so buttons owned by the
    // screen's views don't keep it alive, and a late call does nothing.
    auto action = [weak](void (VideoEditController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    btnPlay_->onTap = action(&VideoEditController::onBtnPlay);
    btnIn_->onTap = action(&VideoEditController::onBtnIn);
    btnOut_->onTap = action(&VideoEditController::onBtnOut);
    btnClip_->onTap = action(&VideoEditController::onBtnClip);
    doneButton_->onTap = action(&VideoEditController::onBtnDone);
    markView_->slider()->onValueChanged = action(&VideoEditController::onSliderChanged);

    // The preview: its pictures fill the video view below the play button; the movie loops.
    previewView_ = viewVideo_->insertSubviewBelow(
        std::make_unique<ui::ImageView>(viewVideo_->bounds()), btnPlay_);
    previewView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    previewView_->setUserInteractionEnabled(false);
    moviePlayer_ = media::MoviePlayer::create();
    moviePlayer_->setShouldAutoplay(false);
    moviePlayer_->setRepeatMode(media::MoviePlayer::RepeatMode::One);
    // One pixel a point: a 320×240-point video view asks for 320×240-pixel frames.
    moviePlayer_->setFrameSize(
        static_cast<int>(viewVideo_->bounds().width() * kPreviewPixelsPerPoint),
        static_cast<int>(viewVideo_->bounds().height() * kPreviewPixelsPerPoint));
    moviePlayer_->onFrame = [weak](const media::VideoFrame& frame) {
        auto self = weak.lock();
        // Frames may still arrive after the screen or its views are gone.
        if (!self || !self->previewView_) return;
        self->previewView_->setImage(
            ui::Image::fromRGBA(frame.width, frame.height, frame.rgba, kPreviewPixelsPerPoint));
    };
    moviePlayer_->onPlaybackStateChanged = action(&VideoEditController::didChangePlaybackState);
    moviePlayer_->onDurationAvailable = action(&VideoEditController::movieDurationAvailable);

    auto chosen = asset_.lock();
    // The list may have dropped the video; an empty path then loads a zero-length video with
    // editing turned off.
    loadVideoFromURL(chosen ? chosen->path : fs::path());
    context_->analytics().screen(kScreenName);
}

void VideoEditController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
}

void VideoEditController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Playback and position updates stop while the screen is hidden; coming back does not resume
    // them, and only the play button does.
    if (moviePlayer_) moviePlayer_->pause();
    stopTimer();
}

bool VideoEditController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned VideoEditController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Loading

void VideoEditController::loadVideoFromURL(const fs::path& url) {
    url_ = url;
    moviePlayer_->setContentURL(url);
    moviePlayer_->prepareToPlay();
    // The file's length drives the marks, the range slider and whether editing is allowed; a NaN
    // or negative length is treated as 0.
    duration_ = url.empty() ? 0 : media::AssetDuration::seconds(url);
    if (!std::isfinite(duration_) || duration_ < 0) duration_ = 0;
    markView_->setInitValuesWithDuration(static_cast<float>(duration_));

    if (rangeSlider_) {
        // The old slider is detached from this screen before removal, so none of its reports
        // arrive afterwards; the new one is built for the new length.
        rangeSlider_->setDelegate(nullptr);
        rangeSlider_->removeFromSuperview();
        rangeSlider_ = nullptr;
    }
    auto slider = std::make_unique<VideoRangeSlider>(
        ui::Rect(5, 5, view()->bounds().width() - 10, 40), url, duration_);
    slider->setDelegate(this);
    rangeSlider_ = viewRange_->addSubview(std::move(slider));

    // A video without length (or one that cannot be read) has nothing to mark or take out.
    enableEditing(duration_ > 0);
    // The player's reported duration is shown here, and again when movieDurationAvailable fires.
    showLength(moviePlayer_->duration());
    showPosition(0);
}

// Needs rangeSlider_ set, so loadVideoFromURL calls this after building the slider. The play
// button is included, so a zero-length video cannot be previewed either.
void VideoEditController::enableEditing(bool enabled) {
    markView_->slider()->setEnabled(enabled);
    rangeSlider_->setEnabled(enabled);
    btnIn_->setEnabled(enabled);
    btnOut_->setEnabled(enabled);
    btnClip_->setEnabled(enabled);
    doneButton_->setEnabled(enabled);
    btnPlay_->setEnabled(enabled);
}

void VideoEditController::showLength(double seconds) {
    lblDuration_->setText(EditorStyle::formatted(core::localizedString("Duration"),
                                                 getTimeRepresentationFromTimeInterval(seconds)));
}

void VideoEditController::showPosition(double seconds) {
    lblTime_->setText(EditorStyle::formatted(core::localizedString("Current"),
                                             getTimeRepresentationFromTimeInterval(seconds)));
}

// ------------------------------------------------------------------------------------------
// Preview

void VideoEditController::movieDurationAvailable() {
    // Replaces whatever the label held, including a marked length, with the whole movie's length.
    showLength(moviePlayer_->duration());
    core::logLine("%g", moviePlayer_->duration());
}

void VideoEditController::didChangePlaybackState() {
    switch (moviePlayer_->playbackState()) {
        case media::MoviePlayer::PlaybackState::Playing:
            btnPlay_->setImage(nullptr);
            break;
        case media::MoviePlayer::PlaybackState::Stopped:
        case media::MoviePlayer::PlaybackState::Paused:
            btnPlay_->setImage(ui::Image::named("video_play"));
            break;
        default:
            break;
    }
}

void VideoEditController::onBtnPlay() {
    if (moviePlayer_->playbackState() == media::MoviePlayer::PlaybackState::Playing) {
        moviePlayer_->pause();
        stopTimer();
        return;
    }
    moviePlayer_->play();
    // Any earlier timer is dropped first so only one ticks; the repeating timer updates the
    // position every kProgressInterval, one second.
    stopTimer();
    std::weak_ptr<VideoEditController> weak = weakSelf();
    timer_ = core::Timer::scheduled(kProgressInterval, core::Timer::Repeat::Repeating,
                                    [weak](core::Timer&) {
                                        if (auto self = weak.lock()) self->updateSlider();
                                    });
}

void VideoEditController::stopTimer() {
    timer_.reset();
}

void VideoEditController::updateSlider() {
    // The player's time moves the mark slider and the position label, once per timer tick.
    const double now = moviePlayer_->currentPlaybackTime();
    markView_->setValue(static_cast<float>(now));
    showPosition(now);
}

void VideoEditController::onSliderChanged() {
    moviePlayer_->setCurrentPlaybackTime(markView_->value());
    showPosition(moviePlayer_->currentPlaybackTime());
}

// ------------------------------------------------------------------------------------------
// Marks

void VideoEditController::onBtnIn() {
    // The mark view sets the in mark, and the range slider's left handle follows it. The label
    // shows the marked length: in at 2.5 and out at 10 reads 0:0:7.500, and an out before the in
    // gives a negative length.
    markView_->markIn();
    rangeSlider_->setLeftPosition(markView_->markInValue());
    showLength(markView_->markOutValue() - markView_->markInValue());
}

void VideoEditController::onBtnOut() {
    markView_->markOut();
    rangeSlider_->setRightPosition(markView_->markOutValue());
    showLength(markView_->markOutValue() - markView_->markInValue());
}

void VideoEditController::rangeSliderDidMove(VideoRangeSlider&, double left, double right) {
    // Dragging moves both marks and seeks to the left handle, so the preview shows the start of
    // the range.
    moviePlayer_->setCurrentPlaybackTime(left);
    markView_->setMarkInValue(static_cast<float>(left));
    markView_->setMarkOutValue(static_cast<float>(right));
}

void VideoEditController::rangeSliderDidEndDrag(VideoRangeSlider&, double left, double) {
    // Seeks once more to the left handle when the drag ends; the right value is not used.
    moviePlayer_->setCurrentPlaybackTime(left);
}

// ------------------------------------------------------------------------------------------
// Export

void VideoEditController::onBtnDone() {
    exportRange(Range::AsMarked);
}

void VideoEditController::onBtnClip() {
    exportRange(Range::WholeSeconds);
}

void VideoEditController::exportRange(Range range) {
    // One export at a time: a second tap while one runs is ignored.
    if (exportJob_) return;
    if (duration_ <= 0 || url_.empty()) return;
    double start = markView_->markInValue();
    double end = markView_->markOutValue();
    if (range == Range::WholeSeconds) {
        // Truncation goes toward zero. In at 2.7 and out at 9.4 export 2 to 9; in at 3.2 and out
        // at 3.9 both become 3 and hit the empty-range alert below.
        start = std::trunc(start);
        end = std::trunc(end);
    }
    // An empty or reversed range has no sound to hand on: say so instead of exporting an
    // empty file. Clip takes whole seconds, so marks inside one second hold none.
    if (!(end > start)) {
        if (range == Range::WholeSeconds)
            core::logLine("Failed: the marks hold no whole second (%g to %g)", start, end);
        showExportAlert(core::localizedString(range == Range::WholeSeconds ? "ClipNoWholeSecond"
                                                                           : "ExportEmptyRange"));
        return;
    }
    // The overlay stays until exportFinished or the destructor dismisses it.
    ui::ProgressHUD::showWithStatus(
        core::localizedString(range == Range::WholeSeconds ? "Clipping" : "Exporting"));
    // The shared working file, unless an editor covered by this screen still edits it.
    if (!output_.empty()) release(output_, this);
    // Releasing this screen's previous hold first lets it reuse the plain name. The new name is
    // then registered to this screen, so a second screen exporting meanwhile picks another.
    output_ = freeOutput(outputPath());
    heldOutputs().push_back({output_, weakSelf()});
    const fs::path output = output_;
    std::error_code ec;
    // Any earlier file at that name is deleted so the export starts from nothing; the error_code
    // form keeps a missing file from throwing.
    fs::remove(output, ec);  // the result does not matter
    // Values are copied into the job, which runs on a global queue and must not read the screen's
    // members.
    const fs::path source = url_;
    using Written = media::AudioRangeExport::Written;
    exportJob_ = core::BackgroundJob::start<VideoEditController, Written>(
        core::DispatchQueue::global(),
        std::static_pointer_cast<VideoEditController>(shared_from_this()),
        [source, start, end, output](core::JobContext& job) {
            // The job's cancel token is handed to the export, so cancel() in the destructor can
            // stop it partway.
            return media::AudioRangeExport::exportMovieRange(source, start, end, output,
                                                             job.token().get());
        },
        {},
        [range](VideoEditController& self, core::Result<Written> result) {
            self.exportFinished(range, result);
        });
}

void VideoEditController::exportFinished(
    Range range, const core::Result<media::AudioRangeExport::Written>& result) {
    // Cleared first so a new export can start even while the alert shows.
    exportJob_.reset();
    ui::ProgressHUD::dismiss();
    const fs::path output = output_;
    // This screen's hold ends either way. On success, openAudioEditor gives the file a hold of the
    // editor's own; if no editor opens, the name is free again.
    release(output, this);
    if (result) {
        openAudioEditor(output);
        return;
    }
    if (range == Range::WholeSeconds) core::logLine("Failed");
    core::logLine("Export failed: %s", result.error().c_str());
    if (result.isCancelled()) return;
    // A video without a sound track says so; anything else says what failed, then why.
    showExportAlert(result.errorKind() == core::ErrorKind::NoSound
                        ? core::localizedString("VideoNoSound")
                        : core::localizedString("ExportFailed") + "\n" +
                              app::FailureAlert::message(result.reason()));
}

void VideoEditController::showExportAlert(const std::string& message) {
    auto alert = ui::AlertController::make("Error!", message);
    alert->addAction(core::localizedString("Ok"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

void VideoEditController::openAudioEditor(const fs::path& output) {
    // The audio editor comes through its entry, with the file and its name.
    const auto& open = context_->slot<kit::AudioEditorEntry>().open;
    // The entry may have no opener, or the opener may return nothing; either way no editor opens
    // and no message appears.
    auto editor =
        open ? open(media::MediaURL::fileURLWithPath(output), kEditorScreenName) : nullptr;
    if (!editor) return;
    // An export that ends after the user left this screen (or while another screen covers it)
    // opens nothing: the editor belongs on top of this screen only.
    auto* navigation = navigationController();
    if (!navigation || navigation->topViewController() != this) return;
    navigation->pushViewController(editor, true);
    // The editor's file is its own while it stays.
    heldOutputs().push_back({output, editor});
}

}  // namespace sondrift::extraction

#include "beat/BeatViewController.h"

#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "app/FailureAlert.h"
#include "kit/SourceSongChoice.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/MediaURL.h"
#include "platform/services/Analytics.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::beat {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);
const ui::Color kPanelColor = ui::Color::rgb255(40, 60, 74);
const ui::Rect kBackgroundImageFrame(87.5, 250, 200, 200);
const ui::Rect kSelectFrame(40, 80, 295, 44);
const ui::Rect kRecordFrame(40, 136, 140, 44);
const ui::Rect kHistoryFrame(195, 136, 140, 44);
const ui::Rect kNameFrame(20, 192, 335, 30);
const ui::Rect kTempoButtonFrame(151.5, 232, 72, 72);
const ui::Rect kContainerFrame(20, 316, 335, 140);
constexpr double kTempoButtonRadius = 36;
constexpr double kContainerRadius = 8;

// A text of the localized table used as a format (the table is part of the bundle).
std::string localizedFormat(const char* key, ...) {
    const std::string format = localizedString(key);
    va_list arguments;
    va_start(arguments, key);
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(buffer, sizeof buffer, format.c_str(), arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
    return buffer;
}

ui::Button* addButton(ui::View* parent, const ui::Rect& frame, const std::string& title) {
    auto* button = parent->add<ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonColor);
    button->setTitleFont(ui::Font::system(17));
    return button;
}

ui::Label* addLabel(ui::View* parent, const ui::Rect& frame, double size) {
    auto* label = parent->add<ui::Label>(frame);
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(size));
    return label;
}

}  // namespace

BeatViewController::BeatViewController(app::AppContextPtr context) : context_(std::move(context)) {}

BeatViewController::~BeatViewController() {
    // Whatever the finder still runs is for this screen only.
    if (finder_) finder_->setExecuteScan(false);
}

fs::path BeatViewController::fullPathAtCache(const std::string& name) {
    const fs::path folder = core::AppHome::documents();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) core::logLine("create dir path=%s, error=%s", folder.c_str(), ec.message().c_str());
    }
    return folder / name;
}

std::weak_ptr<BeatViewController> BeatViewController::weakSelf() {
    return std::static_pointer_cast<BeatViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Set-up

void BeatViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);

    backgroundImage_ = root->add<ui::ImageView>(kBackgroundImageFrame);
    backgroundImage_->setImage(ui::Image::named("btn_beat"));
    backgroundImage_->setContentMode(ui::ContentMode::ScaleAspectFit);

    selectSongButton_ = addButton(root.get(), kSelectFrame, localizedString("BeatSelectSong"));
    selectSongButton_->onTap = [this] { onBtnSelect(); };
    recordSongButton_ = addButton(root.get(), kRecordFrame, localizedString("Live"));
    recordSongButton_->onTap = [this] { onBtnRecord(); };
    showHistoryButton_ = addButton(root.get(), kHistoryFrame, localizedString("BeatHistory"));
    showHistoryButton_->onTap = [this] { onShowHistory(); };

    lblName_ = addLabel(root.get(), kNameFrame, 20);
    getBPMButton_ = addButton(root.get(), kTempoButtonFrame, localizedString("BeatGetBPM"));
    getBPMButton_->setTitleFont(ui::Font::boldSystem(20));
    getBPMButton_->onTap = [this] { onBtnStart(); };

    containerView_ = root->add<ui::View>(kContainerFrame);
    containerView_->setBackgroundColor(kPanelColor);
    lblBPM_ = addLabel(containerView_, ui::Rect(10, 10, 315, 44), 32);
    lblPercent_ = addLabel(containerView_, ui::Rect(10, 60, 315, 24), 17);
    progressView_ = containerView_->add<ui::ProgressView>(ui::Rect(10, 96, 315, 4));
    progressView_->setProgressTintColor(kButtonColor);
    stopButton_ = addButton(containerView_, ui::Rect(127.5, 106, 80, 28), localizedString("Stop"));
    stopButton_->onTap = [this] { onBtnStop(); };

    setView(std::move(root));
}

void BeatViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<BeatViewController>(shared_from_this());
    ui::View* root = view();
    navigationItem().setTitle(localizedString("BeatCalculator"));

    finder_ = std::make_shared<PRBpmFinder>();
    finder_->setDelegate(std::weak_ptr<PRBpmFinderDelegate>(self));
    context_->analytics().screen(kScreenName);

    getBPMButton_->setCornerRadius(kTempoButtonRadius);
    for (ui::Button* button : {selectSongButton_, recordSongButton_, showHistoryButton_})
        button->setCornerRadius(button->frame().height() / 2);
    containerView_->setCornerRadius(kContainerRadius);
    for (ui::View* hidden :
         {static_cast<ui::View*>(getBPMButton_), static_cast<ui::View*>(stopButton_),
          static_cast<ui::View*>(lblName_), containerView_, static_cast<ui::View*>(progressView_)})
        hidden->setHidden(true);

    // The take view along the bottom edge, as wide as the screen and hidden between takes.
    auto take = std::make_unique<kit::FXRecordArcView>(ui::Rect(
        0, root->frame().height() - kTakeViewHeight, root->frame().width(), kTakeViewHeight));
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    take->setHidden(true);
    take->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(self));
    recordView_ = root->addSubview(std::move(take));
}

void BeatViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                             ui::WalkthroughPages::beatCalculator());
}

void BeatViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Covered by a picker the screen stays; taken off the navigation stack, its analysis and
    // its take end with it.
    auto* navigation = navigationController();
    bool onStack = false;
    if (navigation)
        for (const auto& controller : navigation->viewControllers())
            onStack = onStack || controller.get() == this;
    if (onStack) return;
    finder_->setExecuteScan(false);
    if (isRecording_) endLiveMode();
}

bool BeatViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned BeatViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ---------------------------------------------------------------------------------------------
// Choosing a source

void BeatViewController::fadeOutBackground() {
    ui::View::animate(kFadeOutSeconds, [this] { backgroundImage_->setAlpha(0); });
}

void BeatViewController::fadeInTempoButton() {
    getBPMButton_->setAlpha(0);
    ui::View::animate(kFadeInSeconds, [this] {
        getBPMButton_->setAlpha(1);
        getBPMButton_->setHidden(false);
    });
}

void BeatViewController::onBtnSelect() {
    std::weak_ptr<BeatViewController> weak = weakSelf();
    kit::SourceSongChoice::showSheet(kit::SourceSongChoice::importSelectTexts(),
                                     [weak](ui::AlertController& sheet, int index) {
                                         if (auto self = weak.lock())
                                             self->actionSheet(sheet, index);
                                     });
}

void BeatViewController::actionSheet(ui::AlertController&, int clickedButtonAtIndex) {
    if (clickedButtonAtIndex == 0) {
        kit::SourceSongChoice::presentMusicPicker(*this, *this);
        localFile_ = false;
        finder_->setNoDelete(false);
        fadeOutBackground();
    } else if (clickedButtonAtIndex == 1) {
        if (!kit::SourceSongChoice::pushSavedFilePicker(*this, this, false)) return;
        localFile_ = true;
        fadeOutBackground();
    }
}

void BeatViewController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    picker.dismiss(true);
}

void BeatViewController::mediaPicker(ui::MusicPickerController& picker,
                                     const std::vector<media::MediaItem>& didPickMediaItems) {
    if (!didPickMediaItems.empty()) {
        const media::MediaItem& item = didPickMediaItems.front();
        url_ = item.assetURL();
        localFile_ = false;
        lblName_->setText(item.title);
        lblName_->setHidden(false);
        lblBPM_->setText("BPM");
        lblPercent_->setText("Progress");
        progressView_->setProgress(0);
        finder_->setNoDelete(false);
        fadeInTempoButton();
    }
    picker.dismiss(true);
}

void BeatViewController::didSelectFile(const kit::File& file) {
    finder_->setNoDelete(true);
    localFile_ = true;
    lblName_->setText(file.filepath().stem().string());
    lblName_->setHidden(false);
    lblBPM_->setText(localizedString("BPM2"));
    lblPercent_->setText(localizedString("BPMProgress2"));
    progressView_->setProgress(0);
    url_ = media::MediaURL::fileURLWithPath(file.filepath());
    fadeInTempoButton();
}

// ---------------------------------------------------------------------------------------------
// The live take

void BeatViewController::onBtnRecord() {
    fadeOutBackground();
    if (!isRecording_) {
        // The take rewrites "record.wav": an analysis that may be reading it ends first, and
        // the old file is removed, so a reader still holding it never sees the new take.
        finder_->setExecuteScan(false);
        const fs::path take = fullPathAtCache(kRecordFile);
        std::error_code ec;
        fs::remove(take, ec);
        recordSongButton_->setTitle(localizedString("Stop"));
        recordView_->setHidden(false);
        showHistoryButton_->setHidden(true);
        getBPMButton_->setAlpha(0);
        isRecording_ = true;
        recordView_->startForFilePath(take.string());
        return;
    }
    recordSongButton_->setTitle(localizedString("Live"));
    recordView_->setHidden(true);
    takeEnding_ = recordView_->isRecording() || recordView_->isPaused();
    recordView_->commitRecording();
    containerView_->setHidden(false);
    progressView_->setHidden(false);
    lblName_->setText(localizedString("Recording"));
    lblName_->setHidden(false);
    lblBPM_->setText(localizedString("BPM2"));
    lblPercent_->setText(localizedString("BPMProgress2"));
    progressView_->setProgress(0);
    showHistoryButton_->setHidden(false);
    fadeInTempoButton();
    localFile_ = true;
    url_ = media::MediaURL::fileURLWithPath(fullPathAtCache(kRecordFile));
    isRecording_ = false;
}

void BeatViewController::endLiveMode() {
    recordSongButton_->setTitle(localizedString("Live"));
    recordView_->setHidden(true);
    if (recordView_->isRecording() || recordView_->isPaused()) recordView_->commitRecording();
    showHistoryButton_->setHidden(false);
    isRecording_ = false;
}

void BeatViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    takeEnding_ = false;
    if (startWhenTakeEnds_) {
        startWhenTakeEnds_ = false;
        onBtnStart();
    }
}

void BeatViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                              const std::string& reason) {
    takeEnding_ = false;
    startWhenTakeEnds_ = false;
    // Without a take there is nothing to stop: the screen leaves the live mode at once.
    if (isRecording_) endLiveMode();
    app::FailureAlert::show("BeatRecordFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// Measuring

void BeatViewController::onBtnStart() {
    // A take is measured once it has ended and its file is complete.
    if (isRecording_ || url_.empty()) return;
    if (takeEnding_) {
        startWhenTakeEnds_ = true;
        return;
    }
    ui::View::animate(kFadeOutSeconds, [this] { getBPMButton_->setAlpha(0); });
    containerView_->setHidden(false);
    progressView_->setHidden(false);
    finder_->setExecuteScan(true);
    if (localFile_)
        finder_->importSongFromLocalURL(url_, lblName_->text());
    else
        finder_->importSongFromURL(url_, lblName_->text());
}

void BeatViewController::onBtnStop() {
    finder_->setExecuteScan(false);
}

void BeatViewController::onShowHistory() {
    performSegue(kHistorySegue);
}

void BeatViewController::progressSongAnalysis(float progress) {
    lblPercent_->setText(localizedFormat("BPMProgress", static_cast<double>(progress) * 100));
    progressView_->setProgress(progress);
}

void BeatViewController::beatsPerMinutes(float bpm) {
    lblBPM_->setText(localizedFormat("BPM", static_cast<double>(bpm)));
    saveTempo(bpm);
    countTempo();
}

void BeatViewController::bpmFinderDidFail(BpmFinderFailure failure) {
    lblBPM_->setText(
        localizedString(failure == BpmFinderFailure::NoTempo ? "BPMNotFound" : "BPMReadFailed"));
}

void BeatViewController::saveTempo(float bpm) {
    auto context = context_->historyStore();
    if (!context) {
        core::logLine("Could not save the data after inserting.");
        return;
    }
    auto entry = context->insertNewObject<services::BPMHistory>();
    entry->setBpm(bpm);
    entry->setName(lblName_->text());
    const std::uint32_t number = services::SharedHistoryStore::getLastInsertedAuto_id();
    entry->setAuto_id(number);
    services::SharedHistoryStore::setLastInsertedAuto_id(number + 1);
    entry->setCurrent_date(services::currentDate());
    std::string error;
    if (!context->save(&error)) core::logLine("Could not save the data after inserting.");
}

void BeatViewController::countTempo() {
    auto& defaults = context_->defaults();
    const auto stored = defaults.integerForKey(kBeatsFoundKey);
    const auto count = stored <= 0 ? 1 : stored + 1;
    defaults.setInteger(kBeatsFoundKey, count);
    defaults.synchronize();
    if (count != kRatingMark) return;
    auto& prompt = context_->ratingPrompt();
    if (!prompt.userHasRatedCurrentVersion() && !prompt.userHasDeclinedToRate()) prompt.promptNow();
}

}  // namespace sondrift::beat

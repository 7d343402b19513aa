#include "library/SaveViewController.h"

#include <system_error>

#include "kit/SavedFileListing.h"
#include "kit/entry/AudioEditorEntry.h"
#include "library/CameraRollMovie.h"
#include "library/ImportFileName.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerState.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/DesktopApplications.h"
#include "platform/media/M4AExportSession.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::library {
namespace fs = std::filesystem;

namespace {

// The screen's layout (what the storyboard's scene fixes on the phone). The background is the
// library's colour, which its walkthrough takes as its theme.
const ui::Color kBackground = ui::Color::rgb255(196, 75, 1);
constexpr double kPreviewTick = 1.0;
constexpr double kSwipeButtonWidth = 64;

std::unique_ptr<ui::Button> swipeButton(const char* image, const ui::Color& background) {
    auto button =
        std::make_unique<ui::Button>(ui::Rect(0, 0, kSwipeButtonWidth, kit::SaveCell::kHeight));
    button->setImage(ui::Image::named(image));
    button->setBackgroundColor(background);
    return button;
}

}  // namespace

SaveViewController::SaveViewController(app::AppContextPtr context) : context_(std::move(context)) {}

SaveViewController::~SaveViewController() {
    // The timer goes with the screen; so does the preview that only the screen could stop.
    previewTimer_.reset();
    if (player_) player_->stop();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
        for (auto* cell : tableView_->visibleCells())
            if (auto* row = dynamic_cast<kit::SaveCell*>(cell)) row->setPlayDelegate(nullptr);
    }
    if (importButton_) importButton_->onTap = nullptr;
}

std::weak_ptr<SaveViewController> SaveViewController::weakSelf() {
    return std::static_pointer_cast<SaveViewController>(shared_from_this());
}

// ------------------------------------------------------------------------------------------
// Lifecycle

void SaveViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);
    auto* table = root->add<ui::TableView>(root->bounds());
    table->setBackgroundColor(ui::Color::whiteColor());
    table->setRowHeight(kit::SaveCell::kHeight);
    table->registerCell<kit::SaveCell>(kit::SaveCell::kReuseIdentifier);
    tableView_ = table;
    setView(std::move(root));
}

void SaveViewController::viewDidLoad() {
    context_->analytics().screen(kScreenName);
    setTitle(kScreenName);
    std::weak_ptr<SaveViewController> weak = weakSelf();
    importButton_ = ui::BarButtonItem::withTitle(core::localizedString("Import"),
                                                 ui::BarButtonItem::Style::Done, [weak] {
                                                     if (auto self = weak.lock()) self->onBtnOpen();
                                                 });
    navigationItem().setRightBarButtonItem(importButton_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void SaveViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The list starts below the status bar and the navigation bar, whichever show.
    const double top = navigationController() ? navigationController()->topLayoutHeight() : 0;
    const ui::Rect bounds = view()->bounds();
    tableView_->setFrame(ui::Rect(0, top, bounds.width(), std::max(0.0, bounds.height() - top)));
    loadFiles();
}

void SaveViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                            ui::WalkthroughPages::savedFiles());
}

void SaveViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    if (segue.identifier != kPlayerSegue) return;
    // The player shows a back button without a title.
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(""));
    // The first player screen opened is kept for the menu's play tab.
    auto& state = PlayerState::shared();
    if (!state.playerViewController()) state.setPlayerViewController(segue.destination);
    // The sender is the tapped row (a SaveCell*). The player takes the library's own list
    // object as its queue and that row's file as its current item.
    auto* player = dynamic_cast<PRPlayerViewController*>(segue.destination.get());
    const auto* cell = std::any_cast<kit::SaveCell*>(&sender);
    if (!player) return;
    player->setMediaItems(files_);
    player->setMediaItem(cell && *cell ? (*cell)->file() : nullptr);
}

bool SaveViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned SaveViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Listing and table

void SaveViewController::loadFiles() {
    files_ = std::make_shared<FileList>(kit::SavedFileListing::loadFiles(
        core::AppHome::documents(), kit::SavedFileListing::Filter::HideShareFile));
    if (tableView_) tableView_->reloadData();
}

int SaveViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(files_->size());
}

ui::TableViewCell* SaveViewController::cellForRow(ui::TableView& tableView,
                                                  const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell<kit::SaveCell>(kit::SaveCell::kReuseIdentifier);
    if (!cell) return tableView.dequeueReusableCell("");
    const auto& file = files_->at(static_cast<size_t>(indexPath.row));
    cell->setPlayDelegate(this);
    cell->setFile(file);
    cell->setPreviewShown(true);
    cell->setRightButtons(rightButtons());
    std::weak_ptr<SaveViewController> weak = weakSelf();
    std::weak_ptr<kit::File> weakFile = file;
    cell->onRightButtonTapped = [weak, weakFile](size_t index) {
        auto self = weak.lock();
        auto row = weakFile.lock();
        if (self && row) self->swipeButtonTapped(row, static_cast<int>(index));
        return true;
    };
    const bool playing = file == playingFile_;
    cell->setPlaying(playing);
    // A row made again while its file plays picks up where the preview stands.
    if (playing && player_) {
        cell->setDuration(player_->duration());
        cell->setProgress(player_->currentTime());
    }
    return cell;
}

double SaveViewController::heightForRow(ui::TableView&, const ui::IndexPath&) {
    return kit::SaveCell::kHeight;
}

void SaveViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    auto* cell = dynamic_cast<kit::SaveCell*>(tableView.cellForRow(indexPath));
    performSegue(kPlayerSegue, cell);
}

std::optional<size_t> SaveViewController::indexOfFile(
    const std::shared_ptr<kit::File>& file) const {
    if (!file) return std::nullopt;
    for (size_t i = 0; i < files_->size(); ++i)
        if ((*files_)[i] == file) return i;
    return std::nullopt;
}

kit::SaveCell* SaveViewController::cellForFile(const std::shared_ptr<kit::File>& file) const {
    auto index = indexOfFile(file);
    if (!index || !tableView_) return nullptr;
    return dynamic_cast<kit::SaveCell*>(
        tableView_->cellForRow(ui::IndexPath::forRow(static_cast<int>(*index))));
}

// ------------------------------------------------------------------------------------------
// Swipe buttons

std::vector<std::unique_ptr<ui::Button>> SaveViewController::rightButtons() {
    std::vector<std::unique_ptr<ui::Button>> buttons;
    buttons.push_back(swipeButton("save_trim", ui::Color::clear()));
    buttons.push_back(swipeButton("save_share", ui::Color::clear()));
    buttons.push_back(swipeButton("save_camera", ui::Color::black()));
    buttons.push_back(swipeButton("save_delete", ui::Color::clear()));
    return buttons;
}

void SaveViewController::swipeButtonTapped(const std::shared_ptr<kit::File>& file, int index) {
    switch (index) {
        case kTrim:
            trim(file);
            break;
        case kOpenIn:
            openIn(file);
            break;
        case kCameraRoll:
            makeCameraRollMovie(file);
            break;
        case kDelete:
            showDeleteConfirmation(file);
            break;
        default:
            break;
    }
}

void SaveViewController::trim(const std::shared_ptr<kit::File>& file) {
    const auto& open = context_->slot<kit::AudioEditorEntry>().open;
    auto editor = open ? open(file->fileURL(), "") : nullptr;
    if (!editor) return;
    if (auto* navigation = navigationController()) navigation->pushViewController(editor, true);
}

// ------------------------------------------------------------------------------------------
// Open in another application

void SaveViewController::openIn(const std::shared_ptr<kit::File>& file) {
    const fs::path path = file->filepath();
    if (!kit::SavedFileListing::isRegularFile(path)) return;
    // The share sheet: the desktop's applications for the file first, then the download.
    using Sheet = ui::ActivityViewController;
    std::vector<Sheet::Activity> applications;
    std::weak_ptr<SaveViewController> weak = weakSelf();
    for (const auto& application : media::DesktopApplications().applicationsForPath(path)) {
        applications.push_back(
            {"openIn", application.name, [weak, application, path](const Sheet&) {
                 auto self = weak.lock();
                 if (self)
                     self->documentInteractionControllerWillBeginSendingToApplication(
                         application.name);
                 std::string error;
                 if (!media::DesktopApplications::open(application, path, &error)) {
                     core::logLine("Cannot open the file in %s: %s", application.name.c_str(),
                                   error.c_str());
                     return;
                 }
                 if (self)
                     self->documentInteractionControllerDidEndSendingToApplication(
                         application.name);
             }});
    }
    presentViewController(
        std::make_shared<Sheet>(std::vector<Sheet::Item>{{Sheet::Item::Kind::File, path.string()}},
                                std::move(applications)),
        true);
}

void SaveViewController::documentInteractionControllerWillBeginSendingToApplication(
    const std::string& name) {
    core::logLine("%s", name.c_str());
}

void SaveViewController::documentInteractionControllerDidEndSendingToApplication(
    const std::string&) {
    auto& defaults = context_->defaults();
    if (defaults.integerForKey(kRatingCounterKey) != 0) return;
    defaults.setInteger(kRatingCounterKey, 1);
    defaults.synchronize();
    // The prompt itself stays away when the user rated or declined this version.
    context_->ratingPrompt().promptNow();
}

// ------------------------------------------------------------------------------------------
// Delete

void SaveViewController::showDeleteConfirmation(const std::shared_ptr<kit::File>& file) {
    selectedFile_ = file;
    auto alert = ui::AlertController::make(core::localizedString("Alert"),
                                           core::localizedString("DeleteConfirmation"));
    std::weak_ptr<SaveViewController> weak = weakSelf();
    alert->addAction(core::localizedString("No"), ui::AlertController::Action::Style::Cancel,
                     [weak](ui::AlertController&) {
                         if (auto self = weak.lock()) self->alertView(0);
                     });
    alert->addAction(core::localizedString("Yes"), ui::AlertController::Action::Style::Default,
                     [weak](ui::AlertController&) {
                         if (auto self = weak.lock()) self->alertView(1);
                     });
    alert->show(true);
}

void SaveViewController::alertView(int didDismissWithButtonIndex) {
    if (didDismissWithButtonIndex == 1) deleteSelectedFile();
}

void SaveViewController::deleteSelectedFile() {
    auto file = std::move(selectedFile_);
    selectedFile_.reset();
    if (!file) return;
    const fs::path path = file->filepath();

    // The list may have been made again while the alert showed: the row is found by its path.
    auto index = indexOfFile(file);
    if (!index) {
        for (size_t i = 0; i < files_->size(); ++i)
            if ((*files_)[i]->filepath() == path) index = i;
    }
    // The preview of this file stops first, whichever listing its record came from.
    if (playingFile_ && playingFile_->filepath() == path) {
        stopPreview();
        playingFile_.reset();
    }
    // One regular file, never a folder and never what a link points to. A failure is not
    // reported: the entry returns at the next listing.
    if (kit::SavedFileListing::isRegularFile(path)) {
        std::error_code error;
        fs::remove(path, error);
    }
    if (!index) {
        loadFiles();
        return;
    }
    files_->erase(files_->begin() + static_cast<std::ptrdiff_t>(*index));
    tableView_->deleteRows({ui::IndexPath::forRow(static_cast<int>(*index))});
}

// ------------------------------------------------------------------------------------------
// Preview

void SaveViewController::didPlay(const std::shared_ptr<kit::File>& file) {
    if (!file) return;
    if (playingFile_ && file == playingFile_) {
        if (auto* row = cellForFile(playingFile_)) row->setProgress(0);
        playingFile_.reset();
        stopPreview();
        return;
    }
    if (auto* previous = cellForFile(playingFile_)) previous->setProgress(0);
    stopPreview();
    playingFile_ = file;

    std::string error;
    player_ = kit::SavedFileListing::isRegularFile(file->filepath())
                  ? media::AudioPlayer::initWithContentsOfPath(file->filepath(), &error)
                  : nullptr;
    if (player_) {
        std::weak_ptr<SaveViewController> weak = weakSelf();
        const media::AudioPlayer* raw = player_.get();
        player_->onFinish = [weak, raw](bool) {
            if (auto self = weak.lock()) self->previewDidFinish(raw);
        };
        player_->prepareToPlay();
        player_->play();
    }
    if (auto* row = cellForFile(file)) row->setDuration(player_ ? player_->duration() : 0);
    if (player_) startPreviewTimer();
}

void SaveViewController::didMove(double seconds) {
    if (!player_) return;
    player_->stop();
    player_->setCurrentTime(seconds);
    player_->prepareToPlay();
    player_->play();
    startPreviewTimer();
}

void SaveViewController::updateSlider() {
    if (!playingFile_ || !player_) return;
    if (auto* row = cellForFile(playingFile_)) row->setProgress(player_->currentTime());
}

void SaveViewController::startPreviewTimer() {
    // One timer for the one preview, however often a preview starts or seeks.
    if (previewTimer_) return;
    std::weak_ptr<SaveViewController> weak = weakSelf();
    previewTimer_ =
        core::Timer::scheduled(kPreviewTick, core::Timer::Repeat::Repeating, [weak](core::Timer&) {
            if (auto self = weak.lock()) self->updateSlider();
        });
}

void SaveViewController::stopPreview() {
    previewTimer_.reset();
    if (player_) {
        player_->onFinish = nullptr;
        player_->stop();
        player_.reset();
    }
}

void SaveViewController::previewDidFinish(const media::AudioPlayer* player) {
    if (player != player_.get()) return;
    // The file played to its end: the row shows it, and the timer has nothing more to show.
    // The record stays the playing file, so the next tap on its button only clears it.
    if (auto* row = cellForFile(playingFile_)) row->setProgress(player_->duration());
    previewTimer_.reset();
}

// ------------------------------------------------------------------------------------------
// Camera-roll movie

void SaveViewController::makeCameraRollMovie(const std::shared_ptr<kit::File>& file) {
    fileURL_ = file->fileURL();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus(core::localizedString("ExportingCameraRoll"));
    auto picture = ui::Image::named(CameraRollMovie::kPictureName);
    // The overlay answers whether or not the screen is still there.
    using Movie = CameraRollMovie::Result;
    core::BackgroundJob::run<Movie>(
        core::DispatchQueue::makeSerial(CameraRollMovie::kQueueLabel),
        [audio = file->filepath(), picture](core::JobContext&) {
            return core::Result<Movie>::success(CameraRollMovie::make(audio, picture));
        },
        {},
        [](core::Result<Movie> made) {
            ui::ProgressHUD::dismiss();
            ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
            if (made && made.value().ok())
                ui::ProgressHUD::showSuccessWithStatus(core::localizedString("ExportFinished"));
            else if (made && made.value().status == CameraRollMovie::Status::Unreadable)
                ui::ProgressHUD::showErrorWithStatus(made.value().error);
            else if (made && made.value().status == CameraRollMovie::Status::TooShort)
                ui::ProgressHUD::showErrorWithStatus(core::localizedString("ExportTooShort"));
            else
                ui::ProgressHUD::showErrorWithStatus(core::localizedString("ExportFailed"));
        });
}

// ------------------------------------------------------------------------------------------
// Import from the music library

void SaveViewController::onBtnOpen() {
    auto picker = std::make_shared<ui::MusicPickerController>();
    picker->setDelegate(this, weak_from_this());
    presentViewController(picker, true);
}

void SaveViewController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    picker.dismiss(true);
}

void SaveViewController::mediaPicker(ui::MusicPickerController& picker,
                                     const std::vector<media::MediaItem>& didPickMediaItems) {
    if (didPickMediaItems.empty()) {
        picker.dismiss(true);
        return;
    }
    const media::MediaItem item = didPickMediaItems.front();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    ui::ProgressHUD::showWithStatus(core::localizedString("Importing"));
    std::weak_ptr<SaveViewController> weak = weakSelf();
    picker.dismiss(true, [weak, item] {
        // Every ending of the import closes the overlay; the list shows what is there now.
        saveMediaItem(item, [weak] {
            ui::ProgressHUD::dismiss();
            if (auto self = weak.lock()) self->loadFiles();
        });
    });
}

void SaveViewController::saveMediaItem(const media::MediaItem& item,
                                       std::function<void()> completion) {
    // The export is written under a staging name and moved over Documents/<title>.m4a only
    // once it is complete, so a failed import (an item with no file of its own on this device
    // among them) neither leaves a partial file in the library nor loses the file it would
    // have replaced.
    const fs::path target = ImportFileName::outputPath(core::AppHome::documents(), item.title);
    auto session = media::M4AExportSession::exportSessionWithMediaItem(item);
    session->setOutputPath(target);
    session->exportAsynchronously(
        [session, completion = std::move(completion)](core::Result<> imported) {
            if (!imported) core::logLine("The import failed: %s", session->error().c_str());
            if (completion) completion();
        });
}

}  // namespace sondrift::library

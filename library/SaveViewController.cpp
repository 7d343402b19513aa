/*
 * Runs the saved-files screen: it builds its views, fills a table from SaveModel's file list, and
 * turns row taps, swipe buttons, preview controls and the Import button into model calls, other
 * screens or alerts. SaveModel holds the list, the selection and the preview player, and the
 * controller reads them in the table callbacks. It answers the model's progress and tick callbacks
 * by updating the visible row of the playing file. Closures handed to buttons, rows, alerts, the
 * share sheet and the import hold the screen weakly and skip it once it is gone. The table and the
 * model's callbacks hold `this` directly, so the destructor clears them.
 */
#include "library/SaveViewController.h"

#include <system_error>

#include "app/FailureAlert.h"
#include "kit/SavedFileListing.h"
#include "kit/entry/AudioEditorEntry.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerState.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/DesktopApplications.h"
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

// The model lists the same documents folder that saveMediaItem imports into, so loadFiles after an
// import shows the new song.
SaveViewController::SaveViewController(app::AppContextPtr context)
    : model_(core::AppHome::documents()), context_(std::move(context)) {}

SaveViewController::~SaveViewController() {
    // The model's callbacks capture `this` raw, so they are cleared before the screen's members go
    // away.
    model_.onRowProgress = nullptr;
    model_.onTick = nullptr;
    // The table and any visible cells hold raw pointers back to this screen as data source,
    // delegate and play delegate, so each is detached here.
    if (auto* table = views_.tableView) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        for (auto* cell : table->visibleCells())
            if (auto* row = dynamic_cast<kit::SaveCell*>(cell)) row->setPlayDelegate(nullptr);
    }
    if (importButton_) importButton_->onTap = nullptr;
}

std::weak_ptr<SaveViewController> SaveViewController::weakSelf() {
    // shared_from_this needs the screen to be owned by a shared_ptr already; calling this from the
    // constructor would fail.
    return std::static_pointer_cast<SaveViewController>(shared_from_this());
}

// ------------------------------------------------------------------------------------------
// Lifecycle

void SaveViewController::loadView() {
    // views_ keeps raw pointers into this view tree, and the tree's ownership passes to the screen
    // through setView.
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    views_ = buildSaveLayout(*root);
    setView(std::move(root));
}

void SaveViewController::viewDidLoad() {
    context_->analytics().screen(kScreenName);
    setTitle(kScreenName);
    std::weak_ptr<SaveViewController> weak = weakSelf();
    // The button holds the screen only weakly, so a tap after the screen is gone does nothing.
    importButton_ = ui::BarButtonItem::withTitle(core::localizedString("Import"),
                                                 ui::BarButtonItem::Style::Done, [weak] {
                                                     if (auto self = weak.lock()) self->onBtnOpen();
                                                 });
    navigationItem().setRightBarButtonItem(importButton_);
    views_.tableView->setDataSource(this);
    views_.tableView->setDelegate(this);
    // The model lives as long as the screen: its callbacks may use `this`.
    model_.onRowProgress = [this](const std::shared_ptr<kit::File>& file, double seconds) {
        if (auto* row = cellForFile(file)) row->setProgress(seconds);
    };
    // Each preview tick moves the playing row's slider through updateSlider.
    model_.onTick = [this] { updateSlider(); };
}

void SaveViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The list starts below the status bar and the navigation bar, whichever show.
    const double top = navigationController() ? navigationController()->topLayoutHeight() : 0;
    const ui::Rect bounds = view()->bounds();
    views_.tableView->setFrame(
        ui::Rect(0, top, bounds.width(), std::max(0.0, bounds.height() - top)));
    // The folder is listed again on every appearance, so files added while another screen showed
    // appear here.
    loadFiles();
}

void SaveViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(kScreenName);
    // The walkthrough pages appear only the first time, keyed by kWalkthroughFlag.
    ui::WalkthroughViewController::showOnce(*this, kWalkthroughFlag,
                                            ui::WalkthroughPages::savedFiles());
}

void SaveViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) {
    // Other segues leave the screen untouched.
    if (segue.identifier != kPlayerSegue) return;
    // The player shows a back button without a title.
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(""));
    // The first player screen opened is kept for the menu's play tab.
    auto& state = PlayerState::shared();
    if (!state.playerViewController()) state.setPlayerViewController(segue.destination);
    // The sender is the tapped row (a SaveCell*). The player takes the library's own list
    // object as its queue and that row's file as its current item.
    auto* player = dynamic_cast<PRPlayerViewController*>(segue.destination.get());
    // The pointer form of any_cast yields null when the sender is not a SaveCell*, for example an
    // empty any. The player then gets the list but no current item.
    const auto* cell = std::any_cast<kit::SaveCell*>(&sender);
    if (!player) return;
    player->setMediaItems(model_.files());
    player->setMediaItem(cell && *cell ? (*cell)->file() : nullptr);
}

bool SaveViewController::shouldAutorotate() const {
    // Autorotation is allowed only while the interface is landscape; with only the two portrait
    // orientations supported, it can only turn back to portrait.
    return ui::isLandscape(interfaceOrientation());
}

unsigned SaveViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Listing and table

void SaveViewController::loadFiles() {
    model_.loadFiles();
    if (views_.tableView) views_.tableView->reloadData();
}

int SaveViewController::numberOfRows(ui::TableView&, int) {
    // The table has one section, so the section argument is ignored.
    return static_cast<int>(model_.files()->size());
}

ui::TableViewCell* SaveViewController::cellForRow(ui::TableView& tableView,
                                                  const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell<kit::SaveCell>(kit::SaveCell::kReuseIdentifier);
    // If no SaveCell can be dequeued, a plain cell is returned so the table still gets a row.
    if (!cell) return tableView.dequeueReusableCell("");
    // at() throws if the row is past the end of the list.
    const auto& file = model_.files()->at(static_cast<size_t>(indexPath.row));
    // Cells are reused, so every property, including the playing state, is set again for each row.
    cell->setPlayDelegate(this);
    cell->setFile(file);
    cell->setPreviewShown(true);
    cell->setRightButtons(rightButtons());
    std::weak_ptr<SaveViewController> weak = weakSelf();
    std::weak_ptr<kit::File> weakFile = file;
    // The file is held weakly, so a swipe on a row whose file has left the list does nothing. The
    // handler always answers true.
    cell->onRightButtonTapped = [weak, weakFile](size_t index) {
        auto self = weak.lock();
        auto row = weakFile.lock();
        if (self && row) self->swipeButtonTapped(row, static_cast<int>(index));
        return true;
    };
    const bool playing = file == model_.playingFile();
    cell->setPlaying(playing);
    // A row made again while its file plays picks up where the preview stands.
    if (playing && model_.player()) {
        cell->setDuration(model_.player()->duration());
        cell->setProgress(model_.player()->currentTime());
    }
    return cell;
}

double SaveViewController::heightForRow(ui::TableView&, const ui::IndexPath&) {
    return kit::SaveCell::kHeight;
}

void SaveViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    // The cell may be null. prepareForSegue then opens the player with no current item.
    auto* cell = dynamic_cast<kit::SaveCell*>(tableView.cellForRow(indexPath));
    performSegue(kPlayerSegue, cell);
}

kit::SaveCell* SaveViewController::cellForFile(const std::shared_ptr<kit::File>& file) const {
    auto index = model_.indexOfFile(file);
    // This gives null when the file is not in the list or the table is not built. It also gives
    // null when the table has no SaveCell for that row.
    if (!index || !views_.tableView) return nullptr;
    return dynamic_cast<kit::SaveCell*>(
        views_.tableView->cellForRow(ui::IndexPath::forRow(static_cast<int>(*index))));
}

// ------------------------------------------------------------------------------------------
// Swipe buttons

std::vector<std::unique_ptr<ui::Button>> SaveViewController::rightButtons() {
    return buildSaveRowButtons();
}

void SaveViewController::swipeButtonTapped(const std::shared_ptr<kit::File>& file, int index) {
    // Indexes outside kTrim to kDelete are ignored.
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
    // The editor entry is empty when no feature filled it; the tap then does nothing, as it also
    // does when the entry returns no editor.
    const auto& open = context_->slot<kit::AudioEditorEntry>().open;
    auto editor = open ? open(file->fileURL(), "") : nullptr;
    if (!editor) return;
    // The editor is pushed only when the screen sits in a navigation controller.
    if (auto* navigation = navigationController()) navigation->pushViewController(editor, true);
}

// ------------------------------------------------------------------------------------------
// Open in another application

void SaveViewController::openIn(const std::shared_ptr<kit::File>& file) {
    const fs::path path = file->filepath();
    // A missing file or a path that is not a regular file shows no sheet.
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
                 // On failure the reason is logged and the end notification is skipped, so a
                 // failed send never triggers the rating prompt.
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
    // The counter acts as a flag: only the first successful send while it is 0 sets it to 1 and
    // asks for the prompt. Any non-zero value skips the prompt.
    if (defaults.integerForKey(kRatingCounterKey) != 0) return;
    defaults.setInteger(kRatingCounterKey, 1);
    // The flag is written out before the prompt, so the prompt is not asked again after a restart.
    defaults.synchronize();
    // The prompt itself stays away when the user rated or declined this version.
    context_->ratingPrompt().promptNow();
}

// ------------------------------------------------------------------------------------------
// Delete

void SaveViewController::showDeleteConfirmation(const std::shared_ptr<kit::File>& file) {
    // The file is selected first, because alertView deletes the model's selected file rather than
    // a file it is given.
    model_.selectFile(file);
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
    // Only "Yes" (index 1) deletes; "No" (index 0) leaves the selection as is.
    if (didDismissWithButtonIndex != 1) return;
    auto deleted = model_.deleteSelectedFile();
    if (!deleted) {
        // The file is still there: its row stays, and the alert says why.
        app::FailureAlert::show("DeleteFailed", deleted.reason());
        return;
    }
    // With a row index only that row is removed; without one the whole table reloads.
    if (auto row = deleted.value())
        views_.tableView->deleteRows({ui::IndexPath::forRow(static_cast<int>(*row))});
    else
        views_.tableView->reloadData();
}

// ------------------------------------------------------------------------------------------
// Preview

void SaveViewController::didPlay(const std::shared_ptr<kit::File>& file) {
    if (!file) return;
    // The result either fails with a reason, or succeeds holding the new preview's duration or
    // nothing when the tap stopped the preview.
    auto started = model_.togglePreview(file);
    if (started && !started.value()) return;  // the preview stopped
    // For example, a started 12.5-second preview sets duration 12.5. A failure sets 0 before the
    // alert explains why.
    if (auto* row = cellForFile(file)) row->setDuration(started ? *started.value() : 0);
    if (!started) app::FailureAlert::show("PreviewFailed", started.reason());
}

void SaveViewController::didMove(double seconds) {
    model_.seekPreview(seconds);
}

void SaveViewController::updateSlider() {
    const auto& player = model_.player();
    // Nothing updates while no file plays or no player exists, and a playing row that is off
    // screen is skipped.
    if (!model_.playingFile() || !player) return;
    if (auto* row = cellForFile(model_.playingFile())) row->setProgress(player->currentTime());
}

// ------------------------------------------------------------------------------------------
// Camera-roll movie

// ------------------------------------------------------------------------------------------
// Camera-roll movie

void SaveViewController::makeCameraRollMovie(const std::shared_ptr<kit::File>& file) {
    // The URL is kept only for the fileURL() accessor.
    fileURL_ = file->fileURL();
    // The black mask blocks the screen while the export runs.
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus(core::localizedString("ExportingCameraRoll"));
    // The overlay answers whether or not the screen is still there.
    SaveModel::makeCameraRollMovie(file->filepath(), [](core::Result<fs::path> made) {
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
        if (made)
            ui::ProgressHUD::showSuccessWithStatus(core::localizedString("ExportFinished"));
        else if (made.errorKind() == core::ErrorKind::TooShort)
            ui::ProgressHUD::showErrorWithStatus(core::localizedString("ExportTooShort"));
        else
            app::FailureAlert::show("MovieFailed", made.reason());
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
    // An empty pick is handled like a cancel.
    if (didPickMediaItems.empty()) {
        picker.dismiss(true);
        return;
    }
    // Only the first picked item is imported, copied so that the closures own it.
    const media::MediaItem item = didPickMediaItems.front();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    ui::ProgressHUD::showWithStatus(core::localizedString("Importing"));
    std::weak_ptr<SaveViewController> weak = weakSelf();
    // The import starts only after the picker has finished closing. The overlay shown before that
    // stays up until the import reports back.
    picker.dismiss(true, [weak, item] {
        // Every ending of the import closes the overlay; the list shows what is there now,
        // and a song that did not come says why.
        saveMediaItem(item, [weak](core::Result<> imported) {
            ui::ProgressHUD::dismiss();
            // The list reloads even after a failure, since a partial import may have changed the
            // folder.
            if (auto self = weak.lock()) self->loadFiles();
            if (!imported) app::FailureAlert::show("ImportFailed", imported.reason());
        });
    });
}

void SaveViewController::saveMediaItem(const media::MediaItem& item,
                                       std::function<void(core::Result<>)> completion) {
    // This is static and reads the documents folder afresh, so it needs no screen instance.
    SaveModel::importItem(core::AppHome::documents(), item, std::move(completion));
}

}  // namespace sondrift::library

/*
 * Builds the saved-file picker. loadView makes the white table and the Cancel button, viewDidLoad
 * wires the table to this controller and reads the documents folder once, and viewWillAppear fits
 * the table below the navigation bar. Each row shows one listed file. A tapped row is measured
 * with the audio player and, with minLenght set, refused when too short; otherwise it goes to the
 * delegate before the picker pops itself.
 */
#include "kit/SelectSavedFileViewController.h"

#include "kit/SaveCell.h"
#include "kit/SavedFileListing.h"
#include "platform/core/AppHome.h"
#include "platform/core/Localized.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::kit {

SelectSavedFileViewController::SelectSavedFileViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

// The table's data source and delegate point at this controller, and the button holds its tap
// callback; clearing them keeps none of them pointing at a destroyed picker.
SelectSavedFileViewController::~SelectSavedFileViewController() {
    if (filesTableView_) {
        filesTableView_->setDataSource(nullptr);
        filesTableView_->setDelegate(nullptr);
    }
    if (cancelButton_) cancelButton_->onTap = nullptr;
}

void SelectSavedFileViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(ui::Color::whiteColor());
    auto* table = root->add<ui::TableView>(root->bounds());
    table->setBackgroundColor(ui::Color::whiteColor());
    table->setRowHeight(SaveCell::kHeight);
    table->registerCell<SaveCell>(SaveCell::kReuseIdentifier);
    filesTableView_ = table;
    setView(std::move(root));

    // The closure captures the controller weakly because the controller holds the button; a strong
    // capture would form a cycle. A tap after the picker is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    cancelButton_ = ui::BarButtonItem::withTitle(
        core::localizedString("Cancel"), ui::BarButtonItem::Style::Plain, [weak] {
            if (auto self = std::dynamic_pointer_cast<SelectSavedFileViewController>(weak.lock()))
                self->cancelButtonTapped();
        });
    navigationItem().setRightBarButtonItem(cancelButton_);
    navigationItem().setTitle(core::localizedString("SavedFiles"));
}

void SelectSavedFileViewController::viewDidLoad() {
    filesTableView_->setDataSource(this);
    filesTableView_->setDelegate(this);
    loadFiles();
    filesTableView_->reloadData();
}

void SelectSavedFileViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Without a navigation controller the table starts at the top. The height is clamped at 0, so
    // a bar taller than the view gives an empty frame; a view 600 high under a 64 bar puts the
    // table at y 64, 536 high.
    const double top = navigationController() ? navigationController()->topLayoutHeight() : 0;
    const ui::Rect bounds = view()->bounds();
    filesTableView_->setFrame(
        ui::Rect(0, top, bounds.width(), std::max(0.0, bounds.height() - top)));
}

bool SelectSavedFileViewController::shouldAutorotate() const {
    // True only while in landscape; the supported mask below holds just the two portrait
    // orientations.
    return ui::isLandscape(interfaceOrientation());
}

unsigned SelectSavedFileViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

void SelectSavedFileViewController::loadFiles() {
    // AllFiles: unlike the library, the picker also lists the share sheet's file.
    files_ =
        SavedFileListing::loadFiles(core::AppHome::documents(), SavedFileListing::Filter::AllFiles);
}

void SelectSavedFileViewController::cancelButtonTapped() {
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

int SelectSavedFileViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(files_.size());
}

ui::TableViewCell* SelectSavedFileViewController::cellForRow(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell<SaveCell>(SaveCell::kReuseIdentifier);
    // When no SaveCell can be dequeued, a plain cell under the empty identifier is returned, so
    // the table still gets a cell.
    if (!cell) return tableView.dequeueReusableCell("");
    // Only the file: the picker previews nothing and offers no row buttons.
    cell->setFile(files_.at(static_cast<size_t>(indexPath.row)));
    cell->setPreviewShown(false);
    return cell;
}

double SelectSavedFileViewController::heightForRow(ui::TableView&, const ui::IndexPath&) {
    return SaveCell::kHeight;
}

void SelectSavedFileViewController::didSelectRow(ui::TableView& tableView,
                                                 const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    if (!delegate_) return;
    // A row outside files_ is ignored; files_ is only filled in viewDidLoad.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= files_.size()) return;
    const auto file = files_[static_cast<size_t>(indexPath.row)];

    // The audio player only tells the length; a file it cannot open counts as 0 seconds.
    double seconds = 0;
    // The length is read only when the path is a regular file itself, not a link; anything else
    // keeps 0 seconds.
    if (SavedFileListing::isRegularFile(file->filepath())) {
        if (auto player = media::AudioPlayer::initWithContentsOfPath(file->filepath()))
            seconds = player->duration();
    }
    // Compared as floats: with minLenght set, a 29.9-second file shows the error and the picker
    // stays, while 30.0 passes. Without minLenght, even 0 seconds is accepted.
    if (static_cast<float>(seconds) < static_cast<float>(kMinimumSeconds) && minLenght_) {
        ui::ProgressHUD::showErrorWithStatus(kTooShortText);
        return;
    }
    // Takes away any HUD still shown, such as the error from an earlier too-short tap.
    ui::ProgressHUD::dismiss();
    // The delegate hears of the choice while the picker is still on screen.
    auto keepAlive = shared_from_this();
    // keepAlive holds the picker through the delegate call, whatever the delegate does to the
    // stack, so navigationController() below still runs on a live object.
    delegate_->didSelectFile(*file);
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace sondrift::kit

#include "app/AudioModeController.h"

#include "app/SettingCell.h"
#include "app/ShellStyle.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {
constexpr double kCheckSize = 26;
}  // namespace

AudioModeController::AudioModeController() = default;

AudioModeController::~AudioModeController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void AudioModeController::loadView() {
    auto root = std::make_unique<ui::View>(ui::Window::main().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    tableView_ = ShellStyle::addList(*root);
    tableView_->setRowHeight(SettingCell::kRowHeight);
    tableView_->registerCell<SettingCell>(SettingCell::kReuseIdentifier);
    setView(std::move(root));
    setTitle(core::localizedString("AudioFormats"));
}

void AudioModeController::viewDidLoad() {
    services::Analytics::shared().screen(kScreenName);
    // The formats' own names, the same in every language.
    tableViewItems_ = {"M4A", "AIF", "MP3"};
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

void AudioModeController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    ShellStyle::placeBelowBar(*this, *tableView_);
    auto stored = core::UserDefaults::standard().integerForKey(kFormatKey);
    if (stored >= 0 && stored < static_cast<std::int64_t>(tableViewItems_.size())) {
        tableView_->selectRow(ui::IndexPath{0, static_cast<int>(stored)}, animated);
    } else if (auto selected = tableView_->indexPathForSelectedRow()) {
        // A value this screen does not offer checks no row.
        tableView_->deselectRow(*selected, false);
    }
}

void AudioModeController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    services::Analytics::shared().screen(kScreenName);
}

int AudioModeController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(tableViewItems_.size());
}

ui::TableViewCell* AudioModeController::cellForRow(ui::TableView& tableView,
                                                   const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(SettingCell::kReuseIdentifier);
    // A reused cell keeps the two views it was given the first time.
    if (!cell->selectedBackgroundView()) {
        auto selected = std::make_unique<ui::View>(cell->bounds());
        selected->setBackgroundColor(ui::Color::systemBlue());
        cell->setSelectedBackgroundView(std::move(selected));
    }
    if (!cell->accessoryView()) {
        auto check = std::make_unique<ui::ImageView>(ui::Rect(0, 0, kCheckSize, kCheckSize),
                                                     ui::Image::named("unchecked"));
        check->setHighlightedImage(ui::Image::named("checked"));
        check->setContentMode(ui::ContentMode::ScaleToFill);
        cell->setAccessoryView(std::move(check));
    }
    if (auto* label = dynamic_cast<ui::Label*>(
            cell->contentView()->viewWithTag(SettingCell::kLabelTag)))
        label->setText(tableViewItems_[static_cast<size_t>(indexPath.row)]);
    return cell;
}

void AudioModeController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    auto& defaults = core::UserDefaults::standard();
    defaults.setInteger(kFormatKey, indexPath.row);
    defaults.synchronize();
}

bool AudioModeController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned AudioModeController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app

/*
 * Holds the common base of the settings-style lists: loadView builds the styled list, and
 * viewDidLoad asks the subclass for its rows through makeItems before setting itself as data
 * source and delegate and reloading. Subclasses supply row text and row actions, using styledCell,
 * pushScreen and pushWebPage to build cells and open storyboard screens or the web page.
 */
#include "app/SettingsListController.h"

#include "app/MainStoryboard.h"
#include "app/SettingCell.h"
#include "app/ShellStyle.h"
#include "app/WebPageViewController.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {

SettingsListController::SettingsListController(AppContextPtr context, const char* screenName,
                                               const char* titleKey)
    : context_(std::move(context)), screenName_(screenName), titleKey_(titleKey) {}

// The list holds this controller as data source and delegate, so both are cleared before it goes
// away.
SettingsListController::~SettingsListController() {
    if (list_) {
        list_->setDataSource(nullptr);
        list_->setDelegate(nullptr);
    }
}

void SettingsListController::registerCells(ui::TableView& list) {
    list.registerCell<SettingCell>(SettingCell::kReuseIdentifier);
}

// loadView must run before viewDidLoad and viewWillAppear, which use list_ without a null check.
void SettingsListController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    list_ = ShellStyle::addList(*root);
    list_->setRowHeight(SettingCell::kRowHeight);
    registerCells(*list_);
    setView(std::move(root));
    setTitle(core::localizedString(titleKey_));
}

void SettingsListController::viewDidLoad() {
    context_->analytics().screen(screenName_);
    // The rows are fetched before the list is wired and reloaded, so the first reload already sees
    // them.
    items_ = makeItems();
    list_->setDataSource(this);
    list_->setDelegate(this);
    list_->reloadData();
}

void SettingsListController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Runs on each appearance, so the list is placed below the bar each time it comes back.
    ShellStyle::placeBelowBar(*this, *list_);
}

void SettingsListController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    context_->analytics().screen(screenName_);
}

int SettingsListController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(items_.size());
}

// The text is copied into the cell's own label, which then takes the font and colour of the
// SettingCell's tag-1 label.
ui::TableViewCell* SettingsListController::styledCell(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(SettingCell::kReuseIdentifier);
    cell->textLabel()->setText(items_[static_cast<size_t>(indexPath.row)]);
    if (auto* styled = dynamic_cast<ui::Label*>(
            cell->contentView()->viewWithTag(SettingCell::kLabelTag))) {
        cell->textLabel()->setFont(styled->font());
        cell->textLabel()->setTextColor(styled->textColor());
    }
    return cell;
}

void SettingsListController::pushScreen(const std::string& identifier) {
    auto screen = MainStoryboard::storyboard().instantiateViewController(identifier);
    // A screen the storyboard cannot make opens nothing.
    if (!screen) return;
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void SettingsListController::pushWebPage(int selectedIndex) {
    auto page =
        MainStoryboard::storyboard().instantiate<WebPageViewController>("WebPageViewController");
    if (!page) return;
    // The index is set before the push, so the page opens at it.
    page->setSelectedIndex(selectedIndex);
    if (auto* navigation = navigationController()) navigation->pushViewController(page, true);
}

bool SettingsListController::shouldAutorotate() const {
    // True only in a landscape orientation, while supportedInterfaceOrientations allows just the
    // portrait ones.
    return ui::isLandscape(interfaceOrientation());
}

unsigned SettingsListController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app

#include "app/HowViewController.h"

#include "app/MainStoryboard.h"
#include "app/SettingCell.h"
#include "app/ShellStyle.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "app/WebPageViewController.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

constexpr const char* kRowKeys[] = {"KB",
                                    "Video",
                                    "Intro",
                                    "MainTutorialTitle3",
                                    "MainTutorialTitle5",
                                    "SavedFilesTutorialTitle"};

// The help list's prototype: the row's text shows in the tag-1 label; the cell's text label,
// which gets the same text and look, stays out of sight so the text is not drawn twice.
std::unique_ptr<ui::TableViewCell> makeHelpCell(const std::string& identifier) {
    auto cell = std::make_unique<SettingCell>(identifier);
    cell->textLabel()->setHidden(true);
    cell->setAccessoryType(ui::TableViewCell::Accessory::DisclosureIndicator);
    return cell;
}

}  // namespace

HowViewController::HowViewController() = default;

HowViewController::~HowViewController() {
    if (howTableView_) {
        howTableView_->setDataSource(nullptr);
        howTableView_->setDelegate(nullptr);
    }
}

void HowViewController::loadView() {
    auto root = std::make_unique<ui::View>(ui::Window::main().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    howTableView_ = ShellStyle::addList(*root);
    howTableView_->setRowHeight(SettingCell::kRowHeight);
    howTableView_->registerCell(kCellIdentifier, makeHelpCell);
    setView(std::move(root));
    setTitle(core::localizedString("HowToUse"));
}

void HowViewController::viewDidLoad() {
    services::Analytics::shared().screen(kScreenName);
    howTableView_->setDataSource(this);
    howTableView_->setDelegate(this);
    howTableView_->reloadData();
}

void HowViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    ShellStyle::placeBelowBar(*this, *howTableView_);
}

void HowViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    services::Analytics::shared().screen(kScreenName);
}

int HowViewController::numberOfRows(ui::TableView&, int) {
    return 6;
}

ui::TableViewCell* HowViewController::cellForRow(ui::TableView& tableView,
                                                 const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    auto* styled =
        dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(SettingCell::kLabelTag));
    const std::string text = core::localizedString(kRowKeys[indexPath.row]);
    if (styled) {
        cell->textLabel()->setFont(styled->font());
        cell->textLabel()->setTextColor(styled->textColor());
        styled->setText(text);
        cell->textLabel()->setText(styled->text());
    } else {
        cell->textLabel()->setText(text);
    }
    return cell;
}

void HowViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    switch (indexPath.row) {
        case 0:
            showPage(0);
            break;
        case 1:
            showPage(1);
            break;
        case 2:
            buildAndShowMainTutorial();
            break;
        case 3:
            buildAndShowChimecraftTutorial();
            break;
        case 4:
            buildAndShowVoiceChangerTutorial();
            break;
        case 5:
            buildAndShowSaveTutorial();
            break;
        default:
            break;
    }
}

void HowViewController::showPage(int index) {
    auto page =
        MainStoryboard::storyboard().instantiate<WebPageViewController>("WebPageViewController");
    if (!page) return;
    page->setSelectedIndex(index);
    if (auto* navigation = navigationController()) navigation->pushViewController(page, true);
}

void HowViewController::buildAndShowMainTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::mainMenu());
}

void HowViewController::buildAndShowChimecraftTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::chimecraft());
}

void HowViewController::buildAndShowVoiceChangerTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::helpVoiceChanger());
}

void HowViewController::buildAndShowSaveTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::savedFiles());
}

bool HowViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned HowViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app

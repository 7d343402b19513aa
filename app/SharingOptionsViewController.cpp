#include "app/SharingOptionsViewController.h"

#include "app/MainStoryboard.h"
#include "app/SettingCell.h"
#include "app/ShellStyle.h"
#include "app/WebPageViewController.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {
constexpr const char* kRowKeys[] = {"ShareApp", "LikeFB", "FollowTwitter", "Newsletter"};
}  // namespace

SharingOptionsViewController::SharingOptionsViewController() = default;

SharingOptionsViewController::~SharingOptionsViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void SharingOptionsViewController::loadView() {
    auto root = std::make_unique<ui::View>(ui::Window::main().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    tableView_ = ShellStyle::addList(*root);
    tableView_->setRowHeight(SettingCell::kRowHeight);
    tableView_->registerCell<SettingCell>(SettingCell::kReuseIdentifier);
    setView(std::move(root));
    setTitle(core::localizedString("LikeUs"));
}

void SharingOptionsViewController::viewDidLoad() {
    services::Analytics::shared().screen(kScreenName);
    tableViewItems_.clear();
    for (const char* key : kRowKeys) tableViewItems_.push_back(core::localizedString(key));
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

void SharingOptionsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    ShellStyle::placeBelowBar(*this, *tableView_);
}

void SharingOptionsViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    services::Analytics::shared().screen(kScreenName);
}

int SharingOptionsViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(tableViewItems_.size());
}

ui::TableViewCell* SharingOptionsViewController::cellForRow(ui::TableView& tableView,
                                                            const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(SettingCell::kReuseIdentifier);
    cell->textLabel()->setText(tableViewItems_[static_cast<size_t>(indexPath.row)]);
    if (auto* styled = dynamic_cast<ui::Label*>(
            cell->contentView()->viewWithTag(SettingCell::kLabelTag))) {
        cell->textLabel()->setFont(styled->font());
        cell->textLabel()->setTextColor(styled->textColor());
    }
    return cell;
}

void SharingOptionsViewController::didSelectRow(ui::TableView& tableView,
                                                const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    switch (indexPath.row) {
        case 0:
            shareApp();
            break;
        case 1:
            ui::Application::shared().openURL(WebSites::socialPage());
            break;
        case 2:
            ui::Application::shared().openURL(WebSites::microBlogPage());
            break;
        case 3: {
            auto page = MainStoryboard::storyboard().instantiate<WebPageViewController>(
                "WebPageViewController");
            if (!page) return;
            page->setSelectedIndex(4);
            if (auto* navigation = navigationController()) navigation->pushViewController(page, true);
            break;
        }
        default:
            break;
    }
}

void SharingOptionsViewController::shareApp() {
    using Item = ui::ActivityViewController::Item;
    auto sheet = std::make_shared<ui::ActivityViewController>(std::vector<Item>{
        {Item::Kind::Text, kShareText}, {Item::Kind::URL, WebSites::siteHost()}});
    sheet->setSubject(kShareText);
    presentViewController(sheet, true);
}

bool SharingOptionsViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned SharingOptionsViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app

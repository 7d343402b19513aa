#include "app/SharingOptionsViewController.h"

#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"

namespace sondrift::app {
namespace {
constexpr const char* kRowKeys[] = {"ShareApp", "LikeFB", "FollowTwitter", "Newsletter"};
}  // namespace

SharingOptionsViewController::SharingOptionsViewController()
    : SettingsListController(kScreenName, "LikeUs") {}

SharingOptionsViewController::~SharingOptionsViewController() = default;

std::vector<std::string> SharingOptionsViewController::makeItems() {
    std::vector<std::string> items;
    for (const char* key : kRowKeys) items.push_back(core::localizedString(key));
    return items;
}

ui::TableViewCell* SharingOptionsViewController::cellForRow(ui::TableView& tableView,
                                                            const ui::IndexPath& indexPath) {
    return styledCell(tableView, indexPath);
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
        case 3:
            pushWebPage(4);
            break;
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

}  // namespace sondrift::app

/*
 * Fills the shared settings-style list with four localized rows and decides what a tap on each
 * does. The base class asks makeItems for the texts when the view loads, and cellForRow draws each
 * one with styledCell. didSelectRow acts by row index: row 0 opens a share sheet, rows 1 and 2
 * open the social and micro-blog pages through the application, and row 3 pushes the newsletter
 * page inside the app.
 */
#include "app/SharingOptionsViewController.h"

#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"

namespace sondrift::app {
namespace {
// didSelectRow acts by position, so the order of these keys must match its switch: reordering them
// alone would put one row's text on another row's action.
constexpr const char* kRowKeys[] = {"ShareApp", "LikeFB", "FollowTwitter", "Newsletter"};
}  // namespace

SharingOptionsViewController::SharingOptionsViewController(AppContextPtr context)
    : SettingsListController(std::move(context), kScreenName, "LikeUs") {}

SharingOptionsViewController::~SharingOptionsViewController() = default;

std::vector<std::string> SharingOptionsViewController::makeItems() {
    std::vector<std::string> items;
    // Each key is localized when the items are made, so a row's text follows the current language.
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
            context_->application().openURL(WebSites::socialPage());
            break;
        case 2:
            context_->application().openURL(WebSites::microBlogPage());
            break;
        case 3:
            // Index 4 is the newsletter sign-up page in WebPageViewController::addressForIndex.
            pushWebPage(4);
            break;
        // A row past the fourth does nothing.
        default:
            break;
    }
}

void SharingOptionsViewController::shareApp() {
    using Sheet = ui::ActivityViewController;
    // Besides mail and the clipboard, the maker's social and micro-blog pages to post on.
    std::vector<Sheet::Activity> pages;
    // A page for which postOnPage gives no activity is left out, so the sheet offers zero, one or
    // two pages besides its own activities.
    for (auto page : {Sheet::postOnPage(WebSites::kSocialPageKey, WebSites::socialPage()),
                      Sheet::postOnPage(WebSites::kMicroBlogPageKey, WebSites::microBlogPage())})
        if (page) pages.push_back(std::move(*page));
    // The sheet shares the fixed text and the maker's site address, which comes from the siteHost
    // setting.
    auto sheet = std::make_shared<Sheet>(
        std::vector<Sheet::Item>{{Sheet::Item::Kind::Text, kShareText},
                                 {Sheet::Item::Kind::URL, WebSites::siteHost()}},
        std::move(pages));
    sheet->setSubject(kShareText);
    presentViewController(sheet, true);
}

}  // namespace sondrift::app

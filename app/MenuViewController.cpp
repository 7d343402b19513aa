/*
 * Builds and runs the main menu. loadView makes the views in code: a table with a header holding
 * the product name and four rounded shortcut buttons, and a three-item tab bar under it.
 * viewDidLoad then wires the callbacks, styles the tab items and fills the seven rows from kRows,
 * and viewDidAppear adds the raised centre button and the first-run walkthrough. Rows, tab items,
 * shortcuts and the centre button each lead to a screen made by MainStoryboard or taken from a
 * ShellRoutes route, pushed on the navigation controller. The "Coming Soon" pop-up is a window
 * overlay that the controller tracks in popup_ and removes itself.
 */
#include "app/MenuViewController.h"

#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "app/ShellRoutes.h"
#include "app/WebPageViewController.h"
#include "platform/core/Localized.h"
#include "platform/services/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

// The menu's layout (what the storyboard's scene fixes on the phone).
const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
// The header's height, which is also taken off the table's height before it is split among the
// seven rows in loadView.
constexpr double kHeaderHeight = 140;
// The strip of the four storyboard buttons under the product's name.
constexpr double kShortcutTop = 84;
// The shortcut buttons' height; half of it is their corner radius, so their ends are fully round.
constexpr double kShortcutHeight = 34;
// The horizontal space between two neighbouring shortcut buttons.
constexpr double kShortcutGap = 8;
const ui::Font kRowFont = ui::Font::named("STHeitiTC-Medium", 20);

// Row i: title key, image and the screen it opens.
struct Row {
    // The string-table key of the row's title, looked up in viewDidLoad.
    const char* titleKey;
    // The bundle image name cellForRow shows beside the title.
    const char* image;
};
// The order of these rows must match the case numbers in didSelectRow, which picks the screen by
// row index alone.
constexpr Row kRows[] = {
    {"Reelpull", "btn_video"},
    {"BeatCalculator", "btn_beat"},
    {"VoiceChanger", "btn_recorder"},
    {"Chimecraft", "btn_ringtone"},
    {"TextToAudio", "btn_text_to_audio"},
    {"Quipchime", "btn_game"},
    {"Settings", "btn_setting"},
};

// A text of the string table, or the English text when the table has none for the key.
std::string localizedOr(const char* key, const char* english) {
    // The lookup is taken to give back the key itself when the table has no entry, so getting the
    // key back selects the English text. For example "FromNet" with no entry gives "From Net".
    std::string text = core::localizedString(key);
    return text == key ? english : text;
}

// The colour a recolouring segue gives the navigation bars made afterwards.
std::optional<ui::Color> segueColor(const std::string& identifier) {
    // Identifiers not listed here give nullopt, and prepareForSegue then leaves the bar appearance
    // alone.
    if (identifier == "Sondrift") return ui::Color::rgb255(12, 109, 2);
    if (identifier == "Saved Files") return ui::Color::rgb255(196, 75, 1);
    if (identifier == "Settings and Info") return ui::Color::rgb255(0, 42, 69);
    return std::nullopt;
}

// The row cell: the storyboard's prototype carries a styled button (tag 1) whose title look
// the row's text takes.
std::unique_ptr<ui::TableViewCell> makeMenuCell(const std::string& identifier) {
    // The cell is transparent so the menu's background shows through the rows.
    auto cell = std::make_unique<ui::TableViewCell>(ui::TableViewCell::Style::Default, identifier);
    cell->setBackgroundColor(ui::Color::clear());
    // The button is never shown: cellForRow hides it and copies its title font and colour onto the
    // cell's own text label.
    auto* styled = cell->contentView()->add<ui::Button>(ui::Rect(0, 0, 10, 10));
    styled->setTag(1);
    styled->setTitleFont(kRowFont);
    styled->setTitleColor(ui::Color::whiteColor());
    return cell;
}

}  // namespace

// The context supplies the window, analytics and the ShellRoutes slot used later.
MenuViewController::MenuViewController(app::AppContextPtr context) : context_(std::move(context)) {}

// The table, tab bar, centre button and shortcut buttons hold this controller as data source,
// delegate or inside lambdas capturing this, so each is cleared so that a view living on after the
// controller cannot call back into it.
MenuViewController::~MenuViewController() {
    if (menuTableView_) {
        menuTableView_->setDataSource(nullptr);
        menuTableView_->setDelegate(nullptr);
    }
    if (menuTabBar_) menuTabBar_->onSelectItem = nullptr;
    if (centerButton_) centerButton_->onPressMainButton = nullptr;
    for (auto* button : shortcutButtons_) button->onTap = nullptr;
    // The pop-up belongs to the window, not to this view, so it has to be removed from the window
    // here.
    closePopup();
}

// Builds every view in code; viewDidLoad relies on menuTableView_ and menuTabBar_ being set here,
// as it uses both without a null check.
void MenuViewController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(kBackground);

    const double width = ui::Window::kWidth;
    const double height = ui::Window::kHeight;
    // The table fills the screen above the tab bar.
    auto* table = root->add<ui::TableView>(ui::Rect(0, 0, width, height - ui::TabBar::kHeight));
    table->setBackgroundColor(ui::Color::clear());
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    // The space under the header is split evenly among the seven rows. For example, if the height
    // minus the tab bar were 840, each row would be (840 − 140) / 7 = 100.
    table->setRowHeight((height - ui::TabBar::kHeight - kHeaderHeight) / 7);
    // The cell factory is registered before any reload, since cellForRow dequeues by
    // kCellIdentifier.
    table->registerCell(kCellIdentifier, makeMenuCell);
    auto header = std::make_unique<ui::View>(ui::Rect(0, 0, width, kHeaderHeight));
    auto* name = header->add<ui::Label>(ui::Rect(0, 30, width, 40), "Sondrift");
    name->setFont(ui::Font::named("STHeitiTC-Medium", 30));
    name->setTextColor(ui::Color::whiteColor());
    name->setTextAlignment(ui::TextAlignment::Center);
    // The four buttons of the storyboard's scene, as rounded shortcuts in one row.
    struct Shortcut {
        const char* key;
        const char* english;
        void (MenuViewController::*action)();
    };
    const Shortcut shortcuts[] = {
        {"Ringtones", "Ringtones", &MenuViewController::onBtnRingtones},
        {"MusicShare", "Edit Song", &MenuViewController::onBtnMusicShare},
        {"FromNet", "From Net", &MenuViewController::onBtnFromNet},
        {"Lyrics", "Lyrics", &MenuViewController::onBtnLyrcs},
    };
    const double margin = 12;
    // Four buttons share the width after two margins and three gaps. For example, with a width of
    // 320 each button is (320 − 24 − 24) / 4 = 68, at x = 12, 88, 164 and 240, and the last one
    // ends at 308, leaving the 12 margin.
    const double shortcutWidth = (width - 2 * margin - 3 * kShortcutGap) / 4;
    double x = margin;
    // Cleared so that a second loadView does not keep pointers to the buttons of a discarded
    // header.
    shortcutButtons_.clear();
    for (const auto& shortcut : shortcuts) {
        auto* button =
            header->add<ui::Button>(ui::Rect(x, kShortcutTop, shortcutWidth, kShortcutHeight));
        button->setTitle(localizedOr(shortcut.key, shortcut.english));
        button->setTitleFont(ui::Font::boldSystem(13));
        button->setTitleColor(ui::Color::whiteColor());
        button->setTitleAlignment(ui::TextAlignment::Center);
        button->setBackgroundColor(kMenuBlue.withAlpha(0.25));
        button->setBorderColor(kMenuBlue);
        button->setBorderWidth(1);
        button->setCornerRadius(kShortcutHeight / 2);
        auto action = shortcut.action;
        // The member pointer is copied into the lambda so that each button calls its own action on
        // this controller.
        button->onTap = [this, action] { (this->*action)(); };
        shortcutButtons_.push_back(button);
        x += shortcutWidth + kShortcutGap;
    }
    table->setTableHeaderView(std::move(header));
    menuTableView_ = table;

    auto* bar = root->add<ui::TabBar>(
        ui::Rect(0, height - ui::TabBar::kHeight, width, ui::TabBar::kHeight));
    // The middle item has no title or image; it only holds the place that the centre button covers
    // in viewDidAppear.
    bar->setItems({std::make_shared<ui::TabBarItem>("Saved Files", nullptr),
                   std::make_shared<ui::TabBarItem>("", nullptr),
                   std::make_shared<ui::TabBarItem>("Player", nullptr)});
    menuTabBar_ = bar;

    setView(std::move(root));
}

// Must run after loadView, as it uses menuTabBar_ and menuTableView_ directly.
void MenuViewController::viewDidLoad() {
    // 1. No navigation bar; the menu hears the tab bar.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    // The bar only reports the tapped item, so tabBar is passed menuTabBar_ for its bar argument.
    menuTabBar_->onSelectItem = [this](ui::TabBarItem& item) { tabBar(*menuTabBar_, item); };
    menuTableView_->setDataSource(this);
    menuTableView_->setDelegate(this);

    // 2. The tab bar's look.
    menuTabBar_->setBackgroundImage(
        AppDelegate::imageFromColor(kMenuBlue, menuTabBar_->frame().size, 0));
    menuTabBar_->setTintColor(ui::Color::whiteColor());
    menuTabBar_->setSelectedImageTintColor(ui::Color::whiteColor());
    menuTabBar_->setShowsShadow(false);

    // 3, 4. The library and player items, drawn in their own colours.
    auto styleItem = [](ui::TabBarItem& item, int tag, const char* imageKey) {
        item.tag = tag;
        item.titleColor = kMenuBlue;
        item.selectedTitleColor = kMenuBlue;
        auto image = ui::Image::named(core::localizedString(imageKey));
        if (image) image = image->withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
        item.image = image;
        item.selectedImage = image;
        item.titlePositionAdjustment = {0, 10};
    };
    const auto& items = menuTabBar_->items();
    // Only items 0 and 2 are styled, with tags 1 and 2 that tabBar switches on; the guard skips
    // styling if the bar has fewer than three items.
    if (items.size() >= 3) {
        styleItem(*items[0], 1, "tab_savedKey");
        styleItem(*items[2], 2, "tab_playKey");
        // Called after the items are changed in place, so the bar takes up the new tags, images
        // and titles.
        menuTabBar_->itemsChanged();
    }

    // 5.
    context_->analytics().screen(kScreenName);

    // 6. No edge-swipe back gesture anywhere in the navigation controller.
    if (auto* navigation = navigationController())
        navigation->setInteractivePopGestureEnabled(false);

    // 7. The seven rows.
    menuItemsArray_.clear();
    // Titles are localized once here, so a language change shows only after the view loads again.
    for (const auto& row : kRows)
        menuItemsArray_.push_back({core::localizedString(row.titleKey), row.image});
    menuTableView_->reloadData();
}

// Hides the bar each time the menu comes back on top; viewWillDisappear shows it again for the
// screen pushed over the menu.
void MenuViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
}

void MenuViewController::viewWillDisappear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
}

// Runs on every appearance, which is why the centre button is guarded by the null check and built
// only once.
void MenuViewController::viewDidAppear(bool animated) {
    context_->analytics().screen(kScreenName);
    ui::ViewController::viewDidAppear(animated);

    if (!centerButton_) {
        // The button covers the middle tab item, index 1, left blank in loadView.
        centerButton_ = ui::TabBarCenterButton::install(*menuTabBar_, 1);
        centerButton_->setBackgroundColor(ui::Color::whiteColor());
        centerButton_->setClipsToBounds(true);
        // Half the width less one gives a round outline; the button is then raised 10 points above
        // the bar.
        centerButton_->setCornerRadius(centerButton_->frame().width() / 2 - 1);
        auto pulse = ui::Image::named("pulse");
        centerButton_->setClosedImage(pulse);
        centerButton_->setOpenedImage(pulse);
        auto center = centerButton_->center();
        centerButton_->setCenter({center.x, center.y - 10});
        centerButton_->onPressMainButton = [this] { didPressMainButton(); };
    }

    // The walkthrough flag makes the main-menu pages show only on the first appearance.
    ui::WalkthroughViewController::showOnce(*this, ui::WalkthroughPages::kMainMenuFlag,
                                            ui::WalkthroughPages::mainMenu());
}

// One section, sized by the list that viewDidLoad fills; it is empty until then.
int MenuViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(menuItemsArray_.size());
}

ui::TableViewCell* MenuViewController::cellForRow(ui::TableView& tableView,
                                                  const ui::IndexPath& indexPath) {
    // The cell comes from makeMenuCell through the identifier registered in loadView.
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    auto* styled = dynamic_cast<ui::Button*>(cell->contentView()->viewWithTag(1));
    if (styled) styled->setHidden(true);
    // The row is used as an index with no bounds check; it relies on numberOfRows reporting the
    // same list's size.
    const auto& item = menuItemsArray_[static_cast<size_t>(indexPath.row)];
    cell->imageView()->setImage(ui::Image::named(item.image));
    cell->textLabel()->setText(item.title);
    if (styled) {
        cell->textLabel()->setTextColor(styled->currentTitleColor());
        cell->textLabel()->setFont(styled->titleFont());
    }
    return cell;
}

// The cases follow the order of kRows; rows 1 and 4 go through helper methods that push a
// storyboard screen.
void MenuViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    switch (indexPath.row) {
        case 0:
            pushScreen("VideoSelectController");
            break;
        case 1:
            onBeatCalc();
            break;
        case 2:
            pushScreen("RecordViewController");
            break;
        // Song recognition opens without starting a take.
        case 3:
            pushScreen("SongMusicViewController");
            break;
        case 4:
            onTextAudio();
            break;
        case 5: {
            // The web page is built as its own class so that its selected index can be set before
            // it is pushed; if the storyboard cannot make it, nothing happens.
            auto page = MainStoryboard::storyboard().instantiate<WebPageViewController>(
                "WebPageViewController");
            if (!page) return;
            page->setSelectedIndex(3);
            if (auto* navigation = navigationController())
                navigation->pushViewController(page, true);
            break;
        }
        case 6:
            pushScreen("SettingViewController");
            break;
        default:
            break;
    }
}

// Tags are the ones set in viewDidLoad: 2 for the player and 1 for the library; the untagged
// middle item does nothing here.
void MenuViewController::tabBar(ui::TabBar& bar, ui::TabBarItem& item) {
    if (item.tag == 2) {
        // The player the library opened is shown again; otherwise a new one.
        const auto& route = context_->slot<ShellRoutes>().playerFromTab;
        // An empty route or a null player leaves the menu as it is.
        auto player = route ? route() : nullptr;
        if (!player) return;
        if (auto* navigation = navigationController()) navigation->pushViewController(player, true);
    } else if (item.tag == 1) {
        onSavedFiles();
        // The selection is cleared, so no item shows as selected after the library screen is
        // pushed.
        bar.setSelectedItem(nullptr);
    }
}

// Writes the shared navigation bar appearance, so the colour applies to bars made after this
// segue, not just this one; other identifiers change nothing.
void MenuViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (auto color = segueColor(segue.identifier)) {
        auto& appearance = ui::NavigationBar::appearance();
        appearance.barTintColor = *color;
        appearance.tintColor = ui::Color::whiteColor();
    }
}

void MenuViewController::didPressMainButton() {
    // "RecognizeAudio" is not in segueColor's list, so this segue leaves the bar appearance as it
    // is.
    performSegue("RecognizeAudio", this);
}

// Shared by rows and tab items; without a navigation controller the made screen is dropped.
void MenuViewController::pushScreen(const std::string& identifier) {
    auto screen = MainStoryboard::storyboard().instantiateViewController(identifier);
    if (!screen) return;  // Not built: the storyboard has logged it.
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void MenuViewController::onBeatCalc() {
    pushScreen("BeatViewController");
}

void MenuViewController::onTextAudio() {
    pushScreen("SpeechViewController_Improved");
}

void MenuViewController::onSavedFiles() {
    pushScreen("SaveViewController");
}

// The screen is pushed only when the direct parent is a NavigationController, rather than through
// navigationController().
void MenuViewController::onBtnRingtones() {
    auto screen =
        MainStoryboard::storyboard().instantiateViewController("RingtoneEditController_Improved");
    if (!screen) return;
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(parentViewController()))
        navigation->pushViewController(screen, true);
}

void MenuViewController::onBtnMusicShare() {
    // Mode 2 marks the picker as opened for music share; the picker's completion opens the editor
    // only while mode_ is still 2.
    mode_ = 2;
    auto picker = std::make_shared<ui::MusicPickerController>();
    picker->setDelegate(this, weak_from_this());
    presentViewController(picker, true);
}

// The address is read before dismissal so the completion does not need the items vector.
void MenuViewController::mediaPicker(ui::MusicPickerController& picker,
                                     const std::vector<media::MediaItem>& items) {
    // A pick without an item or without an address (a song that cannot be read) opens nothing.
    std::string url = items.empty() ? std::string() : items.front().assetURL();
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // The completion holds only a weak reference, so a menu destroyed during the dismissal simply
    // skips opening the editor.
    picker.dismiss(true, [weakSelf, url] {
        auto self = std::dynamic_pointer_cast<MenuViewController>(weakSelf.lock());
        if (!self || self->mode_ != 2 || url.empty()) return;
        const auto& route = self->context_->slot<ShellRoutes>().editSong;
        // The editor comes from the editSong route; an empty route or a null editor opens nothing.
        auto editor = route ? route(url) : nullptr;
        if (!editor) return;
        if (auto* navigation = self->navigationController())
            navigation->pushViewController(editor, true);
    });
}

// Only dismisses; mode_ stays 2.
void MenuViewController::mediaPickerDidCancel(ui::MusicPickerController& picker) {
    picker.dismiss(true);
}

// Shows the same "Coming Soon" pop-up as onBtnLyrcs.
void MenuViewController::onBtnFromNet() {
    showPopupWithStyle(1);
}

void MenuViewController::onBtnLyrcs() {
    showPopupWithStyle(1);
}

void MenuViewController::showPopupWithStyle(int style) {
    (void)style;  // Style 1, the only one: centred, sliding in from the bottom.
    // Any pop-up already shown is removed first, so popup_ tracks at most one overlay.
    closePopup();
    const double width = ui::Window::kWidth;
    const double height = ui::Window::kHeight;
    auto dim = std::make_unique<ui::View>(context_->window().bounds());
    dim->setBackgroundColor(ui::Color::black().withAlpha(0.4));

    const double boxWidth = 270, boxHeight = 150;
    // The box starts with its top at the screen's bottom edge, just out of sight, and the
    // animation below moves it to the centre.
    auto* box = dim->add<ui::View>(ui::Rect((width - boxWidth) / 2, height, boxWidth, boxHeight));
    box->setBackgroundColor(ui::Color::whiteColor());
    box->setCornerRadius(8);
    box->setClipsToBounds(true);
    auto* title = box->add<ui::Label>(ui::Rect(16, 20, boxWidth - 32, 60), "Coming Soon");
    title->setFont(ui::Font::boldSystem(24));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setNumberOfLines(0);
    title->setLineBreakMode(ui::LineBreakMode::WordWrap);
    auto* ok = box->add<ui::Button>(ui::Rect(0, boxHeight - 50, boxWidth, 50));
    ok->setTitle("OK");
    ok->setTitleFont(ui::Font::boldSystem(18));
    ok->setTitleColor(ui::Color::whiteColor());
    ok->setTitleAlignment(ui::TextAlignment::Center);
    ok->setBackgroundColor(ui::Color(0.46, 0.8, 1.0, 1));
    // The OK button captures this; the destructor's closePopup removes the overlay with it.
    ok->onTap = [this] { closePopup(); };

    popup_ = context_->window().addOverlay(std::move(dim), true);
    // For example, with a height of 568 the box ends at y = (568 − 150) / 2 = 209.
    ui::View::animate(
        ViewController::kTransitionSeconds, [box, width, height, boxWidth, boxHeight] {
            box->setFrame(
                ui::Rect((width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight));
        });
}

// The null check makes repeated calls harmless; it is called from the destructor, the OK button
// and showPopupWithStyle.
void MenuViewController::closePopup() {
    if (!popup_) return;
    context_->window().removeOverlay(popup_);
    popup_ = nullptr;
}

// True only while the current orientation is one of the two landscape ones.
bool MenuViewController::shouldAutorotate() const {
    auto orientation = interfaceOrientation();
    return orientation == ui::InterfaceOrientation::LandscapeLeft ||
           orientation == ui::InterfaceOrientation::LandscapeRight;
}

// Only the two portrait orientations are allowed.
unsigned MenuViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The main menu, the root screen of the navigation controller: the seven features, a tab bar
// with the saved-file library, the player and a raised centre button for song recognition,
// and the main walkthrough on its first appearance. It hides the navigation bar while it is
// on top.
class MenuViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::MediaPickerDelegate {
  public:
    static constexpr const char* kScreenName = "Main Screen";
    static constexpr const char* kCellIdentifier = "identifier";
    // The menu blue of the tab bar and its titles.
    static constexpr ui::Color kMenuBlue = ui::Color::rgb255(1, 189, 242);

    struct MenuItem {
        std::string title;  // localized
        std::string image;  // bundle image name
    };

    explicit MenuViewController(app::AppContextPtr context);
    ~MenuViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The feature list.
    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The tab bar: tag 1 opens the saved-file library, tag 2 the player.
    void tabBar(ui::TabBar& tabBar, ui::TabBarItem& didSelectItem);

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    // The centre button's press.
    void didPressMainButton();
    int numberOfItemsInMenu() const { return 0; }

    void onBeatCalc();
    void onTextAudio();
    void onSavedFiles();
    // The four actions the storyboard's buttons send.
    void onBtnRingtones();
    void onBtnMusicShare();
    void onBtnFromNet();
    void onBtnLyrcs();
    // The "Coming Soon" pop-up (style 1: centred, sliding in from the bottom).
    void showPopupWithStyle(int style);

    // The music picker's answers.
    void mediaPicker(ui::MusicPickerController& picker,
                     const std::vector<media::MediaItem>& didPickMediaItems) override;
    void mediaPickerDidCancel(ui::MusicPickerController& picker) override;

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    ui::TabBar* menuTabBar() const { return menuTabBar_; }
    ui::TableView* menuTableView() const { return menuTableView_; }
    ui::TabBarCenterButton* centerButton() const { return centerButton_; }
    const std::vector<MenuItem>& menuItemsArray() const { return menuItemsArray_; }
    int mode() const { return mode_; }
    // The buttons of the four storyboard actions: ringtones, music share, from net, lyrics.
    const std::vector<ui::Button*>& shortcutButtons() const { return shortcutButtons_; }
    // The pop-up while it is on screen, else null.
    ui::View* popupController() const { return popup_; }

  private:
    void pushScreen(const std::string& identifier);
    void closePopup();

    ui::TabBar* menuTabBar_ = nullptr;
    ui::TableView* menuTableView_ = nullptr;
    ui::TabBarCenterButton* centerButton_ = nullptr;
    ui::View* popup_ = nullptr;
    std::vector<ui::Button*> shortcutButtons_;
    std::vector<MenuItem> menuItemsArray_;
    int mode_ = 0;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::app

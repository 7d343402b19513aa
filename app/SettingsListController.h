#pragma once

#include <string>
#include <vector>

#include "app/AppContext.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// What the settings-like list screens share (settings, help, sharing options, output format):
// a list that fills the screen under the navigation bar on the shell's background, rows of
// SettingCell height, the analytics screen name sent when the view loads and again when it has
// appeared, a localized title, and portrait only. A subclass names its rows and what a tap
// does.
class SettingsListController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
  public:
    ~SettingsListController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // One row per item.
    int numberOfRows(ui::TableView& tableView, int section) override;

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

  protected:
    // The analytics screen name and the localized key of the title.
    SettingsListController(AppContextPtr context, const char* screenName, const char* titleKey);

    // The rows' texts, asked for when the view loads; none by default.
    virtual std::vector<std::string> makeItems() { return {}; }
    // Registers the list's cells: by default SettingCell under its reuse identifier.
    virtual void registerCells(ui::TableView& list);

    // A SettingCell showing the row's item in the look of its tag-1 label.
    ui::TableViewCell* styledCell(ui::TableView& tableView, const ui::IndexPath& indexPath);
    // Pushes the registry's screen of this identifier, or the web page of this index.
    void pushScreen(const std::string& identifier);
    void pushWebPage(int selectedIndex);

    ui::TableView* list() const { return list_; }
    const std::vector<std::string>& items() const { return items_; }

    // The application's services and what the folders offer one another.
    AppContextPtr context_;

  private:
    const char* screenName_;
    const char* titleKey_;
    ui::TableView* list_ = nullptr;
    std::vector<std::string> items_;
};

}  // namespace sondrift::app

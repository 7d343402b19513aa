#pragma once

// ListScreen: a list under a title bar with a "Back" button, presented over the screen that
// opened it: the beat history, the recognition history and the top ten. They share one cell
// form, the reuse identifier "SimpleTableItem" in the default style; in the panel look (the
// recognition lists) the rows take unlimited white text on the panel colour, are 100 points
// high and show no selection. A list screen derives from it and answers its rows.
//
//   class BeatHistoryViewController : public kit::ListScreen {
//     public:
//       explicit BeatHistoryViewController(app::AppContextPtr context)
//           : ListScreen(std::move(context), "BeatHistory", Look::Plain) {}
//       void viewDidLoad() override { ListScreen::viewDidLoad(); /* read the rows */ }
//       int numberOfRows(ui::TableView&, int) override;
//       ui::TableViewCell* cellForRow(ui::TableView&, const ui::IndexPath&) override;
//   };
//
// Main thread only.

#include <string>

#include "app/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::kit {

class ListScreen : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "SimpleTableItem";
    static constexpr double kBarHeight = 64;
    static constexpr double kPanelRowHeight = 100;
    // The dark blue behind the lists, and the panel colour of the recognition rows.
    static constexpr ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
    static constexpr ui::Color kPanelColor = ui::Color::rgb255(40, 60, 74);

    enum class Look { Plain, Panel };

    // titleKey: the localized key of the bar's title.
    ListScreen(app::AppContextPtr context, std::string titleKey, Look look);
    ~ListScreen() override;

    // The background, the title bar and the list below it.
    void loadView() override;
    // The cell form, the row height of the look, and the list's data source and delegate.
    void viewDidLoad() override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Storyboard action: the presenting screen dismisses this one.
    void back();

    int numberOfSections(ui::TableView& tableView) override;

    ui::TableView* tableView() const { return table_; }
    ui::Button* backButton() const { return backButton_; }
    Look look() const { return look_; }

  protected:
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;

  private:
    std::string titleKey_;
    Look look_;
    ui::TableView* table_ = nullptr;
    ui::Button* backButton_ = nullptr;
};

}  // namespace sondrift::kit

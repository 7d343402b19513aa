#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/History.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::recognition {

// The recognition history: every recognised song, newest first, one row each with its cover
// ("SimpleTableItem", 100 points, white text on the panel colour). A tap opens the video
// site's search for the song; a left swipe and its "Delete" button remove the entry with its
// texts and cover; "Back" closes the screen. The store is read once, when the view loads.
// Main thread only.
class HistoryViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "SimpleTableItem";
    static constexpr const char* kSearchSegue = "YoutubeSearch";
    static constexpr double kRowHeight = 100;

    HistoryViewController();
    ~HistoryViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    // Storyboard action: the presenting screen dismisses this one.
    void back();

    int numberOfSections(ui::TableView& tableView) override;
    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void commitDeleteRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::shared_ptr<services::History>>& historyArray() const {
        return historyArray_;
    }
    const std::string& searchString() const { return searchString_; }
    ui::TableView* tableView() const { return table_; }
    ui::Button* backButton() const { return backButton_; }

  private:
    std::vector<std::shared_ptr<services::History>> historyArray_;
    std::string searchString_;
    ui::TableView* table_ = nullptr;
    ui::Button* backButton_ = nullptr;
};

}  // namespace sondrift::recognition

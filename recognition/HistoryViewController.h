#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ListScreen.h"
#include "platform/services/History.h"

namespace sondrift::recognition {

// The recognition history: every recognised song, newest first, one row each with its cover
// ("SimpleTableItem", 100 points, white text on the panel colour). A tap opens the video
// site's search for the song; a left swipe and its "Delete" button remove the entry with its
// texts and cover; "Back" closes the screen. The store is read once, when the view loads.
// Main thread only.
class HistoryViewController : public kit::ListScreen {
  public:
    static constexpr const char* kSearchSegue = "YoutubeSearch";

    explicit HistoryViewController(app::AppContextPtr context);

    void viewDidLoad() override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void commitDeleteRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::shared_ptr<services::History>>& historyArray() const {
        return historyArray_;
    }
    const std::string& searchString() const { return searchString_; }

  private:
    std::vector<std::shared_ptr<services::History>> historyArray_;
    std::string searchString_;
};

}  // namespace sondrift::recognition

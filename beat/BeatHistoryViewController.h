#pragma once

#include <memory>
#include <vector>

#include "kit/ListScreen.h"
#include "platform/services/BPMHistory.h"

namespace sondrift::beat {

// The beat history: every tempo found, newest first, one row each ("SimpleTableItem", the
// default style). A row is deleted with a left swipe and its "Delete" button; "Back" closes
// the screen. Main thread only.
class BeatHistoryViewController : public kit::ListScreen {
  public:
    explicit BeatHistoryViewController(app::AppContextPtr context);

    void viewDidLoad() override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void commitDeleteRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::shared_ptr<services::BPMHistory>>& entries() const { return entries_; }

  private:
    std::vector<std::shared_ptr<services::BPMHistory>> entries_;
};

}  // namespace sondrift::beat

#pragma once

#include <memory>
#include <vector>

#include "platform/services/BPMHistory.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::beat {

// The beat history: every tempo found, newest first, one row each ("SimpleTableItem", the
// default style). A row is deleted with a left swipe and its "Delete" button; "Back" closes
// the screen. Main thread only.
class BeatHistoryViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "SimpleTableItem";

    BeatHistoryViewController();
    ~BeatHistoryViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Storyboard action: the presenting screen dismisses this one.
    void back();

    int numberOfSections(ui::TableView& tableView) override;
    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void commitDeleteRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::shared_ptr<services::BPMHistory>>& entries() const { return entries_; }
    ui::TableView* tableView() const { return table_; }
    ui::Button* backButton() const { return backButton_; }

  private:
    std::vector<std::shared_ptr<services::BPMHistory>> entries_;
    ui::TableView* table_ = nullptr;
    ui::Button* backButton_ = nullptr;
};

}  // namespace sondrift::beat

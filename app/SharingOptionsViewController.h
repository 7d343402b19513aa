#pragma once

#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The "Like US" list: share the product, the maker's social-network and micro-blog pages,
// and the newsletter page.
class SharingOptionsViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
  public:
    static constexpr const char* kScreenName = "Like US";
    static constexpr const char* kShareText = "Check out The Sondrift";

    SharingOptionsViewController();
    ~SharingOptionsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    ui::TableView* tableView() const { return tableView_; }
    const std::vector<std::string>& tableViewItems() const { return tableViewItems_; }

  private:
    void shareApp();

    ui::TableView* tableView_ = nullptr;
    std::vector<std::string> tableViewItems_;
};

}  // namespace sondrift::app

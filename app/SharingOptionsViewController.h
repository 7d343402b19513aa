#pragma once

#include <string>
#include <vector>

#include "app/SettingsListController.h"

namespace sondrift::app {

// The "Like US" list: share the product, the maker's social-network and micro-blog pages,
// and the newsletter page.
class SharingOptionsViewController : public SettingsListController {
  public:
    static constexpr const char* kScreenName = "Like US";
    static constexpr const char* kShareText = "Check out The Sondrift";

    explicit SharingOptionsViewController(AppContextPtr context);
    ~SharingOptionsViewController() override;

    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    ui::TableView* tableView() const { return list(); }
    const std::vector<std::string>& tableViewItems() const { return items(); }

  protected:
    std::vector<std::string> makeItems() override;

  private:
    void shareApp();
};

}  // namespace sondrift::app

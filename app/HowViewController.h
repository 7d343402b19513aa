#pragma once

#include "app/SettingsListController.h"

namespace sondrift::app {

// Help ("How To Use This App"): the knowledge base and tips pages, and replays of four
// walkthroughs. A replay reads and writes no walkthrough flag, so it can be shown any number
// of times.
class HowViewController : public SettingsListController {
  public:
    static constexpr const char* kScreenName = "How To Use This App";
    static constexpr const char* kCellIdentifier = "identifier";

    explicit HowViewController(AppContextPtr context);
    ~HowViewController() override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The four replays, themed with this screen's background colour.
    void buildAndShowMainTutorial();
    void buildAndShowChimecraftTutorial();
    void buildAndShowVoiceChangerTutorial();
    void buildAndShowSaveTutorial();

    ui::TableView* howTableView() const { return list(); }

  protected:
    // The help rows use a prototype of their own (see makeHelpCell).
    void registerCells(ui::TableView& list) override;
};

}  // namespace sondrift::app

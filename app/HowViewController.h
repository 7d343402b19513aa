#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// Help ("How To Use This App"): the knowledge base and tips pages, and replays of four
// walkthroughs. A replay reads and writes no walkthrough flag, so it can be shown any number
// of times.
class HowViewController : public ui::ViewController,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate {
  public:
    static constexpr const char* kScreenName = "How To Use This App";
    static constexpr const char* kCellIdentifier = "identifier";

    HowViewController();
    ~HowViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The four replays, themed with this screen's background colour.
    void buildAndShowMainTutorial();
    void buildAndShowChimecraftTutorial();
    void buildAndShowVoiceChangerTutorial();
    void buildAndShowSaveTutorial();

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    ui::TableView* howTableView() const { return howTableView_; }

  private:
    void showPage(int index);

    ui::TableView* howTableView_ = nullptr;
};

}  // namespace sondrift::app

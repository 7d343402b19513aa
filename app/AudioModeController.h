#pragma once

#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The output-format choice: "M4A", "AIF" and "MP3", the stored "audio_format" checked. A tap
// stores the row's index at once; the row stays selected.
class AudioModeController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
  public:
    static constexpr const char* kScreenName = "Audio Formats";
    static constexpr const char* kFormatKey = "audio_format";

    AudioModeController();
    ~AudioModeController() override;

    void loadView() override;
    void viewDidLoad() override;
    // Selects the stored format's row; a value other than 0, 1 or 2 selects none.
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
    ui::TableView* tableView_ = nullptr;
    std::vector<std::string> tableViewItems_;
};

}  // namespace sondrift::app

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/TrackCountStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::recognition {

// The ten most recognised tracks, most first (the count as a number: 10 ranks above 9),
// read from the track counts in the background under the "Loading" overlay. A tap opens the
// video site's search for "artist - title"; "Back" closes the screen. Main thread only; the
// read holds the screen weakly.
class Top10ViewController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "SimpleTableItem";
    static constexpr const char* kSearchSegue = "TopYoutubeSearch";
    static constexpr double kRowHeight = 100;
    static constexpr std::size_t kLimit = 10;

    Top10ViewController();
    ~Top10ViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void back();

    int numberOfSections(ui::TableView& tableView) override;
    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<services::TrackRecord>& topArray() const { return topArray_; }
    const std::string& searchString() const { return searchString_; }
    ui::TableView* tableView() const { return table_; }
    ui::Button* backButton() const { return backButton_; }

  private:
    std::vector<services::TrackRecord> topArray_;
    std::string searchString_;
    ui::TableView* table_ = nullptr;
    ui::Button* backButton_ = nullptr;
};

}  // namespace sondrift::recognition

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ListScreen.h"
#include "platform/services/TrackCountStore.h"

namespace sondrift::recognition {

// The ten most recognised tracks, most first (the count as a number: 10 ranks above 9),
// read from the track counts in the background under the "Loading" overlay. A tap opens the
// video site's search for "artist - title"; "Back" closes the screen. Main thread only; the
// read holds the screen weakly.
class Top10ViewController : public kit::ListScreen {
  public:
    static constexpr const char* kSearchSegue = "TopYoutubeSearch";
    static constexpr std::size_t kLimit = 10;

    explicit Top10ViewController(app::AppContextPtr context);

    void viewDidLoad() override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<services::TrackRecord>& topArray() const { return topArray_; }
    const std::string& searchString() const { return searchString_; }

  private:
    std::vector<services::TrackRecord> topArray_;
    std::string searchString_;
};

}  // namespace sondrift::recognition

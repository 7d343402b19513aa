#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "extraction/VideoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::extraction {

// Video selection ("Reelpull"): the camera roll's videos as a grid, newest first. The select
// button hands the chosen video to the extraction screen over the segue "SelectImproved";
// with nothing chosen it shows the error "SelectVideoError" and stays.
//
// Main thread only. The camera roll is read in the background; its answer holds the screen
// weakly.
class VideoSelectController : public ui::ViewController,
                              public ui::CollectionViewDataSource,
                              public ui::CollectionViewDelegate {
  public:
    static constexpr const char* kScreenName = "Reelpull";
    static constexpr const char* kSelectImproved = "SelectImproved";
    static constexpr const char* kSelect = "Select";
    static constexpr const char* kSelectSmall = "SelectSmall";

    explicit VideoSelectController(app::AppContextPtr context);
    ~VideoSelectController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldPerformSegue(const std::string& identifier, const std::any& sender) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Lists the camera roll again and reloads the grid.
    void loadAssets();
    void onSelect();
    void buildAndShowIntro();

    // Grid.
    int numberOfItems(ui::CollectionView& collectionView, int section) override;
    ui::CollectionViewCell* cellForItem(ui::CollectionView& collectionView,
                                        const ui::IndexPath& indexPath) override;
    ui::Size sizeForItem(ui::CollectionView& collectionView,
                         const ui::IndexPath& indexPath) override;

    ui::CollectionView* viewAssets() const { return viewAssets_; }
    ui::Button* selectButton() const { return selectButton_; }
    // In the camera roll's order, oldest first; the grid shows them the other way round.
    const std::vector<VideoAssetPtr>& assets() const { return assets_; }
    // The video an item of the grid shows.
    VideoAssetPtr assetForItem(int item) const;

  private:
    static bool isSelectionSegue(const std::string& identifier);

    ui::CollectionView* viewAssets_ = nullptr;
    ui::Button* selectButton_ = nullptr;
    std::vector<VideoAssetPtr> assets_;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::extraction

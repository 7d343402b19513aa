/*
 * Runs the video selection screen. loadView builds the grid and the select button by hand.
 * viewDidLoad wires both to this controller and starts loadAssets, which fills assets_ from the
 * camera roll and reloads the grid. The grid's data source calls map each item onto assets_ in
 * reverse through assetForItem. A tap goes through onSelect to a selection segue, which
 * shouldPerformSegue gates on a selected item and prepareForSegue feeds with that item's video.
 */
#include "extraction/VideoSelectController.h"

#include "extraction/EditorStyle.h"
#include "extraction/VideoAssetCell.h"
#include "extraction/VideoEditController.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::extraction {
namespace {

// The screen's layout (what the storyboard's scene fixes on the phone).
constexpr double kButtonHeight = 44;
constexpr double kButtonMargin = 16;

}  // namespace

VideoSelectController::VideoSelectController(app::AppContextPtr context)
    : context_(std::move(context)) {}

// The grid holds this controller as its data source and delegate, so both are cleared here and the
// grid cannot call back into a destroyed controller; the button's closure is dropped with them.
VideoSelectController::~VideoSelectController() {
    if (viewAssets_) {
        viewAssets_->setDataSource(nullptr);
        viewAssets_->setDelegate(nullptr);
    }
    if (selectButton_) selectButton_->onTap = nullptr;
}

void VideoSelectController::loadView() {
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    root->setBackgroundColor(EditorStyle::kBackground);
    const ui::Rect bounds = root->bounds();
    // The button sits kButtonMargin above the bottom edge, and the grid runs from
    // EditorStyle::kTop to one margin above the button; on a 667-high view the button's top is 667
    // - 44 - 16 = 607.
    const double buttonTop = bounds.height() - kButtonHeight - kButtonMargin;
    auto* grid = root->add<ui::CollectionView>(ui::Rect(
        0, EditorStyle::kTop, bounds.width(), buttonTop - kButtonMargin - EditorStyle::kTop));
    grid->setBackgroundColor(EditorStyle::kBackground);
    grid->setMinimumInteritemSpacing(5);
    grid->setMinimumLineSpacing(5);
    grid->setSectionInset(ui::EdgeInsets{5, 5, 5, 5});
    grid->registerCell<VideoAssetCell>(VideoAssetCell::kReuseIdentifier);
    viewAssets_ = grid;
    // Inset by four margins on each side: a 375-wide view gives a 375 - 128 = 247-wide button.
    auto* button = root->add<ui::Button>(
        ui::Rect(kButtonMargin * 4, buttonTop, bounds.width() - kButtonMargin * 8, kButtonHeight));
    button->setTitle(core::localizedString("SelectVideo"));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(EditorStyle::kAccent);
    selectButton_ = button;
    setView(std::move(root));
}

void VideoSelectController::viewDidLoad() {
    setTitle(core::localizedString("Reelpull"));
    // Half the height rounds the ends fully: 22 for the 44-high button.
    selectButton_->setCornerRadius(selectButton_->frame().height() / 2);
    // The closure holds the controller weakly, so the button does not keep it alive; the cast back
    // is needed because weak_from_this yields the ViewController base.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    selectButton_->onTap = [weak] {
        if (auto self = std::dynamic_pointer_cast<VideoSelectController>(weak.lock()))
            self->onSelect();
    };
    // Set before loadAssets, so the reload its answer triggers reaches this controller's
    // numberOfItems and cellForItem.
    viewAssets_->setDataSource(this);
    viewAssets_->setDelegate(this);
    loadAssets();
    context_->analytics().screen(kScreenName);
}

void VideoSelectController::viewDidAppear(bool animated) {
    context_->analytics().screen(kScreenName);
    ui::ViewController::viewDidAppear(animated);
    auto& defaults = context_->defaults();
    if (!defaults.boolForKey(ui::WalkthroughPages::kReelpullFlag)) {
        // Written before the walkthrough shows, so it shows at most once.
        defaults.setBool(ui::WalkthroughPages::kReelpullFlag, true);
        defaults.synchronize();
        buildAndShowIntro();
    }
}

void VideoSelectController::buildAndShowIntro() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::reelpull());
}

bool VideoSelectController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned VideoSelectController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ------------------------------------------------------------------------------------------
// Listing

void VideoSelectController::loadAssets() {
    // Emptied first, so a second call does not append the camera roll twice.
    assets_.clear();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::None);
    ui::ProgressHUD::showWithStatus(core::localizedString("Loading"));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    media::CameraRoll::enumerate(
        [weak](std::vector<media::CameraRollVideo> videos, std::string error) {
            // The screen may be gone by the time the camera roll answers; then nothing is touched.
            auto self = std::dynamic_pointer_cast<VideoSelectController>(weak.lock());
            if (!self) return;
            ui::ProgressHUD::dismiss();
            if (!error.empty()) {
                core::logLine("The camera roll cannot be read: %s", error.c_str());
                return;  // the grid stays empty
            }
            for (auto& video : videos)
                self->assets_.push_back(std::make_shared<const VideoAsset>(std::move(video)));
            if (self->viewAssets_) self->viewAssets_->reloadData();
        });
}

VideoAssetPtr VideoSelectController::assetForItem(int item) const {
    const int count = static_cast<int>(assets_.size());
    // The grid shows newest first: with 3 assets, item 0 maps to index 2 and item 2 to index 0,
    // while item 3 gives index -1 and a negative item is refused, both answering null.
    const int index = count - 1 - item;
    if (item < 0 || index < 0) return nullptr;
    return assets_[static_cast<size_t>(index)];
}

int VideoSelectController::numberOfItems(ui::CollectionView&, int) {
    return static_cast<int>(assets_.size());
}

ui::CollectionViewCell* VideoSelectController::cellForItem(ui::CollectionView& collectionView,
                                                           const ui::IndexPath& indexPath) {
    auto* cell = collectionView.dequeueReusableCell<VideoAssetCell>(
        VideoAssetCell::kReuseIdentifier, indexPath);
    if (cell) cell->setAsset(assetForItem(indexPath.row));
    return cell;
}

ui::Size VideoSelectController::sizeForItem(ui::CollectionView& collectionView,
                                            const ui::IndexPath&) {
    // A grid exactly 375 wide gets 110 by 110 cells; any other width gets 95 by 95.
    return collectionView.frame().width() == 375 ? ui::Size{110, 110} : ui::Size{95, 95};
}

// ------------------------------------------------------------------------------------------
// Selection

void VideoSelectController::onSelect() {
    // Only SelectImproved is started here; shouldPerformSegue checks the selection again for all
    // three selection segues.
    if (!viewAssets_->indexPathsForSelectedItems().empty()) {
        performSegue(kSelectImproved, std::any(this));
        return;
    }
    ui::ProgressHUD::showErrorWithStatus(core::localizedString("SelectVideoError"));
}

bool VideoSelectController::isSelectionSegue(const std::string& identifier) {
    return identifier == kSelect || identifier == kSelectSmall || identifier == kSelectImproved;
}

// Segues other than the three selection ones always pass; a selection segue needs the grid built
// and at least one item selected.
bool VideoSelectController::shouldPerformSegue(const std::string& identifier, const std::any&) {
    if (!isSelectionSegue(identifier)) return true;
    return viewAssets_ && !viewAssets_->indexPathsForSelectedItems().empty();
}

void VideoSelectController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (!isSelectionSegue(segue.identifier)) return;
    // The extraction screen's back button shows no title, so its own title has room.
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(""));
    // With several items selected only the first index path is used, and a destination that is not
    // a VideoEditController gets no asset.
    const auto selected = viewAssets_->indexPathsForSelectedItems();
    if (selected.empty()) return;
    auto asset = assetForItem(selected.front().row);
    if (auto editor = std::dynamic_pointer_cast<VideoEditController>(segue.destination))
        editor->setAsset(asset);
}

}  // namespace sondrift::extraction

/*
 * Drives the song recognition screen: it builds its views with buildSongMusicLayout, forwards
 * centre-button presses and take-view reports to a SongRecognitionModel, and turns the model's
 * callbacks into what the screen shows. A press begins a take when the model is Idle and the take
 * view is free, or cancels one that is Recording. When the take view reports the end, the model
 * decides whether the take is identified, and its finding returns through onFinding to slide the
 * results panel in or show a message. The model callbacks and view handlers capture this as a raw
 * pointer, so the destructor clears them.
 */
#include "recognition/SongMusicViewController.h"

#include <cstdio>
#include <system_error>

#include "app/FailureAlert.h"
#include "app/VideoSearchAddress.h"
#include "app/WebSites.h"
#include "app/WebViewController.h"
#include "platform/core/AppHome.h"
#include "platform/core/Config.h"
#include "platform/core/Localized.h"
#include "platform/core/MainQueue.h"
#include "platform/services/Analytics.h"
#include "platform/services/GnManager.h"
#include "platform/services/TrackCountStore.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"

namespace sondrift::recognition {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

void showInformation(const std::string& text) {
    // Dismissing first replaces any HUD still up, such as the identifying one, with the message.
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::showInfoWithStatus(text);
}

// A label of the results panel shows its field, or nothing at all when the field is empty.
void showField(ui::Label* label, const std::string& key, const std::string& value) {
    label->setText(value.empty() ? "" : fillPlaceholders(localizedString(key), {value}));
    label->setHidden(value.empty());
}

SongRecognitionModel::Pictures screenPictures() {
    SongRecognitionModel::Pictures pictures;
    // The model asks whether cover bytes decode as a PNG before it keeps them; otherwise it falls
    // back to the placeholder's PNG bytes, left empty when the named image is absent.
    pictures.decodes = [](const GnDataModel::Bytes& bytes) {
        return ui::Image::fromPNG(bytes) != nullptr;
    };
    if (auto placeholder = ui::Image::named("Chimecraft_icon"))
        pictures.placeholder = placeholder->pngData();
    return pictures;
}

}  // namespace

// The model records into kTakeFile in the caches folder and counts recognitions in the context's
// track count store.
SongMusicViewController::SongMusicViewController(app::AppContextPtr context)
    : context_(std::move(context)),
      model_(std::make_shared<SongRecognitionModel>(context_->trackCounts(),
                                                    services::GnManager::catalogue(),
                                                    fullPathAtCache(kTakeFile), screenPictures())) {}

// The model is shared and may outlive this controller, so every callback that captures this is
// dropped first.
SongMusicViewController::~SongMusicViewController() {
    if (views_.menuTabBar) views_.menuTabBar->onSelectItem = nullptr;
    if (centerButton_) centerButton_->onPressMainButton = nullptr;
    model_->onStateChanged = nullptr;
    model_->onCatalogueStatus = nullptr;
    model_->onFinding = nullptr;
    // A take still recording ends here, before the model lets its file go.
    if (views_.recordView && (views_.recordView->isRecording() || views_.recordView->isPaused()))
        views_.recordView->commitRecording();
}

fs::path SongMusicViewController::fullPathAtCache(const std::string& name) {
    return core::AppHome::inFolderMadeIfMissing(core::AppHome::caches(), name);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void SongMusicViewController::loadView() {
    // The root takes the window's bounds before the layout is built, since the layout places views
    // from them.
    auto root = std::make_unique<ui::View>(context_->window().bounds());
    views_ = buildSongMusicLayout(*root);
    setView(std::move(root));
}

void SongMusicViewController::viewDidLoad() {
    // 1.
    context_->analytics().screen(kScreenName);

    // 3. The results panel waits below the visible area until a result comes.
    resultsFrame_ = views_.resultsContainer->frame();
    facebookFrame_ = views_.facebook->frame();
    twitterFrame_ = views_.twitter->frame();
    // An origin at the view's height puts the panel and buttons just past the bottom edge, for
    // example y = 667 on a 667-point view.
    const double below = view()->frame().height();
    for (ui::View* moved : {views_.resultsContainer, static_cast<ui::View*>(views_.facebook),
                            static_cast<ui::View*>(views_.twitter)})
        moved->setOrigin({moved->frame().x(), below});

    // 4.
    views_.resultsContainer->onTap = [this] { doYoutubeSearch(); };
    views_.facebook->onTap = [this] { facebook(); };
    views_.twitter->onTap = [this] { twitter(); };

    // 5.
    centerButton_ = nullptr;
    for (ui::Label* label : {views_.songLabel, views_.artistLabel, views_.albumLabel})
        label->setText("");

    // 6.
    views_.recordView->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(
        std::static_pointer_cast<SongMusicViewController>(shared_from_this())));

    // 7.
    navigationItem().setTitle(localizedString("MainTutorialTitle3"));
    views_.menuTabBar->onSelectItem = [this](ui::TabBarItem& item) {
        tabBar(*views_.menuTabBar, item);
    };
    bindModel();

    // 8 to 11. Without an account there is no kit and no automatic start.
    if (auto kit = model_->startKit(); !kit) {
        views_.statusLabel->setText(kit.error());
        return;
    }

    // 12.
    if (autoStart_) {
        // Cleared before start, so a later load of the view does not begin another take.
        autoStart_ = false;
        start();
    }
}

void SongMusicViewController::bindModel() {
    // Any state change, including a cancel or a take that ends, re-syncs the centre button's look.
    model_->onStateChanged = [this](SongRecognitionModel::State) {
        // The button shows whether a take runs.
        if (centerButton_) centerButton_->setSelected(recognizingOn());
    };
    model_->onCatalogueStatus = [this](const std::string& text) { showCatalogueStatus(text); };
    model_->onFinding = [this](const SongRecognitionModel::Shown& shown) { showFinding(shown); };
}

void SongMusicViewController::showCatalogueStatus(const std::string& text) {
    views_.catalogueLabel->setText(text);
    views_.catalogueLabel->setHidden(text.empty());
}

void SongMusicViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // 1.
    if (recognizingOn()) views_.recordView->resume();
    // 2. and 3.
    styleSongMusicTabBar(*views_.menuTabBar, presentingViewController() != nullptr);
}

void SongMusicViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The centre button is installed only on the first appearance, once the bar is on screen.
    if (!centerButton_) {
        centerButton_ = installCenterButton(*views_.menuTabBar);
        // A take may have started before the button was there (the quick action).
        centerButton_->setSelected(recognizingOn());
        centerButton_->onPressMainButton = [this] { didPressMainButton(); };
    }
    ui::WalkthroughViewController::showOnce(*this, ui::WalkthroughPages::kChimecraftFlag,
                                            ui::WalkthroughPages::chimecraft());
}

void SongMusicViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (recognizingOn()) views_.recordView->pause();
}

bool SongMusicViewController::shouldAutorotate() const {
    // Autorotation is allowed only while the interface is landscape; the mask lists only the two
    // portrait orientations.
    return ui::isLandscape(interfaceOrientation());
}

unsigned SongMusicViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

// ---------------------------------------------------------------------------------------------
// The take

void SongMusicViewController::start() {
    didPressMainButton();
}

void SongMusicViewController::didPressMainButton() {
    core::assertMainThread("SongMusicViewController::didPressMainButton");
    // Before loadView the views are null, so an early start or quick action does nothing.
    if (!isViewLoaded()) return;
    if (recognizingOn())
        cancelTake();
    else
        beginTake();
    // The button shows whether a take runs, whatever the press could do.
    if (centerButton_) centerButton_->setSelected(recognizingOn());
}

void SongMusicViewController::beginTake() {
    // One take at a time: the take view must be free.
    kit::FXRecordArcView* take = views_.recordView;
    // The model must be Idle, and the take view must neither record nor be paused.
    if (!model_->canStart(SongRecognitionModel::Action::BeginTake) || take->isRecording() ||
        take->isPaused())
        return;
    // takeBegan runs before takeFile() is read, because takeBegan is where the model claims a file
    // no other screen's take is recording into.
    model_->takeBegan();
    take->startForFilePath(model_->takeFile().string(), kTakeGain, kTakeSeconds);
    take->setAlpha(1);
    views_.loadingIndicator->setHidden(false);
    views_.loadingIndicator->startAnimating();
    slidePanelOut();
}

void SongMusicViewController::cancelTake() {
    // Only a take that is recording can be cancelled; once it has ended it is identified.
    kit::FXRecordArcView* take = views_.recordView;
    if (!model_->canStart(SongRecognitionModel::Action::CancelTake) ||
        (!take->isRecording() && !take->isPaused()))
        return;
    // Cancelling is set before the recording is committed, so when takeEnded sees that state it
    // deletes the file and starts no identification.
    model_->cancelTake();
    take->setAlpha(0);
    take->commitRecording();
}

void SongMusicViewController::slidePanelOut() {
    // The panel slides out only from its resting frame; a panel already below stays put.
    if (views_.resultsContainer->frame() != resultsFrame_) return;
    const double below = view()->frame().height();
    ui::View::animate(kSlideSeconds, [this, below] {
        for (ui::View* moved : {views_.resultsContainer, static_cast<ui::View*>(views_.facebook),
                                static_cast<ui::View*>(views_.twitter)})
            moved->setOrigin({moved->frame().x(), below});
    });
}

void SongMusicViewController::slidePanelIn() {
    ui::View::animate(kSlideSeconds, [this] {
        views_.resultsContainer->setFrame(resultsFrame_);
        views_.twitter->setFrame(twitterFrame_);
        views_.facebook->setFrame(facebookFrame_);
    });
}

void SongMusicViewController::endTakeInterface() {
    // The button back to its closed look without a press reaching the screen.
    if (centerButton_ && centerButton_->isOpened()) centerButton_->setSelected(false);
    views_.loadingIndicator->stopAnimating();
    views_.loadingIndicator->setHidden(true);
    views_.recordView->setAlpha(0);
}

void SongMusicViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    endTakeInterface();
    // takeEnded returns true only when identification started. A cancel, a missing session or a
    // failed rename returns false, and the HUD stays down.
    if (model_->takeEnded()) ui::ProgressHUD::showWithStatus(localizedString("Identifying"));
}

void SongMusicViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                                   const std::string& reason) {
    endTakeInterface();
    // The model goes back to Idle and frees the file claimed for the take.
    model_->takeFailed();
    app::FailureAlert::show("RecognitionFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// The result

void SongMusicViewController::showFinding(const SongRecognitionModel::Shown& shown) {
    // Every finding other than Match is shown as a message, and the catalogue-related ones also
    // refresh the catalogue line.
    if (shown.finding != Finding::Match) {
        showInformation(model_->findingText(shown));
        if (shown.finding == Finding::CatalogueBuilding ||
            shown.finding == Finding::CatalogueUnavailable || shown.finding == Finding::NoMusicFolder)
            showCatalogueStatus(model_->catalogueStatus());
        return;
    }
    // An untagged song is shown by its title (its file's name) alone: empty fields say nothing.
    if (const auto& model = dataModelObject()) {
        showField(views_.songLabel, "Song", model->trackTitle());
        showField(views_.artistLabel, "Artist", model->albumArtist());
        showField(views_.albumLabel, "Album", model->albumTitle());
    }
    refreshAlbumImage();
    ui::ProgressHUD::dismiss();
    slidePanelIn();
}

void SongMusicViewController::refreshAlbumImage() {
    ui::ImagePtr image;
    if (const auto& model = dataModelObject()) {
        const auto bytes = model->albumImageData();
        if (!bytes.empty()) image = ui::Image::fromPNG(bytes);
    }
    // With no cover bytes, or bytes that do not decode, the bundled icon is shown.
    if (!image) image = ui::Image::named("Chimecraft_icon.png");
    views_.albumArtImageView->setImage(std::move(image));
}

// ---------------------------------------------------------------------------------------------
// Navigation and sharing

void SongMusicViewController::tabBar(ui::TabBar&, ui::TabBarItem& item) {
    // Tags come from styleSongMusicTabBar: 1 on the first item, 2 on the last; the untitled middle
    // item matches neither.
    if (item.tag == 1) {
        if (presentingViewController())
            dismiss(true);
        else
            performSegue(kTop10Segue);
    } else if (item.tag == 2) {
        performSegue(kHistorySegue);
    }
}

void SongMusicViewController::doYoutubeSearch() {
    performSegue(kSearchSegue);
}

void SongMusicViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    // Only the search segue is set up; when no address can be made from the search string, the web
    // screen gets no URL.
    if (segue.identifier != kSearchSegue) return;
    if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
        if (auto address = app::videoSearchAddress(searchString())) web->setUrl(*address);
}

std::string SongMusicViewController::shareText() const {
    const auto& model = dataModelObject();
    return fillPlaceholders(kShareText, {model ? model->trackTitle() : ""});
}

void SongMusicViewController::facebook() {
    using Sheet = ui::ActivityViewController;
    std::vector<Sheet::Item> items{{Sheet::Item::Kind::Text, shareText()}};
    // The store page is added only when the configuration names one, as is the social page
    // activity below.
    if (auto page = core::Config::string("storeURL")) items.push_back({Sheet::Item::Kind::URL, *page});
    std::vector<Sheet::Activity> post;
    if (auto social = Sheet::postOnPage(app::WebSites::kSocialPageKey, app::WebSites::socialPage()))
        post.push_back(std::move(*social));
    auto sheet = std::make_shared<Sheet>(std::move(items), std::move(post));
    sheet->setSubject(shareText());
    presentViewController(sheet, true);
}

void SongMusicViewController::twitter() {
    // The post carries the text, the store page and the cover the screen shows; without a
    // micro-blog page to post on there is nowhere to tweet.
    using Sheet = ui::ActivityViewController;
    auto blog = Sheet::postOnPage(app::WebSites::kMicroBlogPageKey, app::WebSites::microBlogPage());
    if (!blog) {
        auto alert = ui::AlertController::make("Error", "Please login to Twitter!");
        alert->addAction("Ok", ui::AlertController::Action::Style::Cancel);
        alert->show(true);
        return;
    }
    std::vector<Sheet::Item> items{{Sheet::Item::Kind::Text, shareText()}};
    if (auto page = core::Config::string("storeURL")) items.push_back({Sheet::Item::Kind::URL, *page});
    if (auto picture = views_.albumArtImageView->image()) {
        // The cover is written to a fixed file in the temporary folder, overwritten on each tweet,
        // and attached only when every byte was written and the file closed cleanly.
        const fs::path file = core::AppHome::tmp() / "RecognizedCover.png";
        const auto png = picture->pngData();
        if (FILE* out = std::fopen(file.c_str(), "wb")) {
            const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
            if (std::fclose(out) == 0 && written)
                items.push_back({Sheet::Item::Kind::File, file.string()});
        }
    }
    auto sheet = std::make_shared<Sheet>(std::move(items), std::vector<Sheet::Activity>{*blog});
    presentViewController(sheet, true);
}

}  // namespace sondrift::recognition

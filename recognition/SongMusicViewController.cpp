#include "recognition/SongMusicViewController.h"

#include <cstdio>
#include <system_error>

#include "app/AppDelegate.h"
#include "app/FailureAlert.h"
#include "app/VideoSearchAddress.h"
#include "app/WebSites.h"
#include "app/WebViewController.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Config.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Timer.h"
#include "platform/services/Analytics.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnLocale.h"
#include "platform/services/GnManager.h"
#include "platform/services/GnMusicId.h"
#include "platform/services/GnUser.h"
#include "platform/services/TrackCountStore.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "recognition/RecognitionHistoryWriter.h"
#include "recognition/RecognitionStyle.h"

namespace sondrift::recognition {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);
const ui::Color kTabBarBlue = ui::Color::rgb255(1, 189, 242);
const ui::Rect kResultsFrame(20, 96, 335, 150);
const ui::Rect kCoverFrame(10, 10, 130, 130);
const ui::Rect kFacebookFrame(20, 258, 160, 40);
const ui::Rect kTwitterFrame(195, 258, 160, 40);
const ui::Rect kCatalogueFrame(20, 70, 335, 22);
const ui::Rect kListenFrame(117.5, 300, 140, 140);
constexpr double kPanelRadius = 8;
constexpr double kListenRadius = 70;
constexpr double kCenterButtonLift = 20;

// The recognition service's account. The local kit needs none, so without the settings it
// runs under a local account; the settings can name a real one. Never built in as secrets.
constexpr const char* kClientIdKey = "recognitionClientId";
constexpr const char* kClientTagKey = "recognitionClientTag";
constexpr const char* kLocalClientId = "00000000";
constexpr const char* kLocalClientTag = "00000000000000000000000000000000";

ui::Label* addLabel(ui::View* parent, const ui::Rect& frame, double size) {
    auto* label = parent->add<ui::Label>(frame);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::system(size));
    label->setNumberOfLines(2);
    return label;
}

ui::Button* addButton(ui::View* parent, const ui::Rect& frame, const std::string& title) {
    auto* button = parent->add<ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonColor);
    button->setCornerRadius(frame.height() / 2);
    return button;
}

std::string textFor(const std::string& key, const std::string& value) {
    return fillPlaceholders(localizedString(key), {value});
}

void showInformation(const std::string& text) {
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::showInfoWithStatus(text);
}

}  // namespace

std::string fillPlaceholders(std::string format, const std::vector<std::string>& values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = format.find("%@", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

// What the identification hands to the main queue: the models of the recognised albums (with
// their counts), and what was found.
struct SongMusicViewController::Shown {
    Finding finding = Finding::NoResult;
    services::CatalogueProgress progress;
    std::shared_ptr<services::GnResponseAlbums> response;
    std::vector<std::shared_ptr<GnDataModel>> models;
    std::vector<std::int64_t> counts;
};

SongMusicViewController::SongMusicViewController(app::AppContextPtr context)
    : context_(std::move(context)) {}

SongMusicViewController::~SongMusicViewController() {
    catalogueTimer_.reset();
    if (menuTabBar_) menuTabBar_->onSelectItem = nullptr;
    if (centerButton_) centerButton_->onPressMainButton = nullptr;
}

fs::path SongMusicViewController::fullPathAtCache(const std::string& name) {
    const fs::path folder = core::AppHome::caches();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) core::logLine("create dir path=%s, error=%s", folder.c_str(), ec.message().c_str());
    }
    return folder / name;
}

std::weak_ptr<SongMusicViewController> SongMusicViewController::weakSelf() {
    return std::static_pointer_cast<SongMusicViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Set-up

void SongMusicViewController::loadView() {
    const ui::Rect bounds = context_->window().bounds();
    auto root = std::make_unique<ui::View>(bounds);
    root->setBackgroundColor(RecognitionStyle::kBackground);

    catalogueLabel_ = addLabel(root.get(), kCatalogueFrame, 13);
    catalogueLabel_->setTextAlignment(ui::TextAlignment::Center);
    catalogueLabel_->setNumberOfLines(1);
    catalogueLabel_->setHidden(true);

    resultsContainer_ = root->add<ui::View>(kResultsFrame);
    resultsContainer_->setBackgroundColor(RecognitionStyle::kCellBackground);
    albumArtImageView_ = resultsContainer_->add<ui::ImageView>(kCoverFrame);
    albumArtImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    songLabel_ = addLabel(resultsContainer_, ui::Rect(150, 10, 175, 42), 16);
    artistLabel_ = addLabel(resultsContainer_, ui::Rect(150, 54, 175, 42), 14);
    albumLabel_ = addLabel(resultsContainer_, ui::Rect(150, 98, 175, 42), 14);

    facebook_ = addButton(root.get(), kFacebookFrame, "Share");
    facebook_->onTap = [this] { facebook(); };
    twitter_ = addButton(root.get(), kTwitterFrame, "Tweet");
    twitter_->onTap = [this] { twitter(); };

    listenButton_ = addButton(root.get(), kListenFrame, "");
    statusLabel_ = addLabel(root.get(), ui::Rect(20, 460, 335, 40), 14);

    auto* bar = root->add<ui::TabBar>(
        ui::Rect(0, bounds.height() - ui::TabBar::kHeight, bounds.width(), ui::TabBar::kHeight));
    bar->setItems(
        {std::make_shared<ui::TabBarItem>(localizedString("Top10"), nullptr),
         std::make_shared<ui::TabBarItem>("", nullptr),
         std::make_shared<ui::TabBarItem>(localizedString("RecognitionHistory"), nullptr)});
    menuTabBar_ = bar;
    setView(std::move(root));
}

void SongMusicViewController::viewDidLoad() {
    ui::View* root = view();
    // 1.
    context_->analytics().screen(kScreenName);
    identificaitonCanceled_ = false;

    // 2. The loading indicator: a spinner a third of the way down, hidden between takes. It
    // takes no input, so the centre button stays usable to cancel.
    auto spinner =
        std::make_unique<ui::ActivityIndicator>(ui::ActivityIndicator::Style::WhiteLarge);
    spinner->setFrame(
        ui::Rect(root->frame().width() / 2 - 30, root->frame().height() / 3 - 30, 60, 60));
    spinner->setHidesWhenStopped(true);
    spinner->setUserInteractionEnabled(false);
    spinner->setHidden(true);
    loadingIndicator_ = root->addSubview(std::move(spinner));

    // 3. The results panel waits below the visible area until a result comes.
    resultsContainer_->setUserInteractionEnabled(true);
    resultsContainer_->setCornerRadius(kPanelRadius);
    albumArtImageView_->setBorderColor(ui::Color::whiteColor());
    albumArtImageView_->setBorderWidth(1);
    resultsFrame_ = resultsContainer_->frame();
    facebookFrame_ = facebook_->frame();
    twitterFrame_ = twitter_->frame();
    const double below = root->frame().height();
    for (ui::View* moved :
         {resultsContainer_, static_cast<ui::View*>(facebook_), static_cast<ui::View*>(twitter_)})
        moved->setOrigin({moved->frame().x(), below});

    // 4.
    resultsContainer_->onTap = [this] { doYoutubeSearch(); };

    // 5.
    centerButton_ = nullptr;
    statusLabel_->setHidden(true);
    for (ui::Label* label : {songLabel_, artistLabel_, albumLabel_}) label->setText("");

    // 6. The take view: transparent between takes, 200 points high, 50 above the bottom.
    auto take = std::make_unique<kit::FXRecordArcView>(
        ui::Rect(0, root->frame().height() - kTakeViewBottomMargin - kTakeViewHeight,
                 root->frame().width(), kTakeViewHeight));
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    take->setAlpha(0);
    take->setUserInteractionEnabled(false);
    take->setDelegate(std::weak_ptr<kit::FXRecordArcViewDelegate>(
        std::static_pointer_cast<SongMusicViewController>(shared_from_this())));
    take->timeLabel()->setHidden(true);
    recordView_ = root->insertSubviewBelow(std::move(take), menuTabBar_);

    // 7.
    navigationItem().setTitle(localizedString("MainTutorialTitle3"));
    listenButton_->setCornerRadius(kListenRadius);
    listenButton_->setHidden(true);

    menuTabBar_->onSelectItem = [this](ui::TabBarItem& item) { tabBar(*menuTabBar_, item); };

    // 8 to 11. Without an account there is no kit and no automatic start.
    if (!startKit()) return;

    // 12.
    if (autoStart_) {
        autoStart_ = false;
        start();
    }
}

bool SongMusicViewController::startKit() {
    const std::string clientId = core::Config::string(kClientIdKey).value_or(kLocalClientId);
    const std::string clientTag = core::Config::string(kClientTagKey).value_or(kLocalClientTag);
    if (clientId.empty() || clientTag.empty()) {
        statusLabel_->setText("Please set Client ID and Client Tag.");
        return false;
    }
    services::GnManager manager;
    gnUserStore_ = std::make_shared<services::GnUserStore>();
    gnUser_ = std::make_shared<services::GnUser>(gnUserStore_, clientId, clientTag, kVersionText);

    // The locale loads beside the rest of the set-up and is kept once it is there.
    using Locale = std::shared_ptr<services::GnLocale>;
    auto user = gnUser_;
    core::BackgroundJob::start<SongMusicViewController, Locale>(
        core::DispatchQueue::global(),
        std::static_pointer_cast<SongMusicViewController>(shared_from_this()),
        [user](core::JobContext&) -> core::Result<Locale> {
            auto locale = std::make_shared<services::GnLocale>(
                services::GnLocaleGroup::Music, services::GnLanguage::English,
                services::GnRegion::Global, services::GnDescriptor::Simplified, user);
            services::GnError error;
            if (!locale->setGroupDefault(&error))
                return core::Result<Locale>::failure(error.localizedDescription());
            return core::Result<Locale>::success(locale);
        },
        {},
        [](SongMusicViewController& self, core::Result<Locale> locale) {
            if (locale)
                self.locale_ = locale.value();
            else
                core::logLine("Error while loading Locale - %s", locale.error().c_str());
        });

    gnMusicID_ = std::make_shared<services::GnMusicId>(gnUser_);
    services::GnError ignored;
    gnMusicID_->options().resultSingle(true, &ignored);
    gnMusicID_->options().lookupData(services::GnLookupData::SonicData, true, &ignored);
    gnMusicID_->options().lookupData(services::GnLookupData::ContentData, true, &ignored);
    gnMusicID_->options().preferResultCoverart(true, &ignored);

    // The catalogue of the music folder may still be building: say so while it is.
    updateCatalogueStatus();
    catalogueTimer_ = core::Timer::scheduled(kCatalogueCheckSeconds, core::Timer::Repeat::Repeating,
                                             [this](core::Timer&) { updateCatalogueStatus(); });
    return true;
}

void SongMusicViewController::updateCatalogueStatus() {
    const services::CatalogueProgress progress = services::GnManager::catalogue()->progress();
    if (progress.ready) {
        catalogueLabel_->setHidden(true);
        catalogueTimer_.reset();
        return;
    }
    catalogueLabel_->setText(fillPlaceholders(
        localizedString("CatalogueIndexingStatus"),
        {std::to_string(progress.filesDone), std::to_string(progress.filesTotal)}));
    catalogueLabel_->setHidden(false);
}

void SongMusicViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // 1.
    if (recognizingOn_) recordView_->resume();

    // 2. The bar's look.
    menuTabBar_->setBackgroundImage(
        app::AppDelegate::imageFromColor(kTabBarBlue, menuTabBar_->frame().size, 0));
    menuTabBar_->setTintColor(ui::Color::whiteColor());
    menuTabBar_->setSelectedImageTintColor(ui::Color::whiteColor());
    menuTabBar_->setShowsShadow(false);

    // 3. The items: the top ten (or the way back to the menu when presented) and the history.
    auto styleItem = [](ui::TabBarItem& item, int tag, const char* imageKey) {
        item.tag = tag;
        auto image = ui::Image::named(localizedString(imageKey));
        if (image) image = image->withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
        item.image = image;
        item.selectedImage = image;
        item.titlePositionAdjustment = {0, 10};
        item.titleColor = kTabBarBlue;
        item.selectedTitleColor = kTabBarBlue;
    };
    const auto& items = menuTabBar_->items();
    if (items.size() >= 3) {
        styleItem(*items[0], 1, presentingViewController() ? "mainmenuKey" : "top10Key");
        styleItem(*items[2], 2, "historyKey");
        menuTabBar_->itemsChanged();
    }
}

void SongMusicViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (!centerButton_) {
        centerButton_ = ui::TabBarCenterButton::install(*menuTabBar_, 1);
        centerButton_->setBackgroundColor(ui::Color::whiteColor());
        centerButton_->setClipsToBounds(true);
        centerButton_->setCornerRadius(centerButton_->frame().width() / 2 - 1);
        centerButton_->setClosedImage(ui::Image::named("pulse"));
        centerButton_->setOpenedImage(ui::Image::named("close"));
        // A take may have started before the button was there (the quick action).
        centerButton_->setSelected(recognizingOn_);
        const auto center = centerButton_->center();
        centerButton_->setCenter({center.x, center.y - kCenterButtonLift});
        centerButton_->onPressMainButton = [this] { didPressMainButton(); };
    }
    ui::WalkthroughViewController::showOnce(*this, ui::WalkthroughPages::kChimecraftFlag,
                                            ui::WalkthroughPages::chimecraft());
}

void SongMusicViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (recognizingOn_) recordView_->pause();
}

bool SongMusicViewController::shouldAutorotate() const {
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
    if (!isViewLoaded()) return;
    if (recognizingOn_)
        cancelTake();
    else
        beginTake();
    // The button shows whether a take runs, whatever the press could do.
    if (centerButton_) centerButton_->setSelected(recognizingOn_);
}

void SongMusicViewController::beginTake() {
    // One take at a time: the take view must be free.
    if (recordView_->isRecording() || recordView_->isPaused()) return;
    // A cancel meant for an earlier take never reaches this one.
    identificaitonCanceled_ = false;
    recognizingOn_ = true;
    if (centerButton_) centerButton_->setSelected(true);
    recordView_->startForFilePath(fullPathAtCache(kTakeFile).string(), kTakeGain, kTakeSeconds);
    recordView_->setAlpha(1);
    loadingIndicator_->setHidden(false);
    loadingIndicator_->startAnimating();
    slidePanelOut();
}

void SongMusicViewController::cancelTake() {
    // Only a take that is recording can be cancelled; once it has ended it is identified.
    if (!recordView_->isRecording() && !recordView_->isPaused()) return;
    identificaitonCanceled_ = true;
    recordView_->setAlpha(0);
    recordView_->commitRecording();
}

void SongMusicViewController::slidePanelOut() {
    if (resultsContainer_->frame() != resultsFrame_) return;
    const double below = view()->frame().height();
    ui::View::animate(kSlideSeconds, [this, below] {
        for (ui::View* moved : {resultsContainer_, static_cast<ui::View*>(facebook_),
                                static_cast<ui::View*>(twitter_)})
            moved->setOrigin({moved->frame().x(), below});
    });
}

void SongMusicViewController::slidePanelIn() {
    ui::View::animate(kSlideSeconds, [this] {
        resultsContainer_->setFrame(resultsFrame_);
        twitter_->setFrame(twitterFrame_);
        facebook_->setFrame(facebookFrame_);
    });
}

void SongMusicViewController::closeCenterButton() {
    // Back to its closed look without a press reaching the screen.
    if (centerButton_ && centerButton_->isOpened()) centerButton_->setSelected(false);
}

void SongMusicViewController::endTakeInterface() {
    closeCenterButton();
    loadingIndicator_->stopAnimating();
    loadingIndicator_->setHidden(true);
    recordView_->setAlpha(0);
    recognizingOn_ = false;
}

void SongMusicViewController::recordArcView(kit::FXRecordArcView&, const std::string&, float) {
    endTakeInterface();
    const fs::path recorded = fullPathAtCache(kTakeFile);
    std::error_code ec;
    if (identificaitonCanceled_) {
        identificaitonCanceled_ = false;
        fs::remove(recorded, ec);
        return;
    }
    if (!gnMusicID_) {
        lastFinding_ = Finding::NoResult;
        showInformation(localizedString("NoResults"));
        return;
    }
    // The take moves to a file of its own, so the next take can record at once.
    const fs::path own = fullPathAtCache("recordTemp2-" + std::to_string(++takeNumber_) + ".wav");
    fs::remove(own, ec);
    fs::rename(recorded, own, ec);
    if (ec) {
        core::logLine("The take %s cannot be kept for identification: %s", recorded.c_str(),
                      ec.message().c_str());
        lastFinding_ = Finding::NoResult;
        showInformation(localizedString("NoResults"));
        return;
    }

    ui::ProgressHUD::showWithStatus(localizedString("Identifying"));
    auto session = std::make_shared<services::GnMusicId>(gnUser_);
    services::GnError ignored;
    session->options().resultSingle(true, &ignored);
    session->options().lookupData(services::GnLookupData::SonicData, true, &ignored);
    session->options().lookupData(services::GnLookupData::ContentData, true, &ignored);
    session->options().preferResultCoverart(true, &ignored);
    auto take = std::make_shared<RecognitionTake>(own, std::move(session));
    ++identificationsStarted_;
    // The take's queue is its own: the next take identifies beside it. Its answer writes the
    // history even when the screen has been left.
    std::weak_ptr<SongMusicViewController> weak = weakSelf();
    core::BackgroundJob::run<std::shared_ptr<Shown>>(
        core::DispatchQueue::makeSerial(kQueueName),
        [take, store = context_->trackCounts()](core::JobContext&) {
            return core::Result<std::shared_ptr<Shown>>::success(
                processAlbumResponseAndUpdateResultsTable(take->generateFingerprintAndIdentify(),
                                                          store));
        },
        {},
        [weak](core::Result<std::shared_ptr<Shown>> shown) {
            if (shown) identificationFinished(weak, shown.value());
        });
    core::logLine("recording is done");
}

void SongMusicViewController::recordArcViewDidFail(kit::FXRecordArcView&, const std::string&,
                                                   const std::string& reason) {
    endTakeInterface();
    identificaitonCanceled_ = false;
    app::FailureAlert::show("RecognitionFailed", core::Error(reason));
}

// ---------------------------------------------------------------------------------------------
// The result

std::shared_ptr<SongMusicViewController::Shown>
SongMusicViewController::processAlbumResponseAndUpdateResultsTable(
    RecognitionTake::Outcome outcome, const std::shared_ptr<services::TrackCountStore>& store) {
    auto shown = std::make_shared<Shown>();
    shown->response = outcome.response;
    if (!outcome.response) {
        shown->finding = outcome.error.code == services::GnErrorCode::NoCatalogue
                             ? Finding::CatalogueBuilding
                             : Finding::NoResult;
    } else {
        for (const auto& album : outcome.response->albums()) {
            if (!album || album->tracksMatched().empty()) continue;
            auto model = std::make_shared<GnDataModel>();
            std::string lastXID = fillAlbumFields(*model, *album);
            core::logLine("Matched Album = %s", model->albumTitle().c_str());
            GnDataModel::Bytes cover;
            if (const auto content = album->coverArt())
                if (const auto asset = content->asset(services::GnImageSize::Size170))
                    cover = asset->bytes();
            for (const auto& track : album->tracksMatched()) {
                if (!track) continue;
                fillTrackFields(*model, *track, lastXID);
                core::logLine("Matched Track = %s", model->trackTitle().c_str());
                // Counted at once, in one atomic step: the first recognition makes the
                // record, every later one adds one.
                services::TrackRecord record;
                record.trackId = model->trackID();
                record.trackArtist = model->albumArtist();
                record.trackAlbum = model->albumTitle();
                record.trackTitle = model->trackTitle();
                if (!cover.empty() && ui::Image::fromPNG(cover)) {
                    record.albumImage = cover;
                } else if (auto placeholder = ui::Image::named("Chimecraft_icon")) {
                    record.albumImage = placeholder->pngData();
                }
                shown->counts.push_back(store->countRecognition(record));
            }
            model->setAlbumImageData(cover);
            shown->models.push_back(std::move(model));
        }
        if (!shown->models.empty()) {
            shown->finding = Finding::Match;
        } else {
            shown->finding = Finding::NoResult;
        }
    }
    if (shown->finding != Finding::Match) {
        shown->progress = services::GnManager::catalogue()->progress();
        // An empty music folder: nothing can ever be recognised until songs are added.
        if (shown->finding == Finding::NoResult && shown->progress.ready &&
            shown->progress.songs == 0)
            shown->finding = Finding::NoCatalogue;
    }

    return shown;
}

void SongMusicViewController::identificationFinished(
    const std::weak_ptr<SongMusicViewController>& screen, const std::shared_ptr<Shown>& shown) {
    auto self = screen.lock();
    if (self) self->showFinding(shown);
    // The history is written on the main thread, where its store lives; the take's queue
    // does not wait for it.
    if (shown->finding == Finding::Match && shown->response) {
        std::string search = RecognitionHistoryWriter::saveResultsForHistory(*shown->response);
        if (self) self->searchString_ = std::move(search);
    }
}

void SongMusicViewController::showFinding(const std::shared_ptr<Shown>& shown) {
    ++identificationsFinished_;
    lastFinding_ = shown->finding;
    switch (shown->finding) {
        case Finding::Match:
            break;
        case Finding::NoResult:
            showInformation(localizedString("NoResults"));
            return;
        case Finding::NoCatalogue:
            showInformation(localizedString("NoCatalogue"));
            return;
        case Finding::CatalogueBuilding:
            showInformation(fillPlaceholders(localizedString("CatalogueIndexing"),
                                             {std::to_string(shown->progress.filesDone),
                                              std::to_string(shown->progress.filesTotal)}));
            updateCatalogueStatus();
            return;
    }
    for (std::size_t i = 0; i < shown->models.size(); ++i) {
        const auto& model = shown->models[i];
        dataModelObject_ = model;
        albumLabel_->setText(textFor("Album", model->albumTitle()));
        artistLabel_->setText(textFor("Artist", model->albumArtist()));
        songLabel_->setText(textFor("Song", model->trackTitle()));
        refreshAlbumImage();
    }
    if (!shown->counts.empty()) lastTimesRecognized_ = shown->counts.back();
    ui::ProgressHUD::dismiss();
    slidePanelIn();
}

void SongMusicViewController::refreshAlbumImage() {
    ui::ImagePtr image;
    if (dataModelObject_) {
        const auto bytes = dataModelObject_->albumImageData();
        if (!bytes.empty()) image = ui::Image::fromPNG(bytes);
    }
    if (!image) image = ui::Image::named("Chimecraft_icon.png");
    albumArtImageView_->setImage(std::move(image));
}

// ---------------------------------------------------------------------------------------------
// Navigation and sharing

void SongMusicViewController::tabBar(ui::TabBar&, ui::TabBarItem& item) {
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
    if (segue.identifier != kSearchSegue) return;
    if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
        if (auto address = app::videoSearchAddress(searchString_)) web->setUrl(*address);
}

std::string SongMusicViewController::shareText() const {
    return fillPlaceholders(kShareText, {dataModelObject_ ? dataModelObject_->trackTitle() : ""});
}

void SongMusicViewController::facebook() {
    using Sheet = ui::ActivityViewController;
    std::vector<Sheet::Item> items{{Sheet::Item::Kind::Text, shareText()}};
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
    if (auto picture = albumArtImageView_->image()) {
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

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "kit/FXRecordArcView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"
#include "recognition/GnDataModel.h"
#include "recognition/RecognitionTake.h"

namespace sondrift::core {
class Timer;
}
namespace sondrift::services {
class GnLocale;
class GnMusicId;
class GnUser;
class GnUserStore;
class TrackCountStore;
}  // namespace sondrift::services

namespace sondrift::recognition {

// Song recognition: a press on the tab bar's centre button records a six-second take through
// the take view, the take is fingerprinted and looked up on a serial queue of its own, and
// the result slides into the results panel (cover, song, artist, album), is counted in the
// track counts and kept in the recognition history. The panel leads to the video site's
// search; its two buttons share the song. The tab bar opens the top ten and the history.
//
// Takes never overlap: a take starts only while none records, a press during a take cancels
// it (the cancelled take is not identified), and every take is identified from a file, a
// reader and a fingerprint session of its own, so a take still being identified is never
// disturbed by the next one. While the catalogue of the music folder is still being built,
// the screen says so, with its progress, instead of "no result".
//
// Main thread, except the identification, which runs on the take's queue and holds the
// screen weakly; every interface change goes back to the main queue.
class SongMusicViewController : public ui::ViewController, public kit::FXRecordArcViewDelegate {
  public:
    static constexpr const char* kScreenName = "Song recognition";
    static constexpr const char* kTakeFile = "recordTemp2.wav";
    static constexpr const char* kQueueName = "fingerprintQueue";
    static constexpr const char* kTop10Segue = "ShowTop10";
    static constexpr const char* kHistorySegue = "ShowHistory";
    static constexpr const char* kSearchSegue = "ResultsYoutubeSearch";
    static constexpr const char* kShareText = "I just recognized %@ using The Sondrift!";
    static constexpr const char* kVersionText = "1.0.0.0";
    static constexpr float kTakeGain = 0.5f;
    static constexpr float kTakeSeconds = 6.0f;
    static constexpr double kSlideSeconds = 0.4;
    static constexpr double kTakeViewHeight = 200;
    static constexpr double kTakeViewBottomMargin = 50;
    static constexpr double kCatalogueCheckSeconds = 1.0;

    // What a finished identification found.
    enum class Finding { Match, NoResult, NoCatalogue, CatalogueBuilding };

    explicit SongMusicViewController(app::AppContextPtr context);
    ~SongMusicViewController() override;

    // The caches folder's path of a file name (the folder is made when missing).
    static std::filesystem::path fullPathAtCache(const std::string& name);

    void setAutoStart(bool autoStart) { autoStart_ = autoStart; }
    bool autoStart() const { return autoStart_; }
    // The same as a press of the centre button: begins a take, or cancels the running one.
    void start();
    void didPressMainButton();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    // The take view's reports.
    void recordArcView(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                       float length) override;
    void recordArcViewDidFail(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                              const std::string& reason) override;

    // The tab bar: tag 1 the top ten (or back, when presented), tag 2 the history.
    void tabBar(ui::TabBar& bar, ui::TabBarItem& item);
    // The results panel's tap and its share buttons.
    void doYoutubeSearch();
    void facebook();
    void twitter();
    // Puts the current model's cover (or the placeholder) into the cover view.
    void refreshAlbumImage();

    // What the screen holds, for its users and tests.
    bool recognizingOn() const { return recognizingOn_; }
    bool identificaitonCanceled() const { return identificaitonCanceled_; }
    bool hasKit() const { return gnMusicID_ != nullptr; }
    const std::shared_ptr<GnDataModel>& dataModelObject() const { return dataModelObject_; }
    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string text) { searchString_ = std::move(text); }
    Finding lastFinding() const { return lastFinding_; }
    // Identifications started and finished since the screen loaded.
    int identificationsStarted() const { return identificationsStarted_; }
    int identificationsFinished() const { return identificationsFinished_; }
    // The count of the track last recognised (0 before one, or when counting failed).
    std::int64_t lastTimesRecognized() const { return lastTimesRecognized_; }

    kit::FXRecordArcView* recordView() const { return recordView_; }
    ui::TabBarCenterButton* centerButton() const { return centerButton_; }
    ui::TabBar* menuTabBar() const { return menuTabBar_; }
    ui::ActivityIndicator* loadingIndicator() const { return loadingIndicator_; }
    ui::View* resultsContainer() const { return resultsContainer_; }
    ui::ImageView* albumArtImageView() const { return albumArtImageView_; }
    ui::Label* songLabel() const { return songLabel_; }
    ui::Label* artistLabel() const { return artistLabel_; }
    ui::Label* albumLabel() const { return albumLabel_; }
    ui::Label* statusLabel() const { return statusLabel_; }
    ui::Label* catalogueLabel() const { return catalogueLabel_; }
    ui::Button* facebookButton() const { return facebook_; }
    ui::Button* twitterButton() const { return twitter_; }
    ui::Button* listenButton() const { return listenButton_; }
    const ui::Rect& resultsFrame() const { return resultsFrame_; }

  private:
    struct Shown;
    std::weak_ptr<SongMusicViewController> weakSelf();
    // False (and no kit) when the recognition account is set to empty texts.
    bool startKit();
    void beginTake();
    void cancelTake();
    void closeCenterButton();
    void endTakeInterface();
    void slidePanelOut();
    void slidePanelIn();
    void updateCatalogueStatus();
    // On the take's queue: turns the kit's answer into models, counted in the store.
    static std::shared_ptr<Shown> processAlbumResponseAndUpdateResultsTable(
        RecognitionTake::Outcome outcome, const std::shared_ptr<services::TrackCountStore>& store);
    // On the main loop: shows what was found while the screen is there, and writes the history
    // whether or not it is.
    static void identificationFinished(const std::weak_ptr<SongMusicViewController>& screen,
                                       const std::shared_ptr<Shown>& shown);
    void showFinding(const std::shared_ptr<Shown>& shown);
    std::string shareText() const;

    std::atomic<bool> autoStart_{false};
    std::atomic<bool> recognizingOn_{false};
    std::atomic<bool> identificaitonCanceled_{false};

    std::shared_ptr<services::GnUserStore> gnUserStore_;
    std::shared_ptr<services::GnUser> gnUser_;
    std::shared_ptr<services::GnLocale> locale_;
    // The query the screen made at load; each take gets a session of its own like it.
    std::shared_ptr<services::GnMusicId> gnMusicID_;
    std::shared_ptr<GnDataModel> dataModelObject_;
    std::string searchString_;
    Finding lastFinding_ = Finding::NoResult;
    int identificationsStarted_ = 0;
    int identificationsFinished_ = 0;
    std::int64_t lastTimesRecognized_ = 0;
    std::uint64_t takeNumber_ = 0;
    std::unique_ptr<core::Timer> catalogueTimer_;

    ui::Rect resultsFrame_, facebookFrame_, twitterFrame_;
    kit::FXRecordArcView* recordView_ = nullptr;
    ui::TabBarCenterButton* centerButton_ = nullptr;
    ui::TabBar* menuTabBar_ = nullptr;
    ui::ActivityIndicator* loadingIndicator_ = nullptr;
    ui::View* resultsContainer_ = nullptr;
    ui::ImageView* albumArtImageView_ = nullptr;
    ui::Label* songLabel_ = nullptr;
    ui::Label* artistLabel_ = nullptr;
    ui::Label* albumLabel_ = nullptr;
    ui::Label* statusLabel_ = nullptr;
    ui::Label* catalogueLabel_ = nullptr;
    ui::Button* facebook_ = nullptr;
    ui::Button* twitter_ = nullptr;
    ui::Button* listenButton_ = nullptr;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

// Fills "%@" placeholders of a text in order.
std::string fillPlaceholders(std::string format, const std::vector<std::string>& values);

}  // namespace sondrift::recognition

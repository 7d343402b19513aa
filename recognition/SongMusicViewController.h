#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "kit/FXRecordArcView.h"
#include "platform/ui/ViewController.h"
#include "recognition/SongMusicLayout.h"
#include "recognition/SongRecognitionModel.h"

namespace sondrift::recognition {

// Song recognition: a press on the tab bar's centre button records a six-second take through
// the take view, the take is fingerprinted and looked up on a serial queue of its own, and
// the result slides into the results panel (cover, song, artist, album), is counted in the
// track counts and kept in the recognition history. The panel leads to the video site's
// search; its two buttons share the song. The tab bar opens the top ten and the history.
//
// Takes never overlap: a take starts only while none records, a press during a take cancels
// it (the cancelled take is not identified). The screen says up front what the music folder
// and the catalogue of it hold: a folder that is missing or empty, and the catalogue's
// progress while it is first learnt. The work lives in SongRecognitionModel; this binds it to
// the views of buildSongMusicLayout.
//
// Main thread only.
class SongMusicViewController : public ui::ViewController, public kit::FXRecordArcViewDelegate {
  public:
    using Finding = SongRecognitionModel::Finding;

    static constexpr const char* kScreenName = "Song recognition";
    static constexpr const char* kTakeFile = "recordTemp2.wav";
    static constexpr const char* kTop10Segue = "ShowTop10";
    static constexpr const char* kHistorySegue = "ShowHistory";
    static constexpr const char* kSearchSegue = "ResultsYoutubeSearch";
    static constexpr const char* kShareText = "I just recognized %@ using The Sondrift!";
    static constexpr float kTakeGain = 0.5f;
    static constexpr float kTakeSeconds = 6.0f;
    static constexpr double kSlideSeconds = 0.4;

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
    const std::shared_ptr<SongRecognitionModel>& model() const { return model_; }
    bool recognizingOn() const { return model_->state() != SongRecognitionModel::State::Idle; }
    bool identificaitonCanceled() const {
        return model_->state() == SongRecognitionModel::State::Cancelling;
    }
    bool hasKit() const { return model_->hasKit(); }
    const std::shared_ptr<GnDataModel>& dataModelObject() const { return model_->dataModelObject(); }
    const std::string& searchString() const { return model_->searchString(); }
    void setSearchString(std::string text) { model_->setSearchString(std::move(text)); }
    Finding lastFinding() const { return model_->lastFinding(); }
    // Identifications started and finished since the screen loaded.
    int identificationsStarted() const { return model_->identificationsStarted(); }
    int identificationsFinished() const { return model_->identificationsFinished(); }
    // The count of the track last recognised (0 before one, or when counting failed).
    std::int64_t lastTimesRecognized() const { return model_->lastTimesRecognized(); }

    kit::FXRecordArcView* recordView() const { return views_.recordView; }
    ui::TabBarCenterButton* centerButton() const { return centerButton_; }
    ui::TabBar* menuTabBar() const { return views_.menuTabBar; }
    ui::ActivityIndicator* loadingIndicator() const { return views_.loadingIndicator; }
    ui::View* resultsContainer() const { return views_.resultsContainer; }
    ui::ImageView* albumArtImageView() const { return views_.albumArtImageView; }
    ui::Label* songLabel() const { return views_.songLabel; }
    ui::Label* artistLabel() const { return views_.artistLabel; }
    ui::Label* albumLabel() const { return views_.albumLabel; }
    ui::Label* statusLabel() const { return views_.statusLabel; }
    ui::Label* catalogueLabel() const { return views_.catalogueLabel; }
    ui::Button* facebookButton() const { return views_.facebook; }
    ui::Button* twitterButton() const { return views_.twitter; }
    ui::Button* listenButton() const { return views_.listenButton; }
    const ui::Rect& resultsFrame() const { return resultsFrame_; }

  private:
    void bindModel();
    void beginTake();
    void cancelTake();
    void endTakeInterface();
    void slidePanelOut();
    void slidePanelIn();
    void showCatalogueStatus(const std::string& text);
    void showFinding(const SongRecognitionModel::Shown& shown);
    std::string shareText() const;

    bool autoStart_ = false;
    app::AppContextPtr context_;
    std::shared_ptr<SongRecognitionModel> model_;
    SongMusicViews views_;
    ui::TabBarCenterButton* centerButton_ = nullptr;
    ui::Rect resultsFrame_, facebookFrame_, twitterFrame_;
};

}  // namespace sondrift::recognition

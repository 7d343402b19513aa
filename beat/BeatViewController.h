#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "beat/PRBpmFinder.h"
#include "kit/FXRecordArcView.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::beat {

// The beat calculator: the user chooses a song from the music library, a saved file or a live
// microphone take, taps the tempo button, and the screen measures the tempo with the tempo
// finder, shows it, keeps it in the beat history and counts it for the rating prompt.
//
// Each analysis is the finder's current one: a new analysis, a new take or leaving the screen
// cancels the one running, which then reports nothing. The live take is "record.wav" in the
// documents folder; the old take is removed before a new one is written, so an analysis still
// reading it never sees it rewritten.
//
// Main thread only; the finder reports on the main queue and holds the screen weakly.
class BeatViewController : public ui::ViewController,
                           public PRBpmFinderDelegate,
                           public kit::FXRecordArcViewDelegate,
                           public ui::MediaPickerDelegate,
                           public kit::SelectFileDelegate {
  public:
    static constexpr const char* kScreenName = "Beat Calculator";
    static constexpr const char* kWalkthroughFlag = "ShowHelpBeatCalculator";
    static constexpr const char* kRecordFile = "record.wav";
    static constexpr const char* kBeatsFoundKey = "beatsFound";
    static constexpr const char* kHistorySegue = "ShowHistory";
    static constexpr int kRatingMark = 3;
    static constexpr double kFadeOutSeconds = 0.5;
    static constexpr double kFadeInSeconds = 1.0;
    static constexpr double kTakeViewHeight = 200;

    explicit BeatViewController(app::AppContextPtr context);
    ~BeatViewController() override;

    // The documents folder's path of a file name (the folder is made when missing).
    static std::filesystem::path fullPathAtCache(const std::string& name);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Storyboard actions.
    void onBtnSelect();
    void onBtnRecord();
    void onBtnStart();
    void onBtnStop();
    void onShowHistory();
    void actionSheet(ui::AlertController& sheet, int clickedButtonAtIndex);

    // The pickers.
    void mediaPicker(ui::MusicPickerController& picker,
                     const std::vector<media::MediaItem>& didPickMediaItems) override;
    void mediaPickerDidCancel(ui::MusicPickerController& picker) override;
    void didSelectFile(const kit::File& file) override;

    // The take view.
    void recordArcView(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                       float length) override;
    void recordArcViewDidFail(kit::FXRecordArcView& view, const std::string& voiceRecorded,
                              const std::string& reason) override;

    // The finder.
    void progressSongAnalysis(float progress) override;
    void beatsPerMinutes(float bpm) override;
    void bpmFinderDidFail(BpmFinderFailure failure) override;

    // What the screen holds, for its users and tests.
    const std::string& url() const { return url_; }
    bool localFile() const { return localFile_; }
    bool isRecording() const { return isRecording_; }
    const std::shared_ptr<PRBpmFinder>& finder() const { return finder_; }
    kit::FXRecordArcView* recordView() const { return recordView_; }
    ui::Label* lblName() const { return lblName_; }
    ui::Label* lblBPM() const { return lblBPM_; }
    ui::Label* lblPercent() const { return lblPercent_; }
    ui::ProgressView* progressView() const { return progressView_; }
    ui::Button* selectSongButton() const { return selectSongButton_; }
    ui::Button* recordSongButton() const { return recordSongButton_; }
    ui::Button* showHistoryButton() const { return showHistoryButton_; }
    ui::Button* getBPMButton() const { return getBPMButton_; }
    ui::Button* stopButton() const { return stopButton_; }
    ui::View* containerView() const { return containerView_; }
    ui::ImageView* backgroundImage() const { return backgroundImage_; }

  private:
    std::weak_ptr<BeatViewController> weakSelf();
    void fadeOutBackground();
    void fadeInTempoButton();
    void endLiveMode();
    void saveTempo(float bpm);
    void countTempo();

    std::string url_;
    bool localFile_ = false;
    bool isRecording_ = false;
    // The take was stopped and its file is being completed; a tempo tap waits for it.
    bool takeEnding_ = false;
    bool startWhenTakeEnds_ = false;
    std::shared_ptr<PRBpmFinder> finder_;
    kit::FXRecordArcView* recordView_ = nullptr;

    ui::Label* lblName_ = nullptr;
    ui::Label* lblBPM_ = nullptr;
    ui::Label* lblPercent_ = nullptr;
    ui::ProgressView* progressView_ = nullptr;
    ui::Button* selectSongButton_ = nullptr;
    ui::Button* recordSongButton_ = nullptr;
    ui::Button* showHistoryButton_ = nullptr;
    ui::Button* getBPMButton_ = nullptr;
    ui::Button* stopButton_ = nullptr;
    ui::View* containerView_ = nullptr;
    ui::ImageView* backgroundImage_ = nullptr;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::beat

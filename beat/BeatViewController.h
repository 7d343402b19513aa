#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "beat/BeatLayout.h"
#include "beat/BeatModel.h"
#include "kit/FXRecordArcView.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ViewController.h"

namespace sondrift::beat {

// The beat calculator: the user chooses a song from the music library, a saved file or a live
// microphone take, taps the tempo button, and the screen measures the tempo with the tempo
// finder, shows it, keeps it in the beat history and counts it for the rating prompt.
//
// The screen binds its views (BeatLayout) to its model (BeatModel), which owns the finder and
// does the work: the screen shows the model's states, progress and results, and a song that
// cannot be read in an alert that says why.
//
// Main thread only.
class BeatViewController : public ui::ViewController,
                           public kit::FXRecordArcViewDelegate,
                           public ui::MediaPickerDelegate,
                           public kit::SelectFileDelegate {
  public:
    static constexpr const char* kScreenName = "Beat Calculator";
    static constexpr const char* kWalkthroughFlag = "ShowHelpBeatCalculator";
    static constexpr const char* kRecordFile = BeatModel::kRecordFile;
    static constexpr const char* kBeatsFoundKey = BeatModel::kBeatsFoundKey;
    static constexpr const char* kHistorySegue = "ShowHistory";
    static constexpr int kRatingMark = BeatModel::kRatingMark;
    static constexpr double kFadeOutSeconds = 0.5;
    static constexpr double kFadeInSeconds = 1.0;
    static constexpr double kTakeViewHeight = kBeatTakeViewHeight;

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

    // The model's reports: the progress and the tempo found.
    void progressSongAnalysis(float progress);
    void beatsPerMinutes(float bpm);

    // What the screen holds, for its users and tests.
    const std::shared_ptr<BeatModel>& model() const { return model_; }
    const std::string& url() const { return model_->url(); }
    bool localFile() const { return model_->localFile(); }
    bool isRecording() const { return model_->isRecording(); }
    const std::shared_ptr<PRBpmFinder>& finder() const { return model_->finder(); }
    kit::FXRecordArcView* recordView() const { return views_.recordView; }
    ui::Label* lblName() const { return views_.lblName; }
    ui::Label* lblBPM() const { return views_.lblBPM; }
    ui::Label* lblPercent() const { return views_.lblPercent; }
    ui::ProgressView* progressView() const { return views_.progressView; }
    ui::Button* selectSongButton() const { return views_.selectSongButton; }
    ui::Button* recordSongButton() const { return views_.recordSongButton; }
    ui::Button* showHistoryButton() const { return views_.showHistoryButton; }
    ui::Button* getBPMButton() const { return views_.getBPMButton; }
    ui::Button* stopButton() const { return views_.stopButton; }
    ui::View* containerView() const { return views_.containerView; }
    ui::ImageView* backgroundImage() const { return views_.backgroundImage; }

  private:
    void stateChanged(BeatModel::State state);
    void analysisFinished(const core::Result<float>& result);
    void showSong(const std::string& name, const std::string& tempo, const std::string& progress);
    void fadeOutBackground();
    void fadeInTempoButton();
    void endLiveMode();

    app::AppContextPtr context_;
    std::shared_ptr<BeatModel> model_;
    BeatViews views_;
};

}  // namespace sondrift::beat

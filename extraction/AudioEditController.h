#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/AppContext.h"
#include "extraction/AudioEditLayout.h"
#include "extraction/SliderMarkView.h"
#include "kit/ClipExport.h"
#include "kit/SaveToDocuments.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/AudioPlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"

namespace sondrift::extraction {

// The audio editor: shows the waveform of one audio file (a file URL or a music-library
// item's URL), plays it from the slider's position, sets a mark in and a mark out, clips the
// file to the marked range (the clip, an m4a named by the date in the temporary folder, then
// becomes the file edited) and saves the marked range in the output format of the settings
// through the save-to-Documents flow. A successful save returns to the main menu and counts
// "clipsExported" (the rating prompt may come at the second).
//
// Its openers (the extraction screen, the menu's music pick, the library's trim action) reach
// it through the storyboard "Main" as "AudioEditController_Improved" and its hooks
// setAudioURL and setScreenName.
//
// Main thread only. The waveform and the clip are background jobs that answer on the main
// loop while the screen lives; one clip or save runs at a time, under a blocking overlay.
// The player is released when the screen leaves and made again when it comes back.
class AudioEditController : public ui::ViewController, public media::AudioPlayerDelegate {
  public:
    static constexpr const char* kIdentifier = "AudioEditController_Improved";
    static constexpr const char* kDefaultScreenName = "Audio Share";
    static constexpr const char* kClipsExportedKey = "clipsExported";
    static constexpr double kProgressInterval = 1.0;

    explicit AudioEditController(app::AppContextPtr context);
    ~AudioEditController() override;

    // The audio to edit, set by the opener before the view loads.
    void setAudioURL(const std::string& url) { audioURL_ = url; }
    const std::string& audioURL() const { return audioURL_; }
    // The analytics name the opener gives; without one the screen takes "Audio Share".
    void setScreenName(const std::string& name) { screenName_ = name; }
    const std::string& screenName() const { return screenName_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    void loadAudioFromURL(const std::string& url);
    void onBtnPlay();
    void platAtTime(double seconds);
    void updateSlider();
    void onSliderChanged();
    void onBtnIn();
    void onBtnOut();
    void onBtnClip();
    void onBtnSave();

    // media::AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;

    // Counts a successful save in "clipsExported"; at the second one asks for a rating
    // unless the user rated or declined this version.
    void countExportedClip();

    // What the screen shows and holds (for tests).
    const std::string& url() const { return url_; }
    media::AudioPlayer* audioPlayer() const { return audioPlayer_.get(); }
    ui::AudioPlot* audioPlot() const { return v_.audioPlot; }
    ui::ImageView* imgCursor() const { return v_.imgCursor; }
    SliderMarkView* markView() const { return v_.markView; }
    ui::Label* lblTime() const { return v_.lblTime; }
    ui::Label* lblDuration() const { return v_.lblDuration; }
    ui::Button* btnPlay() const { return v_.btnPlay; }
    ui::Button* btnIn() const { return v_.btnIn; }
    ui::Button* btnOut() const { return v_.btnOut; }
    ui::Button* btnClip() const { return v_.btnClip; }
    ui::Button* btnSave() const { return v_.btnSave; }
    bool isTimerRunning() const { return timer_ != nullptr; }
    bool isClipping() const { return clipJob_ != nullptr; }
    bool isSaving() const { return saveFlow_ && saveFlow_->isSaving(); }
    bool isLoadingWaveform() const { return waveformJob_ != nullptr; }
    double duration() const { return duration_; }

  private:
    std::weak_ptr<AudioEditController> weakSelf();
    // The loaded URL's file, when it names one.
    std::optional<std::filesystem::path> sourcePath() const;
    void makePlayer();
    void readWaveform();
    void waveformArrived(const core::Result<media::WaveformData>& data);
    void clipFinished(const std::filesystem::path& output,
                      const core::Result<kit::ClipExport::Written>& written);
    void didSave();
    // True when the marks hold a range to clip or save; otherwise says why and answers false.
    bool checkMarkedRange();
    void showAlert(const std::string& message);
    void enableControls(bool enabled);
    void showLength(double seconds);
    void showPosition(double seconds);
    void moveCursor(double seconds);
    void stopPlayback();
    void stopTimer();
    bool isBusy() const { return isClipping() || isSaving(); }

    std::string audioURL_;
    std::string url_;
    std::string screenName_;
    double duration_ = 0;
    std::shared_ptr<media::AudioPlayer> audioPlayer_;
    std::unique_ptr<core::Timer> timer_;
    std::shared_ptr<core::BackgroundJob> waveformJob_;
    std::shared_ptr<core::BackgroundJob> clipJob_;
    std::shared_ptr<kit::SaveToDocuments> saveFlow_;
    ui::ProgressHUD::MaskType maskBeforeClip_ = ui::ProgressHUD::MaskType::None;
    bool loadingOverlay_ = false;
    AudioEditViews v_;

    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::extraction

#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRangeExport.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MediaItem.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AudioPlot.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"

namespace sondrift::extraction {

// The ringtone editor: loads a song from the music library or the saved files, shows its
// waveform with a marker of the 30-second window that follows the start slider, plays the song
// from the start point, and cuts the window with optional 5-second fades into "trim.m4a", which
// it converts into "<name>.m4r" in the documents folder; a finished conversion returns to the
// menu.
//
// Main thread only. The copy of a music-library item, the cut and the conversion run in the
// background and come back on the main queue to a screen they hold weakly; a screen that goes
// away cancels them. One cut-and-convert runs at a time, under an overlay that takes every
// input.
class RingtoneEditController : public ui::ViewController,
                               public ui::MediaPickerDelegate,
                               public kit::SelectFileDelegate,
                               public media::AudioPlayerDelegate {
  public:
    static constexpr const char* kScreenName = "Ringtones";
    static constexpr const char* kSheetTitle =
        "Please choose from where you would like to load file from:";
    static constexpr const char* kNoSongToPlay = "Please load a sound file before playing.";
    static constexpr const char* kNoSongToConvert = "Plese open a sound file first.";
    static constexpr const char* kTooShort =
        "Duration from start to end is less than 30 seconds. Please choose an earlier starting "
        "point.";
    static constexpr const char* kNameTitle = "Name of ringtone";
    static constexpr const char* kNameMessage = "Please provide the name of new ringtone.";
    static constexpr const char* kNameButton = "Start Converting";
    static constexpr const char* kPlayImage = "play1.png";
    static constexpr const char* kPauseImage = "pause.png";
    static constexpr double kOpenDelay = 0.3;
    static constexpr double kTimerInterval = 1.0;
    static constexpr double kReportDelay = 1.0;
    // Below this height or narrower than the screen, a zoom returns to the unscaled content.
    static constexpr double kMinimumContentHeight = 120;

    explicit RingtoneEditController(app::AppContextPtr context);
    ~RingtoneEditController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;

    // The source sheet and its answers.
    void onBtnOpen();
    void actionSheet(int clickedButtonAtIndex);
    void mediaPicker(ui::MusicPickerController& picker,
                     const std::vector<media::MediaItem>& didPickMediaItems) override;
    void mediaPickerDidCancel(ui::MusicPickerController& picker) override;
    // The saved-file picker's answer: the chosen file's path.
    void didSelectFile(const kit::File& file) override;

    void openMediaWithItem(const media::MediaItem& item);
    void openMediaWithFile(const std::filesystem::path& filepath);

    // The controls.
    void onBtnPlay();
    void updateSlider();
    void onSliderChanged();
    void onBtnFadeIn();
    void onBtnFadeOut();
    void onBtnConvert();
    // The name alert's answer: stores the name and cuts.
    void nameEntered(const std::string& text);
    void trimAudio();
    void convertAudioToRingtone(const std::filesystem::path& path);
    // A horizontal zoom of the content by a factor (the pinch's scale).
    void twoFingerPinch(double scale);

    // The player's end.
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;

    // What the screen shows and holds (tests).
    const std::string& url() const { return url_; }
    const std::string& filename() const { return filename_; }
    const std::optional<media::MediaItem>& item() const { return item_; }
    media::AudioPlayer* player() const { return player_.get(); }
    media::AudioFile* audioFile() const { return audioFile_.get(); }
    bool fadeInSelected() const { return fadeInSelected_; }
    bool fadeOutSelected() const { return fadeOutSelected_; }
    bool isTimerRunning() const { return timer_ != nullptr; }
    bool isConverting() const { return converting_; }
    ui::MusicPickerController* mediaPickerController() const {
        return mediaPickerController_.get();
    }
    // The copy of a music-library item while it runs.
    media::M4AExportSession* copySession() const { return copySession_.get(); }
    ui::Slider* slider() const { return slider_; }
    ui::AudioPlot* audioPlot() const { return audioPlot_; }
    ui::ImageView* imgCursor() const { return imgCursor_; }
    double cursorWidth() const { return cursorWidth_; }
    ui::Label* lblTitle() const { return lblTitle_; }
    ui::Label* combinedStartEndTimeLabel() const { return combinedStartEndTimeLabel_; }
    ui::Label* combinedRingtoneStartTimeLabel() const { return combinedRingtoneStartTimeLabel_; }
    ui::Label* combinedRingtoneEndTimeLabel() const { return combinedRingtoneEndTimeLabel_; }
    ui::Button* btnPlay() const { return btnPlay_; }
    ui::Button* btnFadeIn() const { return btnFadeIn_; }
    ui::Button* btnFadeOut() const { return btnFadeOut_; }
    ui::Button* convertButton() const { return convertButton_; }
    ui::ProgressView* progressView() const { return progressView_; }
    ui::View* viewContent() const { return viewContent_; }
    ui::ScrollView* scrollContainer() const { return scrollContainer_; }
    const ui::BarButtonItemPtr& openButton() const { return openButton_; }

    // "Start Time: mm:ss" and "End Time: mm:ss" for a start point in seconds.
    static std::string startText(double seconds);
    static std::string endText(double seconds);
    // "00:00 / mm:ss" for a song's length.
    static std::string lengthText(double seconds);

  private:
    using Written = media::AudioRangeExport::Written;
    std::weak_ptr<RingtoneEditController> weakSelf();
    void showLoading();
    void finishLoading();
    // The song's length, the window's size and the slider's range; a song without length
    // leaves the controls off.
    void showSong(const std::string& title, double seconds);
    void styleWaveform();
    void loadWaveform(const std::filesystem::path& path);
    void showWaveform(const core::Result<media::WaveformData>& data);
    // The music-library copy for the waveform: "<caches>/<persistent id>.m4a".
    void openMediaItem(const media::MediaItem& item);
    void placeCursor(double seconds);
    void setWindowTexts(double seconds);
    void enableControls(bool enabled);
    void stopTimer();
    void showPlayImage();
    bool makePlayer();
    void cutFinished(const core::Result<Written>& result);
    void conversionFinished();
    void endConversion();

    std::optional<media::MediaItem> item_;
    std::string url_;
    std::string filename_;
    std::shared_ptr<media::AudioFile> audioFile_;
    std::shared_ptr<media::AudioPlayer> player_;
    std::shared_ptr<ui::MusicPickerController> mediaPickerController_;
    bool fadeInSelected_ = false;
    bool fadeOutSelected_ = false;
    double cursorWidth_ = 0;
    double songSeconds_ = 0;
    bool converting_ = false;
    // Held for the whole start-slider handler.
    std::mutex sliderLock_;

    std::shared_ptr<media::M4AExportSession> copySession_;
    std::shared_ptr<core::BackgroundJob> waveformJob_;
    std::shared_ptr<core::BackgroundJob> cutJob_;
    std::shared_ptr<media::M4AExportSession> conversion_;
    // The delays of the conversion's report; they end with the screen.
    core::JobOwner jobs_;
    std::unique_ptr<core::Timer> timer_;
    std::unique_ptr<core::Timer> openTimer_;

    ui::ScrollView* scrollContainer_ = nullptr;
    ui::View* viewContent_ = nullptr;
    ui::AudioPlot* audioPlot_ = nullptr;
    ui::ImageView* imgCursor_ = nullptr;
    ui::Label* lblTitle_ = nullptr;
    ui::Label* combinedStartEndTimeLabel_ = nullptr;
    ui::Slider* slider_ = nullptr;
    ui::Label* combinedRingtoneStartTimeLabel_ = nullptr;
    ui::Label* combinedRingtoneEndTimeLabel_ = nullptr;
    ui::Button* btnPlay_ = nullptr;
    ui::Button* btnFadeIn_ = nullptr;
    ui::Button* btnFadeOut_ = nullptr;
    ui::Button* convertButton_ = nullptr;
    ui::View* progressViewContainerView_ = nullptr;
    ui::ProgressView* progressView_ = nullptr;
    ui::BarButtonItemPtr openButton_;
    double unscaledContentWidth_ = 0;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::extraction

#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "extraction/RingtoneEditLayout.h"
#include "extraction/RingtoneEditModel.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ViewController.h"

namespace sondrift::extraction {

// The ringtone editor: loads a song from the music library or the saved files, shows its
// waveform with a marker of the 30 seconds that follow the start slider, plays the song from
// the start point, and has its model cut those seconds with optional 5-second fades and convert
// them into "<name>.m4r" in the documents folder; a finished conversion returns to the menu. A
// song that cannot be opened says why.
//
// Main thread only. The model (RingtoneEditModel) runs the copy, the waveform, the cut and the
// conversion and ends them with the screen; this controller binds it to the views and the
// player. One cut-and-convert runs at a time, under an overlay that takes every input.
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
    static constexpr double kReportDelay = RingtoneEditModel::kReportDelay;
    // The title of the alert that says why a song cannot be opened.
    static constexpr const char* kOpenFailedKey = "RingtoneOpenFailed";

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
    // Has the model cut the window and convert it into the ringtone.
    void trimAudio();
    // A horizontal zoom of the content by a factor (the pinch's scale).
    void twoFingerPinch(double scale);

    // The player's end.
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;

    // What the screen shows and holds (tests).
    const std::string& url() const { return model_.url(); }
    const std::string& filename() const { return model_.filename(); }
    const std::optional<media::MediaItem>& item() const { return model_.item(); }
    media::AudioPlayer* player() const { return player_.get(); }
    media::AudioFile* audioFile() const { return model_.audioFile(); }
    bool fadeInSelected() const { return model_.fadeInSelected(); }
    bool fadeOutSelected() const { return model_.fadeOutSelected(); }
    bool isTimerRunning() const { return timer_ != nullptr; }
    bool isConverting() const { return model_.state() == RingtoneEditModel::State::Converting; }
    const RingtoneEditModel& model() const { return model_; }
    ui::MusicPickerController* mediaPickerController() const {
        return mediaPickerController_.get();
    }
    // The copy of a music-library item while it runs.
    media::M4AExportSession* copySession() const { return model_.copySession(); }
    ui::Slider* slider() const { return v_.slider; }
    ui::AudioPlot* audioPlot() const { return v_.audioPlot; }
    ui::ImageView* imgCursor() const { return v_.imgCursor; }
    double cursorWidth() const { return cursorWidth_; }
    ui::Label* lblTitle() const { return v_.lblTitle; }
    ui::Label* combinedStartEndTimeLabel() const { return v_.combinedStartEndTimeLabel; }
    ui::Label* combinedRingtoneStartTimeLabel() const { return v_.combinedRingtoneStartTimeLabel; }
    ui::Label* combinedRingtoneEndTimeLabel() const { return v_.combinedRingtoneEndTimeLabel; }
    ui::Button* btnPlay() const { return v_.btnPlay; }
    ui::Button* btnFadeIn() const { return v_.btnFadeIn; }
    ui::Button* btnFadeOut() const { return v_.btnFadeOut; }
    ui::Button* convertButton() const { return v_.convertButton; }
    ui::ProgressView* progressView() const { return v_.progressView; }
    ui::View* viewContent() const { return v_.viewContent; }
    ui::ScrollView* scrollContainer() const { return v_.scrollContainer; }
    const ui::BarButtonItemPtr& openButton() const { return openButton_; }

    // "Start Time: mm:ss" and "End Time: mm:ss" for a start point in seconds.
    static std::string startText(double seconds) { return RingtoneEditModel::startText(seconds); }
    static std::string endText(double seconds) { return RingtoneEditModel::endText(seconds); }
    // "00:00 / mm:ss" for a song's length.
    static std::string lengthText(double seconds) { return RingtoneEditModel::lengthText(seconds); }

  private:
    std::weak_ptr<RingtoneEditController> weakSelf();
    void bindModel();
    void showLoading();
    void finishLoading();
    // The song's length, the window's size and the slider's range; a song without length
    // leaves the controls off.
    void showSong(const std::string& title, double seconds);
    void showWaveform(const core::Result<std::vector<float>>& points);
    void makePlayerFor(const std::string& url);
    void placeCursor(double seconds);
    void setWindowTexts(double seconds);
    void enableControls(bool enabled);
    void stopTimer();
    void showPlayImage();
    bool makePlayer();
    void conversionFinished(const core::Result<std::filesystem::path>& ringtone);
    void endConversion();

    RingtoneEditModel model_;
    RingtoneEditViews v_;
    std::shared_ptr<media::AudioPlayer> player_;
    std::shared_ptr<ui::MusicPickerController> mediaPickerController_;
    double cursorWidth_ = 0;
    // Held for the whole start-slider handler.
    std::mutex sliderLock_;
    std::unique_ptr<core::Timer> timer_;
    std::unique_ptr<core::Timer> openTimer_;
    ui::BarButtonItemPtr openButton_;
    double unscaledContentWidth_ = 0;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::extraction

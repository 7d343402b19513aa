#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppContext.h"
#include "kit/File.h"
#include "library/PRArtwork.h"
#include "library/PRButton.h"
#include "library/PRSeekBar.h"
#include "library/PlayerQueue.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerVolume.h"
#include "platform/core/BackgroundJob.h"
#include "platform/media/FilePlayer.h"
#include "platform/ui/AudioPlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace sondrift::library {

// The player screen ("playerController"): plays the saved files as a queue. The queue, the
// current item, the opened file and the file player live in PlayerState, so playback goes on
// when the screen is left; the screen shows the current file's title, its waveform (the
// overview, then what is playing), a circular seek bar with the elapsed time and the
// duration, and buttons for play/pause, previous, next, repeat, shuffle and two volume steps.
// A tap on the title renames the file.
//
// The library hands over its listing and the tapped file (setMediaItems, setMediaItem) and
// keeps the first player screen it opened; the menu's play tab shows that screen again with
// setCameFromDraggableWidget(true), and the screen then re-reads the shared state instead of
// opening the file again.
//
// A track opens in two steps: the file player takes the file at once, paused, and playback
// starts when the waveform overview has arrived (until then play/pause does nothing). An
// overview that arrives for a file since replaced is dropped. The tapped track opens when the
// screen is about to appear, and its overview is read sparsely, so a file of any length
// starts playing as the screen slides in.
//
// Main thread only. The file player reports on the main loop about 15 times a second.
class PRPlayerViewController : public ui::ViewController, public media::FilePlayerDelegate {
  public:
    using FileList = std::vector<std::shared_ptr<kit::File>>;
    static constexpr const char* kScreenName = "The Sondrift Player";
    static constexpr int kRenameAlertTag = 100;

    explicit PRPlayerViewController(app::AppContextPtr context);
    ~PRPlayerViewController() override;

    // The queue (the library's own list object) and the current item, stored in the shared
    // state unless it already holds that very object.
    void setMediaItems(std::shared_ptr<FileList> mediaItems);
    void setMediaItem(std::shared_ptr<kit::File> mediaItem);
    // Set by the menu's play tab; never cleared.
    void setCameFromDraggableWidget(bool came) { cameFromDraggableWidget_ = came; }
    bool cameFromDraggableWidget() const { return cameFromDraggableWidget_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // The controls' actions.
    void playButtonPressed();
    void prevButtonPressed();
    void nextButtonPressed();
    void repeatButtonPressed();
    void shuffleButtonPressed();
    void volumeUpButtonTapped();
    void volumeDownButtonTapped();
    void progressChanged(PRSeekBar& seekBar);
    void progressEnd();
    void showRename();

    // Remote control, while the screen is the first responder (on screen).
    bool canBecomeFirstResponder() const { return true; }
    bool isFirstResponder() const { return firstResponder_; }
    void remoteControlReceivedWithEvent(RemoteControlEvent event);

    // FilePlayerDelegate.
    void playedAudio(media::FilePlayer& player, const float* const* buffer, int frames,
                     int channels) override;
    void updatedPosition(media::FilePlayer& player, std::int64_t framePosition,
                         const std::shared_ptr<media::AudioFile>& file) override;
    void reachedEndOfFile(media::FilePlayer& player) override;

    // What the screen stands at (tests).
    RepeatMode repeatMode() const { return queue_.repeatMode(); }
    ShuffleMode shuffleMode() const { return queue_.shuffleMode(); }
    bool isLoading() const { return isLoading_; }
    int volume() const { return volume_.volume(); }
    // The shuffle draw's source (tests).
    void setRandomSource(PlayerQueue::RandomSource random) {
        queue_.setRandomSource(std::move(random));
    }

    // Outlets.
    ui::AudioPlot* audioPlot() const { return audioPlot_; }
    PRArtwork* artworkBackground() const { return artworkBackground_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    ui::Label* elapsedPlayTimeLabel() const { return elapsedPlayTimeLabel_; }
    ui::Label* durationLabel() const { return durationLabel_; }
    PRSeekBar* timeSlider() const { return timeSlider_; }
    ui::Button* togglePlayPause() const { return togglePlayPause_; }
    ui::Button* nextTrackButton() const { return nextTrackButton_; }
    ui::Button* previousTrackButton() const { return previousTrackButton_; }
    ui::Button* repeatButton() const { return repeatButton_; }
    ui::Button* shuffleButton() const { return shuffleButton_; }
    PRButton* volumeUpButton() const { return volumeUpButton_; }
    PRButton* volumeDownButton() const { return volumeDownButton_; }

  private:
    void trackDidChange(const std::shared_ptr<kit::File>& file);
    bool openFileWithFilePathURL(const std::filesystem::path& path);
    // The overview of a file just opened; playback starts when it arrives.
    std::shared_ptr<core::BackgroundJob> readOverview(
        const std::shared_ptr<media::AudioFile>& file);
    void setCorrectRepeatButtomImage();
    void updateNowPlaying();
    // The queue rules see the shared queue and current item.
    void syncQueue();
    // Shows the shared state as it stands (the kept screen coming back).
    void showSharedState();
    void showArrows();
    void showOverviewLook();
    void changeTrack(bool forward);
    void renameDidClose(const std::string& typed);
    void showAlert(const std::string& title, const std::string& message, const std::string& button);
    std::shared_ptr<media::FilePlayerDelegate> delegateSelf();

    PlayerQueue queue_;
    PlayerVolume volume_;
    bool isLoading_ = false;
    bool cameFromDraggableWidget_ = false;
    bool firstResponder_ = false;
    std::shared_ptr<core::BackgroundJob> waveformJob_;

    ui::View* content_ = nullptr;
    ui::AudioPlot* audioPlot_ = nullptr;
    PRArtwork* artworkBackground_ = nullptr;
    ui::Label* titleLabel_ = nullptr;
    ui::Label* elapsedPlayTimeLabel_ = nullptr;
    ui::Label* durationLabel_ = nullptr;
    PRSeekBar* timeSlider_ = nullptr;
    ui::Button* togglePlayPause_ = nullptr;
    ui::Button* nextTrackButton_ = nullptr;
    ui::Button* previousTrackButton_ = nullptr;
    ui::Button* repeatButton_ = nullptr;
    ui::Button* shuffleButton_ = nullptr;
    PRButton* volumeUpButton_ = nullptr;
    PRButton* volumeDownButton_ = nullptr;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::library

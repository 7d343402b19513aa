#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppContext.h"
#include "kit/File.h"
#include "library/PRPlayerLayout.h"
#include "library/PRPlayerModel.h"
#include "platform/media/FilePlayer.h"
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
// The work lives in PRPlayerModel (opening a track, its overview, the queue, the controls) and
// the views in PRPlayerLayout; the screen binds them. A track starts playing when its overview
// has arrived. The tapped track opens when the screen is about to appear, so a file of any
// length starts playing as the screen slides in.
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
    RepeatMode repeatMode() const { return model_.repeatMode(); }
    ShuffleMode shuffleMode() const { return model_.shuffleMode(); }
    // True once the opened track can play.
    bool isLoading() const { return model_.canPlay(); }
    int volume() const { return model_.volume(); }
    // The shuffle draw's source (tests).
    void setRandomSource(PlayerQueue::RandomSource random) {
        model_.setRandomSource(std::move(random));
    }

    // Outlets.
    ui::AudioPlot* audioPlot() const { return views_.audioPlot; }
    PRArtwork* artworkBackground() const { return views_.artworkBackground; }
    ui::Label* titleLabel() const { return views_.titleLabel; }
    ui::Label* elapsedPlayTimeLabel() const { return views_.elapsedPlayTimeLabel; }
    ui::Label* durationLabel() const { return views_.durationLabel; }
    PRSeekBar* timeSlider() const { return views_.timeSlider; }
    ui::Button* togglePlayPause() const { return views_.togglePlayPause; }
    ui::Button* nextTrackButton() const { return views_.nextTrackButton; }
    ui::Button* previousTrackButton() const { return views_.previousTrackButton; }
    ui::Button* repeatButton() const { return views_.repeatButton; }
    ui::Button* shuffleButton() const { return views_.shuffleButton; }
    PRButton* volumeUpButton() const { return views_.volumeUpButton; }
    PRButton* volumeDownButton() const { return views_.volumeDownButton; }

  private:
    void trackDidChange(const std::shared_ptr<kit::File>& file);
    bool openFileWithFilePathURL(const kit::File& file);
    void setCorrectRepeatButtomImage(const std::string& image);
    void updateNowPlaying();
    // Shows the shared state as it stands (the kept screen coming back).
    void showSharedState();
    void showArrows();
    void showTime(double seconds);
    void showDuration(double seconds);
    void changeTrack(bool forward);
    void renameDidClose(const std::string& typed);
    void showAlert(const std::string& title, const std::string& message, const std::string& button);
    std::shared_ptr<media::FilePlayerDelegate> delegateSelf();

    PRPlayerModel model_;
    PRPlayerViews views_{};
    bool cameFromDraggableWidget_ = false;
    bool firstResponder_ = false;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::library

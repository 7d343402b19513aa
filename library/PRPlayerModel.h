#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/File.h"
#include "library/PlayerQueue.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerRename.h"
#include "library/PlayerVolume.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/media/AudioFile.h"
#include "platform/media/FilePlayer.h"

namespace sondrift::library {

// The player's work, without a window: the queue rules, the one shared file player (in
// PlayerState, so playback goes on when the screen is left), opening a track, its overview,
// the controls and renaming the current file.
//
// A track opens in two steps: the file player takes the file at once, paused (Loading), and
// the track can play once its waveform overview has arrived (Ready); onReady then tells the
// screen, which starts playback. An overview that arrives for a file since replaced is
// dropped. The overview is read sparsely, so a file of any length is ready in moments.
//
// Main thread only; the overview is read on a background queue and answers while the model
// lives (it goes with its screen).
class PRPlayerModel {
  public:
    using FileList = std::vector<std::shared_ptr<kit::File>>;

    enum class State {
        Empty,    // no track can play: none opened, it failed, or it was left
        Loading,  // the track is open; its overview has not arrived yet
        Ready,    // the track plays and pauses
    };

    // What the screen does with a remote-control event.
    enum class RemoteAction { None, TogglePlay, Next, Previous };

    PRPlayerModel();

    State state() const { return state_; }
    // The one guard of play and pause.
    bool canPlay() const { return state_ == State::Ready; }

    // The overview's peaks of the first channel, when it has arrived (before onReady).
    std::function<void(const std::vector<float>& points)> onOverview;
    // The opened track can play now.
    std::function<void()> onReady;

    // The hand-over: the queue (the library's own list object) and the current item, stored
    // in the shared state unless it already holds that very object.
    static void setMediaItems(std::shared_ptr<FileList> mediaItems);
    static void setMediaItem(std::shared_ptr<kit::File> mediaItem);
    static const std::shared_ptr<kit::File>& mediaItem();
    // The queue rules take the shared queue and current item.
    void syncQueue();
    bool showsPrevious();
    bool showsNext();

    // A new file player for this screen; the one before stops.
    void makePlayer(const std::shared_ptr<media::FilePlayerDelegate>& delegate);
    // The kept screen coming back: the shared player reports to it again, and the opened
    // track is Ready when the player holds it.
    void adoptPlayer(const std::shared_ptr<media::FilePlayerDelegate>& delegate);

    // Opens the file into the shared player, paused, and starts reading its overview. Answers
    // the duration, or why it cannot be played; then nothing plays until another track opens.
    core::Result<double> open(const kit::File& file);
    // The opened track's duration, or the file's as its header says.
    double duration(const kit::File& item) const;
    double currentTime() const;
    double playerDuration() const;
    bool isPlaying() const;

    // Play or pause: the new playing state, or nothing when no track can play.
    std::optional<bool> togglePlay();
    // Pauses and moves to the next or the previous item of the queue, which is to be opened;
    // null (and Empty) when the current item is not in the queue.
    std::shared_ptr<kit::File> changeTrack(bool forward);
    // The end of a track, by the repeat mode; Restart and Stop are done here.
    EndOfTrack reachedEndOfFile(media::FilePlayer& player);
    RemoteAction actionFor(RemoteControlEvent event) const;

    RepeatMode repeatMode() const { return queue_.repeatMode(); }
    ShuffleMode shuffleMode() const { return queue_.shuffleMode(); }
    // The picture of the new repeat mode.
    std::string cycleRepeatMode();
    void setShuffle(bool on);
    void setRandomSource(PlayerQueue::RandomSource random);

    int volume() const { return volume_.volume(); }
    // The volume picture after the step.
    std::string volumeUp();
    std::string volumeDown();
    std::string volumeImage() const { return volume_.imageName(); }

    // Seeks to `value` of a bar running to `maximum`; answers false with nowhere to seek.
    bool seek(double value, double maximum);
    // The bar's value for a reported position, when there is one to show.
    static std::optional<double> barValue(std::int64_t framePosition,
                                          const std::shared_ptr<media::AudioFile>& file,
                                          double maximum);

    // Renaming the current item (nothing to rename answers Unchanged).
    std::string renameFieldText() const;
    PlayerRename::Result rename(const std::string& typed);

  private:
    void readOverview(const std::shared_ptr<media::AudioFile>& file);
    void closeTrack();

    PlayerQueue queue_;
    PlayerVolume volume_;
    State state_ = State::Empty;
    // Counts the opened tracks: an overview answers only for the latest.
    std::uint64_t opened_ = 0;
    core::JobOwner jobs_;
    std::shared_ptr<core::BackgroundJob> overview_;
};

}  // namespace sondrift::library

#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/core/Timer.h"
#include "platform/media/AudioPlayer.h"

namespace sondrift::voice {

// What the voice changer plays: the take or a rendered result, once or in a loop, with the
// timer that moves the progress ring while it plays. No views: the screen is told where the
// ring stands and whether the player area shows (in place of the record area).
//
//   RecordPlayback playback(screenAsDelegate);
//   playback.onProgress = [&](float progress) { ring->setProgress(progress); };
//   playback.onPlayerShown = [&](bool shown) { ... };
//   playback.play(path);
//
// Main thread only. The player reports its end to the delegate given (the screen), which
// hands the report to finished().
class RecordPlayback {
  public:
    static constexpr double kTimerSeconds = 0.05;

    explicit RecordPlayback(std::weak_ptr<media::AudioPlayerDelegate> delegate);
    ~RecordPlayback();
    RecordPlayback(const RecordPlayback&) = delete;
    RecordPlayback& operator=(const RecordPlayback&) = delete;

    // Plays the file from its start, in place of whatever played; the player area shows
    // (also when the file cannot be played: the ring then ends it at once).
    void play(const std::filesystem::path& file);
    // Stops and forgets the player; the record area shows again and the ring is empty.
    void stop();
    // Stops and forgets the player and the timer, leaving the views as they are.
    void halt();
    // One step of the timer: the ring follows the player, and the player area goes once the
    // ring is full.
    void tick();
    // The player's report of its end: a loop starts again, else the player area goes.
    void finished(media::AudioPlayer& player, bool successfully);

    bool loop() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }
    const std::shared_ptr<media::AudioPlayer>& player() const { return player_; }
    bool isTimerRunning() const { return timer_ != nullptr; }

    std::function<void(float progress)> onProgress;
    std::function<void(bool shown)> onPlayerShown;
    // Playback ended by itself (not in a loop).
    std::function<void()> onEnded;

  private:
    void startTimer();
    void setProgress(float progress);
    void showPlayer(bool shown);

    std::weak_ptr<media::AudioPlayerDelegate> delegate_;
    std::shared_ptr<media::AudioPlayer> player_;
    std::unique_ptr<core::Timer> timer_;
    bool loop_ = false;
    float progress_ = 0;
};

}  // namespace sondrift::voice

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/Timer.h"
#include "platform/media/VideoFrameReader.h"

namespace sondrift::core {
class DispatchQueue;
}

namespace sondrift::media {

class AudioPlayer;

// The movie preview, like the phone's movie player: it plays a movie's sound through the
// output mixer (an AudioPlayer) and hands its pictures, decoded by a VideoFrameReader on a
// queue of its own, to the screen about ten times a second while it plays (and once after a
// load or a seek). The sound is the clock: the picture shown is the one at the sound's
// position. A movie without sound runs on the injected clock instead, and so does a movie
// whose sound starts later or ends earlier than its pictures while no sound plays; times
// are always times of the pictures.
//
// Thread safety: main thread only. Pictures and reports arrive on the main queue, never
// inline; none arrives after the player was destroyed.
class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
  public:
    enum class PlaybackState {
        Stopped,
        Playing,
        Paused,
        Interrupted,
        SeekingForward,
        SeekingBackward
    };
    enum class RepeatMode { None, One };
    static constexpr double kFrameInterval = 0.1;

    static std::shared_ptr<MoviePlayer> create();
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // A new movie: what played stops; nothing is read until prepareToPlay.
    void setContentURL(const std::filesystem::path& path);
    const std::filesystem::path& contentURL() const { return path_; }
    // Opens the sound and the pictures, learns the duration (onDurationAvailable) and shows
    // the first picture. A movie that cannot be read has the duration 0 and shows nothing.
    void prepareToPlay();
    bool isPreparedToPlay() const { return prepared_; }

    void play();
    void pause();
    void stop();  // pauses and rewinds
    PlaybackState playbackState() const { return state_; }

    // Seconds from the movie's start; setting it seeks (clamped to 0 … duration).
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    double duration() const { return duration_; }
    bool hasSound() const { return audio_ != nullptr; }

    void setRepeatMode(RepeatMode mode);
    RepeatMode repeatMode() const { return repeat_; }
    void setShouldAutoplay(bool autoplay) { autoplay_ = autoplay; }

    // The size in pixels the pictures are fitted into (aspect fit).
    void setFrameSize(int width, int height);

    std::function<void()> onPlaybackStateChanged;
    std::function<void()> onDurationAvailable;
    std::function<void(const VideoFrame& frame)> onFrame;

    // Pictures handed to onFrame so far (for tests and the benchmark).
    int framesShown() const { return framesShown_; }

  private:
    MoviePlayer();
    void setState(PlaybackState state);
    void requestFrame(double seconds);
    void deliverFrame(VideoFrame frame, std::uint64_t generation);
    void tick();
    double clockPosition() const;
    // Puts the sound, or the clock where no sound plays, at a time of the pictures.
    void moveTo(double seconds);
    void soundDidFinish();
    void startClock();
    bool soundCovers(double seconds) const;

    std::filesystem::path path_;
    bool prepared_ = false;
    bool autoplay_ = true;
    PlaybackState state_ = PlaybackState::Stopped;
    RepeatMode repeat_ = RepeatMode::None;
    double duration_ = 0;
    std::shared_ptr<AudioPlayer> audio_;
    // How much later than the first picture the sound starts (below 0: earlier), and whether
    // the sound is the clock now. With a lead the sound plays once per run of the pictures
    // and the movie repeats itself; without one the sound loops for a repeating movie.
    double soundLead_ = 0;
    bool soundIsClock_ = false;
    // Where the sound was last seen playing, and when.
    double soundSeenPosition_ = 0;
    std::optional<double> soundSeenAt_;
    std::optional<double> soundEnd_;  // where the sound was found to end
    // While no sound is the clock: the position when the clock last started, and when.
    double clockBase_ = 0;
    std::optional<double> clockStartedAt_;

    std::shared_ptr<VideoFrameReader> reader_;
    std::shared_ptr<core::DispatchQueue> queue_;
    std::uint64_t generation_ = 0;  // a new movie drops pictures of the old one
    bool frameInFlight_ = false;
    std::optional<double> frameWanted_;
    int frameWidth_ = 320;
    int frameHeight_ = 240;
    int framesShown_ = 0;
    std::unique_ptr<core::Timer> timer_;
    std::unique_ptr<core::Timer> soundTimer_;  // starts a late sound when its picture comes
};

}  // namespace sondrift::media

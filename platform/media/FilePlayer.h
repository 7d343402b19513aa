#pragma once

// FilePlayer: plays one audio file (an AudioFile of the waveform package) through the output
// mixer and reports, about 15 times a second on the main loop, where it stands and what it
// has just played, then the end of the file.
//
//   auto player = media::FilePlayer::make(screen);   // the delegate, held weakly
//   if (!player->setAudioFile(file, &error)) show(error);
//   player->play();
//   player->seekToFrame(file->totalFrames() / 2);    // in the file's own frames
//
// Positions are in the file's own frames and derived from the mixer's frame counter each time
// (never accumulated), so a 48-kHz file's position keeps step with its sound. At the end of
// the file the player pauses itself and moves back to frame 0, then reports the end; it
// never loops.
//
// Thread safety: main thread only. The audio thread writes the latest played frames into a
// preallocated ring of atomics (the AudioPlayerTap); the report timer reads them. Nothing is
// posted per audio block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Timer.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioPlayer.h"

namespace sondrift::media {

class FilePlayer;

// What a file player reports, on the main loop. All three are optional.
class FilePlayerDelegate {
  public:
    virtual ~FilePlayerDelegate() = default;
    // The newest frames played: `buffer[c]` holds `frames` samples of channel c; valid only
    // during the call.
    virtual void playedAudio(FilePlayer& player, const float* const* buffer, int frames,
                             int channels) {
        (void)player, (void)buffer, (void)frames, (void)channels;
    }
    // Where the player stands, in the file's own frames.
    virtual void updatedPosition(FilePlayer& player, std::int64_t framePosition,
                                 const std::shared_ptr<AudioFile>& file) {
        (void)player, (void)framePosition, (void)file;
    }
    // The file played to its end; the player has paused itself and stands at frame 0.
    virtual void reachedEndOfFile(FilePlayer& player) { (void)player; }
};

class FilePlayer final : public std::enable_shared_from_this<FilePlayer>, private AudioPlayerTap {
  public:
    static constexpr double kReportInterval = 1.0 / 15;
    // Frames of each played-buffer report.
    static constexpr int kReportFrames = 1024;

    // A stopped player with volume 1 and no file.
    static std::shared_ptr<FilePlayer> make(std::weak_ptr<FilePlayerDelegate> delegate = {});
    ~FilePlayer() override;
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // The player takes its own reader of the file, at frame 0, paused. On failure it has no
    // file at all (what it played before cannot be resumed) and answers false with the reason.
    bool setAudioFile(std::shared_ptr<AudioFile> file, std::string* error = nullptr);
    const std::shared_ptr<AudioFile>& audioFile() const { return file_; }

    // Without a file, play does nothing.
    void play();
    void pause();
    bool isPlaying() const;

    // Moves to a frame of the file (clamped to the file).
    void seekToFrame(std::int64_t frame);
    std::int64_t frameIndex() const;
    std::int64_t totalFrames() const { return file_ ? file_->totalFrames() : 0; }

    // The output volume, 0 … 1; kept across files.
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Seconds.
    double duration() const;
    double currentTime() const;

    void setDelegate(std::weak_ptr<FilePlayerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

  private:
    FilePlayer() = default;
    // AudioPlayerTap, on the mixing thread.
    void played(const float* stereo, int frames, std::int64_t endFrame) override;
    void report();
    void didReachEnd();
    void startReports();
    void stopReports();
    void releasePlayer();

    static constexpr int kRingFrames = 2048;  // a power of two above kReportFrames

    std::weak_ptr<FilePlayerDelegate> delegate_;
    std::shared_ptr<AudioFile> file_;
    std::shared_ptr<AudioPlayer> player_;
    float volume_ = 1.0f;
    std::unique_ptr<core::Timer> reportTimer_;

    // Written by the mixing thread, read by the report timer.
    std::unique_ptr<std::atomic<float>[]> ring_ { new std::atomic<float>[ kRingFrames * 2 ] };
    std::atomic<std::uint64_t> written_{0};
    // The report's copies, made once.
    std::vector<float> left_ = std::vector<float>(kReportFrames);
    std::vector<float> right_ = std::vector<float>(kReportFrames);
    std::uint64_t reported_ = 0;
};

}  // namespace sondrift::media

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media/MixerSource.h"

namespace sondrift::media {

class AudioDecoder;
class AudioPlayer;

// Sees what a player sounds, on the thread that mixes it (the SDL audio thread, or the main
// thread for the clock-paced speakers): it must take no lock, allocate nothing and touch no
// view. A file player uses it to keep the latest played frames and the position in
// preallocated state that its main-loop timer reads.
class AudioPlayerTap {
  public:
    virtual ~AudioPlayerTap() = default;
    // `stereo` holds `frames` interleaved stereo frames at the mixer's rate, before the
    // volume; `endFrame` is the file's position (at the mixer's rate) after them.
    virtual void played(const float* stereo, int frames, std::int64_t endFrame) = 0;
};

// What a player tells its delegate, on the main queue. Both operations are optional.
class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    // The sound reached its end (after its loops); false when decoding failed on the way.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {
        (void)player;
        (void)successfully;
    }
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) {
        (void)player;
        (void)error;
    }
};

// Plays one audio file (anything FFmpeg decodes) through the output mixer, like the phone's
// audio player: prepare, play, pause, stop, a current time that can be set (a seek), the
// duration, a volume, a number of loops and a report at the end.
//
// The file is decoded ahead into a small ring of blocks (about 1.5 s) at the mixer's format.
// For the SDL speaker a decoding thread of the player keeps the ring full and the audio thread
// only reads it; for the clock-paced speakers the mixer asks the player to decode on the main
// thread just before it mixes, so what they write never has gaps. Seeks are requests that both
// sides see through a generation number; blocks of an older generation are dropped unheard.
//
// Thread safety: a player may be made on any thread (some screens only read a file's duration
// in the background); everything else is for the main thread. Reports arrive on the main
// queue, never inline; a report posted before the player was destroyed is dropped.
class AudioPlayer final : public std::enable_shared_from_this<AudioPlayer>, private MixerSource {
  public:
    // A "file://" URL, a music-library item's URL or a plain path. Null with the reason in
    // *error when the file cannot be opened or holds no sound.
    static std::shared_ptr<AudioPlayer> initWithContentsOfURL(const std::string& url,
                                                              std::string* error = nullptr);
    static std::shared_ptr<AudioPlayer> initWithContentsOfPath(const std::filesystem::path& path,
                                                               std::string* error = nullptr);
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Joins the mixer and decodes the first blocks, so that play starts at once.
    bool prepareToPlay();
    // Starts or resumes from the current time.
    bool play();
    // Stops sounding; the current time stays where it is.
    void pause();
    // Stops sounding and rewinds: the next play starts from the beginning. No report is sent.
    void stop();
    bool isPlaying() const { return playing_.load(); }

    // Seconds from the start of the file. Setting it seeks (clamped to 0 … duration).
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return duration_; }

    // 0 (silent) … 1 (as recorded).
    float volume() const { return volume_.load(); }
    void setVolume(float volume);
    // How many times the sound repeats after its first play: 0 plays it once, a negative
    // number repeats it until stopped.
    int numberOfLoops() const { return loops_.load(); }
    void setNumberOfLoops(int loops) { loops_.store(loops); }

    // The file's own sample rate and channel count (the sound reaches the mixer at 44100 Hz).
    int sampleRate() const { return sourceRate_; }
    int numberOfChannels() const { return sourceChannels_; }
    const std::filesystem::path& path() const { return path_; }

    // Set before the first prepareToPlay (the mixer reads it without a lock); the tap must
    // outlive the player, which lets go of the mixer when it is destroyed.
    void setTap(AudioPlayerTap* tap);

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The one-listener form of the end report (after the delegate's), on the main queue.
    std::function<void(bool successfully)> onFinish;

  private:
    struct Block;
    AudioPlayer(std::filesystem::path path, std::unique_ptr<AudioDecoder> decoder);

    // MixerSource
    bool mixInto(float* stereo, int frames) override;
    void prefetch(int frames) override;
    void deliverEvents() override;

    // Producer side, under decodeMutex_: fills one block; false when nothing more can be done now.
    bool produceOne();
    // Decodes up to one block's frames as stereo; the decoder's answer.
    std::int64_t readInto(float* stereo);
    bool seekDecoder(std::int64_t frame);
    bool loopAllowed() const;
    // Consumer side: drops blocks of an older generation; counts what is ready.
    void dropStaleBlocks();
    std::int64_t readyFrames() const;

    void requestSeek(std::int64_t frame);
    void startWorker();
    void stopWorker();
    void workerLoop();

    std::filesystem::path path_;
    double duration_ = 0;
    int sourceRate_ = 0;
    int sourceChannels_ = 0;
    int decodeChannels_ = 2;  // 1 for mono files, spread to both sides by readInto
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    bool registered_ = false;

    // The producer's state, guarded by decodeMutex_.
    std::mutex decodeMutex_;
    std::unique_ptr<AudioDecoder> decoder_;
    std::uint64_t producedGen_ = 0;
    std::int64_t nextFrame_ = 0;
    bool producerDone_ = false;
    int loopsDone_ = 0;
    // Written by the producer, read by deliverEvents; its own lock, so the main thread never
    // waits for a decode in progress.
    std::mutex errorMutex_;
    std::string decodeError_;

    // The ring: the producer writes blocks at writeIndex_, the consumer reads at readIndex_.
    std::unique_ptr<Block[]> blocks_;
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    int readOffset_ = 0;  // consumer only: frames of the current block already heard

    // Seeks (main thread) and what the consumer has reached.
    std::atomic<std::uint64_t> requestedGen_{0};
    std::atomic<std::int64_t> requestedFrame_{0};
    std::atomic<std::uint64_t> consumedGen_{0};
    std::atomic<std::int64_t> consumedFrame_{0};

    std::atomic<AudioPlayerTap*> tap_{nullptr};
    std::atomic<bool> playing_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<int> loops_{0};
    // 0 nothing, 1 the end was reached, 2 the end came from a decoding failure.
    std::atomic<int> finishEvent_{0};

    // The decoding thread, for real-time speakers only.
    std::thread worker_;
    std::mutex workerMutex_;
    std::condition_variable workerWake_;
    bool workerQuit_ = false;
    bool workerPoked_ = false;
};

}  // namespace sondrift::media

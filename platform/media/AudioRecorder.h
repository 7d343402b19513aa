#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sondrift::core {
class Timer;
}

namespace sondrift::media {

class AudioRecorder;
class CaptureStream;
class WaveWriter;

// What a recorder tells its delegate, on the main queue. Both operations are optional.
class AudioRecorderDelegate {
  public:
    virtual ~AudioRecorderDelegate() = default;
    // The take ended (stop, or the duration was reached); false when the file is not whole.
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) {
        (void)recorder;
        (void)successfully;
    }
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder,
                                                  const std::string& error) {
        (void)recorder;
        (void)error;
    }
};

// What a recording is to hold. Only mono 16-bit linear PCM at 44100 Hz is made.
struct AudioRecorderSettings {
    int sampleRate = 44100;
    int numberOfChannels = 1;
    int bitDepth = 16;
};

// Records the microphone (Microphone::shared()) into a mono 16-bit linear-PCM WAVE file at
// 44100 Hz, like the phone's audio recorder: prepare, record (or record for a duration),
// pause and resume, stop, meters of the average and peak power in dB, and a report with a
// success flag at the end.
//
// A timer on the main loop moves what the microphone delivered into the file every 10 ms of
// the injected clock (and updateMeters, pause and stop do so at once). A take with a duration
// is counted in frames: it ends by itself after exactly llround(duration × 44100) frames.
// Frames that arrive while the take is paused are not recorded.
//
// Thread safety: main thread only. Reports are posted to the main queue, never called inline;
// a report posted before the recorder was destroyed is dropped.
class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
  public:
    static constexpr int kSampleRate = 44100;

    using Settings = AudioRecorderSettings;

    // A "file://" URL or a plain path. Null with the reason when the settings ask for a
    // format other than the one above. Opens nothing yet.
    static std::shared_ptr<AudioRecorder> initWithURL(const std::string& url,
                                                      const Settings& settings = {},
                                                      std::string* error = nullptr);
    static std::shared_ptr<AudioRecorder> initWithPath(const std::filesystem::path& path,
                                                       const Settings& settings = {},
                                                       std::string* error = nullptr);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the microphone and creates (replaces) the file. False when either fails, with a
    // readable reason in lastError() ("No microphone is available (...)").
    bool prepareToRecord();
    // Starts a take (preparing first when needed), or resumes a paused one.
    bool record();
    // Starts a take that ends by itself after the duration, counted in frames.
    bool recordForDuration(double seconds);
    void pause();
    bool resume() { return record(); }
    // Ends the take: the file is completed and the report is posted. Nothing when no take runs.
    void stop();
    // Removes the file of a take that is not running.
    bool deleteRecording();

    bool isRecording() const { return state_ == State::Recording; }
    bool isPaused() const { return state_ == State::Paused; }
    // Seconds of sound in the file.
    double currentTime() const { return static_cast<double>(framesWritten_) / kSampleRate; }
    std::int64_t framesWritten() const { return framesWritten_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& lastError() const { return lastError_; }

    void setMeteringEnabled(bool enabled) { metering_ = enabled; }
    bool isMeteringEnabled() const { return metering_; }
    // Takes the meters over the frames recorded since the last update.
    void updateMeters();
    // dBFS from -160 (nothing) to 0 (full scale); a full-scale sine reads about -3 on average.
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The one-listener form of the end report (after the delegate's), on the main queue.
    std::function<void(bool successfully)> onFinish;

  private:
    enum class State { Idle, Prepared, Recording, Paused, Finished };

    explicit AudioRecorder(std::filesystem::path path);
    bool start(std::int64_t frameLimit);
    // Moves what the microphone delivered into the file (or drops it while paused).
    void drain();
    void finish(bool successfully);
    void postEncodeError(const std::string& error);

    std::filesystem::path path_;
    State state_ = State::Idle;
    std::unique_ptr<CaptureStream> stream_;
    std::unique_ptr<WaveWriter> writer_;
    std::unique_ptr<core::Timer> timer_;
    std::vector<std::int16_t> buffer_;
    std::int64_t framesWritten_ = 0;
    std::int64_t frameLimit_ = -1;  // -1: until stopped
    std::string lastError_;
    bool draining_ = false;

    bool metering_ = false;
    double meterSumSquares_ = 0;
    std::int64_t meterFrames_ = 0;
    double meterPeak_ = 0;
    float averagePower_ = -160.0f;
    float peakPower_ = -160.0f;

    std::weak_ptr<AudioRecorderDelegate> delegate_;
};

}  // namespace sondrift::media

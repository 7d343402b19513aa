#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/FXRecordArcViewDelegate.h"
#include "platform/core/BackgroundJob.h"
#include "platform/media/AudioRecorder.h"
#include "platform/ui/CustomView.h"
#include "platform/ui/Label.h"

namespace sondrift::core {
class Timer;
}  // namespace sondrift::core

namespace sondrift::kit {

// The one view through which the application records the microphone: it records mono 16-bit
// linear PCM at 44100 Hz into a file its user names (until told to stop, or for a fixed
// duration), shows the input level as a small wave of three lobes and the elapsed time, and
// reports the take to its delegate when it ends.
//
// The wave is driven by the last six meter readings (0.1 s apart): a reading is the average
// input power in dB truncated to an integer, or 45 for anything below -45 dB (silence). The
// view draws itself with cairo; its baseline lies 100 points below its top, so users make it
// 200 points tall.
//
// Main thread only. The recorder's reports arrive on the main queue; the meter timer runs on
// the main loop and ends with the view.
class FXRecordArcView : public ui::CustomView {
  public:
    static constexpr int kSilentMeter = 45;
    static constexpr double kMeterInterval = 0.1;
    static constexpr double kBaseline = 100;
    // Segment widths as fractions of the view's width, in drawing order.
    static constexpr std::array<double, 6> kSegmentWidths{0.05, 0.2, 0.35, 0.25, 0.1, 0.05};

    explicit FXRecordArcView(const ui::Rect& frame = ui::Rect());
    ~FXRecordArcView() override;

    // Starts a take of unlimited length into the path (a take already recording is left
    // alone; a paused one is dropped without a report and replaced).
    void startForFilePath(const std::string& path);
    // The same, after setting the audio session's input gain, for at most the duration.
    void startForFilePath(const std::string& path, float withGain, float forDuration);
    void pause();
    void resume();
    // Ends the take; the report follows on the main queue.
    void commitRecording();

    ui::Label* timeLabel() const { return timeLabel_; }
    void setDelegate(std::weak_ptr<FXRecordArcViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // What the view shows and holds, for its users and tests.
    const std::array<std::int32_t, 6>& soundMeters() const { return soundMeters_; }
    const std::string& recordPath() const { return recordPath_; }
    double recordTime() const { return recordTime_; }
    bool isRecording() const { return recorder_ && recorder_->isRecording(); }
    bool isPaused() const { return recorder_ && recorder_->isPaused(); }
    const std::shared_ptr<media::AudioRecorder>& recorder() const { return recorder_; }
    bool isMeterTimerRunning() const { return timer_ != nullptr; }

    // One meter tick: the meters, the elapsed time and a redraw (the timer's work).
    void updateMeters();

    // The reading a power in dB gives: 45 below -45 dB, else the power truncated toward zero.
    static std::int32_t meterReading(float averagePower);
    // The heights of the six segments for readings (oldest first) and the wave's sign.
    static std::array<int, 6> segmentHeights(const std::array<std::int32_t, 6>& meters, int sign);
    // The process-wide sign that flips the wave at every redraw of any take view.
    static int drawingSign();

    void draw(cairo_t* cr, const ui::Rect& bounds) override;
    void layoutSubviews() override;

  private:
    class RecorderListener;
    friend class RecorderListener;

    void start(const std::string& path, bool withGainAndDuration, float gain, float duration);
    void dropRecorder();
    void recorderDidFinish(media::AudioRecorder& recorder, bool successfully);
    void reportFailure(const std::string& reason);

    std::array<std::int32_t, 6> soundMeters_;
    ui::Label* timeLabel_ = nullptr;
    std::weak_ptr<FXRecordArcViewDelegate> delegate_;
    media::AudioRecorderSettings recordSettings_;
    std::shared_ptr<media::AudioRecorder> recorder_;
    std::shared_ptr<RecorderListener> listener_;
    std::string recordPath_;
    std::unique_ptr<core::Timer> timer_;
    double recordTime_ = 0;
    // Reports posted to the main loop, which end with the view.
    core::JobOwner jobs_;
};

}  // namespace sondrift::kit

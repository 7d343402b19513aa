/*
 * Records the microphone into a named file and draws its input level as a wave. start prepares the
 * audio session, replaces the file, creates an AudioRecorder with the shared listener and starts
 * it along with a repeating 0.1 s timer. Each tick, updateMeters shifts the six-reading history
 * and asks for a redraw, and draw turns that history through segmentHeights into three curves,
 * each stroked in three passes. The recorder's end reaches recorderDidFinish through
 * RecorderListener, and failures before a take begins are posted through jobs_; both are passed to
 * a weakly held delegate. recorder_, timer_, recordPath_ and soundMeters_ are shared by these
 * paths.
 */
#include "kit/FXRecordArcView.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Timer.h"
#include "platform/media/AudioSession.h"

namespace sondrift::kit {
namespace {

// Flipped at the end of every redraw of any take view, so the wave swings up and down.
int gDrawingSign = 1;

constexpr double kLabelHeight = 40;

// One stroke of the wave: its line width and the share of each segment's distance from the
// baseline it reaches.
struct Pass {
    double lineWidth;
    double share;
};
// A 2-wide curve at full height, then 1-wide curves at two thirds and one third of it, nested
// inside.
constexpr Pass kPasses[] = {{2, 1.0}, {1, 0.66}, {1, 0.33}};

}  // namespace

// Receives the recorder's reports for the view. The view outlives none of its recorders'
// reports: when it goes away it unhooks the listener first.
class FXRecordArcView::RecorderListener : public media::AudioRecorderDelegate {
  public:
    explicit RecorderListener(FXRecordArcView* owner) : owner(owner) {}
    void audioRecorderDidFinishRecording(media::AudioRecorder& recorder,
                                         bool successfully) override {
        // owner is cleared by the view's destructor, so a report from a recorder that outlives the
        // view is dropped.
        if (owner) owner->recorderDidFinish(recorder, successfully);
    }
    void audioRecorderEncodeErrorDidOccur(media::AudioRecorder&,
                                          const std::string& error) override {
        // Encoding errors are only logged; the view and its delegate are not told here.
        core::logLine("error : %s", error.c_str());
    }
    FXRecordArcView* owner;
};

FXRecordArcView::FXRecordArcView(const ui::Rect& frame)
    : ui::CustomView(frame), listener_(std::make_shared<RecorderListener>(this)) {
    // A reading of 45 gives zero amplitude, so the wave starts flat on the baseline.
    soundMeters_.fill(kSilentMeter);
    setBackgroundColor(ui::Color::clear());
    auto label = std::make_unique<ui::Label>();
    label->setFont(ui::Font::named("HelveticaNeue-Thin", 32));
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    timeLabel_ = addSubview(std::move(label));
    layoutSubviews();
}

// Posted jobs and the timer both capture this, so they end first; the recorder is shared and may
// outlive the view, hence the unhooked listener and delegate.
FXRecordArcView::~FXRecordArcView() {
    jobs_.cancelAll();
    timer_.reset();
    listener_->owner = nullptr;
    if (recorder_) recorder_->setDelegate({});
    delegate_.reset();
}

void FXRecordArcView::layoutSubviews() {
    // The label is held to the bottom, left and right edges and spans the view's width.
    const double width = frame().width();
    const double height = frame().height();
    // A 320 by 200 view puts the label at y 160, 320 wide and 40 tall.
    timeLabel_->setFrame(ui::Rect(0, height - kLabelHeight, width, kLabelHeight));
}

void FXRecordArcView::startForFilePath(const std::string& path) {
    start(path, false, 0, 0);
}

void FXRecordArcView::startForFilePath(const std::string& path, float withGain, float forDuration) {
    start(path, true, withGain, forDuration);
}

void FXRecordArcView::start(const std::string& path, bool withGainAndDuration, float gain,
                            float duration) {
    core::assertMainThread("FXRecordArcView::start");
    core::logLine("file path:%s", path.c_str());
    // A running take is left alone, its path and time included.
    if (recorder_ && recorder_->isRecording()) return;
    // A paused take is given up: its timer stops and its recorder goes without a report.
    dropRecorder();
    recordTime_ = 0;

    auto& session = media::AudioSession::sharedInstance();
    if (withGainAndDuration) session.setInputGain(gain);
    std::string error;
    // recordPath_ is set before reporting so the delegate receives the path that failed.
    if (!session.setCategory(media::AudioSession::Category::PlayAndRecord, &error)) {
        core::logLine("audioSession: %s %ld %s", "AudioSession", -1L, error.c_str());
        recordPath_ = path;
        reportFailure("The audio session refused to record (" + error + ")");
        return;
    }
    session.setActive(true);

    recordPath_ = path;
    std::error_code ec;
    // Errors are held in ec, so a file that cannot be checked or removed does not throw; the
    // recorder then meets it.
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);

    auto recorder = media::AudioRecorder::initWithPath(path, recordSettings_, &error);
    if (!recorder) {
        reportFailure("The recording cannot be made (" + error + ")");
        return;
    }
    // The listener is set before recording starts so no end report is missed.
    recorder->setDelegate(listener_);
    recorder->prepareToRecord();
    recorder->setMeteringEnabled(true);
    const bool started = withGainAndDuration
                             ? recorder->recordForDuration(static_cast<double>(duration))
                             : recorder->record();
    if (!started) {
        std::string reason = recorder->lastError();
        // The recorder is released unhooked, so no end report follows this failure report;
        // recorder_ stays null, as dropRecorder left it.
        recorder->setDelegate({});
        reportFailure(reason.empty() ? "The recording cannot start" : reason);
        return;
    }
    recorder_ = std::move(recorder);
    // The timer only ticks while it is held; recorderDidFinish, dropRecorder and the destructor
    // release it.
    timer_ = core::Timer::scheduled(kMeterInterval, core::Timer::Repeat::Repeating,
                                    [this](core::Timer&) { updateMeters(); });
}

void FXRecordArcView::dropRecorder() {
    timer_.reset();
    if (recorder_) {
        recorder_->setDelegate({});
        recorder_.reset();
    }
}

void FXRecordArcView::pause() {
    if (recorder_) recorder_->pause();
}

void FXRecordArcView::resume() {
    if (recorder_ && recorder_->isPaused()) recorder_->resume();
}

void FXRecordArcView::commitRecording() {
    // The timer runs until the end report reaches recorderDidFinish.
    if (recorder_) recorder_->stop();
}

void FXRecordArcView::updateMeters() {
    if (!recorder_) return;
    recorder_->updateMeters();
    // Time counts ticks, not real time: after 25 ticks the label reads "2.5".
    recordTime_ += kMeterInterval;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", recordTime_);
    timeLabel_->setText(text);
    const std::int32_t reading = meterReading(recorder_->averagePowerForChannel(0));
    // Oldest reading at index 0, newest at the back.
    for (std::size_t i = 0; i + 1 < soundMeters_.size(); ++i) soundMeters_[i] = soundMeters_[i + 1];
    soundMeters_.back() = reading;
    setNeedsDisplay();
}

void FXRecordArcView::recorderDidFinish(media::AudioRecorder& recorder, bool successfully) {
    // Reports from a recorder that has been replaced or dropped are ignored.
    if (&recorder != recorder_.get()) return;
    timer_.reset();
    // Redrawn before the delegate hears of it: the delegate may let the view go.
    setNeedsDisplay();
    if (successfully) {
        // The length is what reached the file, not the count of meter ticks, which runs on
        // while a take is paused and starts before the microphone delivers.
        const float length = static_cast<float>(static_cast<double>(recorder.framesWritten()) /
                                                media::AudioRecorder::kSampleRate);
        if (auto delegate = delegate_.lock()) delegate->recordArcView(*this, recordPath_, length);
    } else {
        std::string reason = recorder.lastError();
        if (reason.empty()) reason = "The recording was not completed";
        if (auto delegate = delegate_.lock())
            delegate->recordArcViewDidFail(*this, recordPath_, reason);
    }
}

void FXRecordArcView::reportFailure(const std::string& reason) {
    core::logLine("The take into %s failed: %s", recordPath_.c_str(), reason.c_str());
    // Told on the main loop, never inline: the delegate may be in the middle of its start.
    jobs_.post([this, reason] {
        if (auto delegate = delegate_.lock())
            delegate->recordArcViewDidFail(*this, recordPath_, reason);
    });
}

std::int32_t FXRecordArcView::meterReading(float averagePower) {
    // The negated test sends NaN to silence too; -12.7 gives -12, and power above 0 dB passes
    // through.
    if (!(averagePower >= -45.0f)) return kSilentMeter;
    return static_cast<std::int32_t>(averagePower);
}

std::array<int, 6> FXRecordArcView::segmentHeights(const std::array<std::int32_t, 6>& meters,
                                                   int sign) {
    std::array<int, 6> heights{};
    for (int j = 0; j < 6; ++j) {
        const std::int32_t m = meters[static_cast<std::size_t>(5 - j)];
        // Integer arithmetic: a reading of -12 gives 33 * 400 / 45 = 293, and 45 or -45 give 0.
        // The newest reading (meters[5]) drives the leftmost segment.
        const int amplitude = ((kSilentMeter - std::abs(m)) * 400) / kSilentMeter;
        const double s = (j % 2 == 0) ? -1.0 : 1.0;
        // Even segments swing one way and odd ones the other; for reading -12, segment 0 with sign
        // 1 gives -293 * 0.05 + 100 = 85.35, stored as 85.
        heights[static_cast<std::size_t>(j)] = static_cast<int>(
            s * amplitude * kSegmentWidths[static_cast<std::size_t>(j)] * sign + kBaseline);
    }
    return heights;
}

int FXRecordArcView::drawingSign() {
    return gDrawingSign;
}

void FXRecordArcView::draw(cairo_t* cr, const ui::Rect& bounds) {
    const double width = bounds.width();
    const auto heights = segmentHeights(soundMeters_, gDrawingSign);
    cairo_set_source_rgba(cr, 55 / 255.0, 180 / 255.0, 252 / 255.0, 1.0);
    for (const Pass& pass : kPasses) {
        cairo_new_path(cr);
        double x = 0;
        // The widths sum to 1, so the three curves cover 0.25, 0.6 and 0.15 of the width, together
        // the whole width.
        for (std::size_t i = 0; i < 6; i += 2) {
            const double wi = width * kSegmentWidths[i];
            const double wn = width * kSegmentWidths[i + 1];
            cairo_move_to(cr, x, kBaseline);
            // Each curve runs from the baseline to the baseline across two segments, with its
            // control points over their middles at their heights scaled by the pass.
            cairo_curve_to(cr, x + wi / 2, kBaseline + (heights[i] - kBaseline) * pass.share,
                           x + wi + wn / 2, kBaseline + (heights[i + 1] - kBaseline) * pass.share,
                           x + wi + wn, kBaseline);
            x += wi + wn;
        }
        cairo_set_line_width(cr, pass.lineWidth);
        cairo_stroke(cr);
    }
    gDrawingSign = -gDrawingSign;
}

}  // namespace sondrift::kit

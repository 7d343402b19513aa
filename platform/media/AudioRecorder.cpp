/*
 * Implements the recorder as a state machine (Idle, Prepared, Recording, Paused, Finished):
 * prepareToRecord opens a capture stream and a WaveWriter, and start schedules a repeating timer
 * that calls drain. drain copies the stream into the file in chunks of at most kChunkFrames, keeps
 * the meter sums and ends a timed take once framesWritten_ reaches frameLimit_. finish releases
 * the timer, writer and stream, then posts the end report through a weak pointer, so a recorder
 * destroyed first reports nothing. The meter sums become dB values only when updateMeters is
 * called.
 */
#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Timer.h"
#include "platform/media/MediaURL.h"
#include "platform/media/Microphone.h"
#include "platform/media/WaveWriter.h"

namespace sondrift::media {
namespace {

// Seconds between timer-driven drains, so 10 ms.
constexpr double kDrainInterval = 0.01;
// Matches buffer_'s size, so one read never overruns it.
constexpr std::int64_t kChunkFrames = 4096;
constexpr float kSilenceDb = -160.0f;

// Power is a mean square with full scale at 1: 0.5 gives 10·log10(0.5) ≈ -3.01 dB. Zero, negative
// and NaN fail the test and give -160.
float toDb(double power) {
    if (!(power > 0)) return kSilenceDb;
    return static_cast<float>(std::clamp(10.0 * std::log10(power), -160.0, 0.0));
}

}  // namespace

// A URL with no file path fails here with the reason; otherwise the path check runs.
std::shared_ptr<AudioRecorder> AudioRecorder::initWithURL(const std::string& url,
                                                          const Settings& settings,
                                                          std::string* error) {
    auto path = MediaURL::pathFromURL(url);
    if (!path) {
        if (error) *error = "no file for the address " + url;
        return nullptr;
    }
    return initWithPath(*path, settings, error);
}

std::shared_ptr<AudioRecorder> AudioRecorder::initWithPath(const std::filesystem::path& path,
                                                           const Settings& settings,
                                                           std::string* error) {
    // The format is checked before the path, so a wrong format is reported even for an empty path.
    if (settings.sampleRate != kSampleRate || settings.numberOfChannels != 1 ||
        settings.bitDepth != 16) {
        if (error) *error = "only mono 16-bit linear PCM at 44100 Hz is recorded";
        return nullptr;
    }
    if (path.empty()) {
        if (error) *error = "no file to record into";
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it; a shared_ptr is still needed for
    // weak_from_this in finish.
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(path));
}

AudioRecorder::AudioRecorder(std::filesystem::path path)
    : path_(std::move(path)), buffer_(static_cast<std::size_t>(kChunkFrames)) {}

// The timer goes first so no drain runs during destruction. The writer is finished so the file is
// closed, but no report is posted.
AudioRecorder::~AudioRecorder() {
    timer_.reset();
    if (writer_) writer_->finish();
}

bool AudioRecorder::prepareToRecord() {
    core::assertMainThread("AudioRecorder::prepareToRecord");
    // An open take is not reopened, and its file is not recreated.
    if (state_ == State::Prepared || state_ == State::Recording || state_ == State::Paused)
        return true;
    lastError_.clear();
    std::string error;
    auto stream = Microphone::shared().open(&error);
    if (!stream) {
        lastError_ = error;
        return false;
    }
    // The reason a user reads names no working file: the path goes to the log only.
    auto writer = std::make_unique<WaveWriter>();
    if (!writer->open(path_, kSampleRate, 1, &error, {})) {
        core::logLine("The take cannot be written: %s", error.c_str());
        lastError_ = "The recording cannot be written (" + writer->error().message() + ")";
        return false;
    }
    // Stream and writer are kept only once both opened; on a writer failure the local stream is
    // released.
    stream_ = std::move(stream);
    writer_ = std::move(writer);
    // Counters restart at each prepare, so currentTime counts the new take from zero.
    framesWritten_ = 0;
    meterSumSquares_ = 0;
    meterFrames_ = 0;
    meterPeak_ = 0;
    averagePower_ = peakPower_ = kSilenceDb;
    state_ = State::Prepared;
    return true;
}

bool AudioRecorder::record() {
    // A limit of -1 means the take runs until stopped.
    return start(-1);
}

bool AudioRecorder::recordForDuration(double seconds) {
    if (!(seconds > 0)) {
        lastError_ = "a take needs a duration above zero";
        return false;
    }
    // For example, 0.5 s gives 22050 frames, while 1e-6 s rounds to 0 and is refused below.
    const std::int64_t frames = std::llround(seconds * kSampleRate);
    if (frames <= 0) {
        lastError_ = "a take needs a duration above zero";
        return false;
    }
    // A running or paused take keeps its limit; this returns false without setting lastError_.
    if (state_ == State::Recording || state_ == State::Paused) return false;
    return start(frames);
}

bool AudioRecorder::start(std::int64_t frameLimit) {
    core::assertMainThread("AudioRecorder::record");
    switch (state_) {
        case State::Recording:
            return true;
        case State::Paused:
            // The state is still Paused during this drain, so everything buffered is read and
            // discarded. The frame limit is unchanged on resume.
            drain();  // what arrived during the pause is dropped
            state_ = State::Recording;
            return true;
        case State::Idle:
        case State::Finished:
            if (!prepareToRecord()) return false;
            break;
        case State::Prepared:
            break;
    }
    frameLimit_ = frameLimit;
    state_ = State::Recording;
    stream_->start();
    // The callback captures this; timer_ is released in finish and in the destructor.
    timer_ = core::Timer::scheduled(kDrainInterval, core::Timer::Repeat::Repeating,
                                    [this](core::Timer&) { drain(); });
    return true;
}

void AudioRecorder::pause() {
    core::assertMainThread("AudioRecorder::pause");
    if (state_ != State::Recording) return;
    // Frames that arrived before the pause are kept.
    drain();
    if (state_ != State::Recording) return;  // the duration ended the take meanwhile
    state_ = State::Paused;
    writer_->updateHeader();
}

void AudioRecorder::stop() {
    core::assertMainThread("AudioRecorder::stop");
    if (state_ == State::Recording || state_ == State::Paused) {
        // The drain may already have finished the take (limit reached or write failure), so finish
        // runs only if it did not.
        drain();
        if (state_ == State::Recording || state_ == State::Paused) finish(true);
        return;
    }
    if (state_ == State::Prepared) {
        // Prepared but never started: the file stays empty and no take is reported.
        writer_->finish();
        writer_.reset();
        stream_.reset();
        state_ = State::Idle;
    }
}

// Refused while a take runs. The result is true only when the file existed and was removed, since
// remove answers false for a missing file.
bool AudioRecorder::deleteRecording() {
    if (state_ == State::Recording || state_ == State::Paused) return false;
    if (writer_) {
        writer_->finish();
        writer_.reset();
    }
    stream_.reset();
    state_ = State::Idle;
    std::error_code ec;
    return std::filesystem::remove(path_, ec) && !ec;
}

void AudioRecorder::drain() {
    // draining_ stops reentry; only a recording or paused take has anything to move.
    if (draining_ || !stream_ || (state_ != State::Recording && state_ != State::Paused)) return;
    draining_ = true;
    for (;;) {
        const std::int64_t available = stream_->available();
        if (available <= 0) break;
        const std::int64_t got = stream_->read(buffer_.data(), std::min(available, kChunkFrames));
        if (got <= 0) break;
        // Reading on while paused empties the stream, so resumed audio starts fresh.
        if (state_ != State::Recording) continue;  // paused: dropped
        std::int64_t take = got;
        // Example: limit 22050, written 20000, got 4096 gives a take of 2050. The rest of that
        // chunk is dropped.
        if (frameLimit_ >= 0) take = std::min(take, frameLimit_ - framesWritten_);
        errno = 0;  // a failed write leaves the system's reason (ENOSPC on a full disk)
        if (!writer_->write(buffer_.data(), take)) {
            draining_ = false;
            const std::string reason = writer_->error().message();
            core::logLine("The take cannot be written to %s: %s", path_.c_str(), reason.c_str());
            postEncodeError("The recording cannot be written (" + reason + ")");
            // The encode error is posted before finish posts its report, so the two are queued in
            // that order.
            finish(false);
            return;
        }
        if (metering_) {
            for (std::int64_t i = 0; i < take; ++i) {
                // Normalises to [-1, 1): -32768 becomes -1.0, and 16384 becomes 0.5.
                const double sample = buffer_[static_cast<std::size_t>(i)] / 32768.0;
                meterSumSquares_ += sample * sample;
                meterPeak_ = std::max(meterPeak_, std::fabs(sample));
            }
            meterFrames_ += take;
        }
        framesWritten_ += take;
        // The take ends at once, so frames still in the stream are not read.
        if (frameLimit_ >= 0 && framesWritten_ >= frameLimit_) {
            draining_ = false;
            finish(true);
            return;
        }
    }
    draining_ = false;
}

void AudioRecorder::finish(bool successfully) {
    // Called from the timer's own callback too: the timer allows being destroyed there.
    timer_.reset();
    // With no writer, the file counts as not written.
    const bool written = writer_ ? writer_->finish() : false;
    writer_.reset();
    stream_.reset();
    state_ = State::Finished;
    const bool result = successfully && written;
    // The posted task holds only a weak pointer, so it does not keep the recorder alive.
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    core::MainQueue::async([weak, result] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock())
            delegate->audioRecorderDidFinishRecording(*self, result);
        if (self->onFinish) {
            // A copy lets the listener reassign onFinish during the call.
            auto listener = self->onFinish;
            listener(result);
        }
    });
}

void AudioRecorder::postEncodeError(const std::string& error) {
    // lastError_ is set at once; the delegate hears of it only later, on the main queue.
    lastError_ = error;
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    core::MainQueue::async([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock())
            delegate->audioRecorderEncodeErrorDidOccur(*self, error);
    });
}

void AudioRecorder::updateMeters() {
    core::assertMainThread("AudioRecorder::updateMeters");
    // Draining first lets the meters include the latest frames.
    drain();
    if (meterFrames_ > 0) {
        // Example: four frames of 0.5 give 1.0 / 4 = 0.25, which is about -6.02 dB. The peak of
        // 0.5 squared reads the same.
        averagePower_ = toDb(meterSumSquares_ / static_cast<double>(meterFrames_));
        peakPower_ = toDb(meterPeak_ * meterPeak_);
    } else if (state_ != State::Recording) {
        averagePower_ = peakPower_ = kSilenceDb;
    }
    meterSumSquares_ = 0;
    meterFrames_ = 0;
    meterPeak_ = 0;
}

float AudioRecorder::averagePowerForChannel(int channel) const {
    // Mono: every channel other than 0 reads as silence.
    return channel == 0 ? averagePower_ : kSilenceDb;
}

float AudioRecorder::peakPowerForChannel(int channel) const {
    return channel == 0 ? peakPower_ : kSilenceDb;
}

}  // namespace sondrift::media

#include "platform/media/OutputMixer.h"

#include <SDL.h>
#include <semaphore.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/core/EventLoop.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/Timer.h"
#include "platform/media/WaveWriter.h"
#include "platform/media/SdlAudio.h"

namespace sondrift::media {
namespace {

// How often the clock-paced speakers pull sound: every 10 ms of the injected clock.
constexpr double kPumpInterval = 0.01;
// The largest block rendered at once by a clock-paced speaker.
constexpr int kPumpChunkFrames = 4096;

std::int16_t toInt16(float sample) {
    float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

}  // namespace

class OutputMixer::Backend {
  public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual bool realtime() const = 0;
    virtual void synchronize() {}
    // True when the speaker can no longer run: a clock-paced one whose clock was replaced.
    virtual bool stale() const { return false; }
};

namespace {

// The sound device through SDL. SDL calls back on its own audio thread; that thread mixes,
// and when a source has something to report it wakes the notifier thread with a semaphore
// (which takes no lock), and the notifier hands the delivery to the main queue.
class SdlBackend final : public OutputMixer::Backend {
  public:
    static std::unique_ptr<SdlBackend> open(OutputMixer& mixer, std::string* error) {
        if (!SdlAudio::acquire(error)) return nullptr;
        std::unique_ptr<SdlBackend> backend(new SdlBackend(mixer));
        SDL_AudioSpec want{};
        want.freq = OutputMixer::kSampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = OutputMixer::kChannels;
        want.samples = 1024;
        want.callback = &SdlBackend::callback;
        want.userdata = backend.get();
        SDL_AudioSpec have{};
        backend->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (backend->device_ == 0) {
            if (error) *error = SDL_GetError();
            return nullptr;  // the destructor releases SDL
        }
        backend->notifier_ = std::thread([raw = backend.get()] { raw->notify(); });
        SDL_PauseAudioDevice(backend->device_, 0);
        return backend;
    }

    ~SdlBackend() override {
        // Closing waits for a running callback, so nothing touches the mixer afterwards.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (notifier_.joinable()) {
            quit_.store(true);
            sem_post(&wake_);
            notifier_.join();
        }
        sem_destroy(&wake_);
        SdlAudio::release();
    }

    std::string name() const override { return "sdl"; }
    bool realtime() const override { return true; }

  private:
    explicit SdlBackend(OutputMixer& mixer) : mixer_(mixer) { sem_init(&wake_, 0, 0); }

    static void callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlBackend*>(userdata);
        const int frames = bytes / static_cast<int>(sizeof(float) * OutputMixer::kChannels);
        if (self->mixer_.render(reinterpret_cast<float*>(stream), frames)) sem_post(&self->wake_);
    }

    void notify() {
        for (;;) {
            while (sem_wait(&wake_) != 0) {
            }
            if (quit_.load()) return;
            core::MainQueue::async([] { OutputMixer::shared().deliverEvents(); });
        }
    }

    OutputMixer& mixer_;
    SDL_AudioDeviceID device_ = 0;
    sem_t wake_;
    std::atomic<bool> quit_{false};
    std::thread notifier_;
};

// The speakers paced by the injected clock: a timer on the main loop pulls what the clock
// says has been heard since the start, mixes it on the main thread and discards it or
// writes it to a WAVE file.
class PumpBackend final : public OutputMixer::Backend {
  public:
    PumpBackend(OutputMixer& mixer, std::unique_ptr<WaveWriter> wav)
        : mixer_(mixer),
          wav_(std::move(wav)),
          clock_(core::EventLoop::main().clock()),
          start_(clock_->now()),
          mix_(static_cast<std::size_t>(kPumpChunkFrames * OutputMixer::kChannels)),
          pcm_(mix_.size()) {
        timer_ = core::Timer::scheduled(kPumpInterval, core::Timer::Repeat::Repeating,
                                        [this](core::Timer&) { synchronize(); });
    }

    ~PumpBackend() override {
        timer_.reset();
        if (wav_) wav_->finish();
    }

    std::string name() const override { return wav_ ? "wav" : "null"; }
    bool realtime() const override { return false; }
    // A new clock (each test installs its own, and drops the loop's timers with the old one)
    // means this pump neither fires nor counts from the right start any more.
    bool stale() const override { return core::EventLoop::main().clock() != clock_; }

    void synchronize() override {
        if (pumping_) return;
        pumping_ = true;
        const double elapsed = core::MainQueue::now() - start_;
        // A hair of tolerance, so that a frame due exactly now is not left for the next turn.
        const auto due =
            static_cast<std::int64_t>(std::floor(elapsed * OutputMixer::kSampleRate + 1e-6));
        bool events = false;
        while (rendered_ < due) {
            const int frames =
                static_cast<int>(std::min<std::int64_t>(kPumpChunkFrames, due - rendered_));
            events = pull(frames) || events;
            rendered_ += frames;
        }
        pumping_ = false;
        if (events) mixer_.deliverEvents();
    }

  private:
    bool pull(int frames) {
        bool events = mixer_.prefetchAndRender(mix_.data(), frames);
        if (wav_ && !wav_->failed()) {
            const int samples = frames * OutputMixer::kChannels;
            for (int i = 0; i < samples; ++i)
                pcm_[static_cast<std::size_t>(i)] = toInt16(mix_[static_cast<std::size_t>(i)]);
            if (!wav_->write(pcm_.data(), frames) || !wav_->updateHeader())
                core::logLine("The speaker's WAVE file %s cannot be written any more",
                              wav_->path().c_str());
        }
        return events;
    }

    OutputMixer& mixer_;
    std::unique_ptr<WaveWriter> wav_;
    std::shared_ptr<core::Clock> clock_;
    double start_;
    std::int64_t rendered_ = 0;
    std::vector<float> mix_;
    std::vector<std::int16_t> pcm_;
    std::unique_ptr<core::Timer> timer_;
    bool pumping_ = false;
};

}  // namespace

OutputMixer& OutputMixer::shared() {
    // Never destroyed: SDL's thread may still call into it while the process exits.
    static OutputMixer* mixer = new OutputMixer();
    return *mixer;
}

OutputMixer::OutputMixer() {
    sources_.reserve(64);
}

bool OutputMixer::configure(const std::string& speaker, std::string* error) {
    core::assertMainThread("OutputMixer::configure");
    backend_.reset();
    framesRendered_.store(0);
    speaker_ = speaker;
    std::string reason;
    if (speaker == "sdl" || speaker.empty()) {
        backend_ = SdlBackend::open(*this, &reason);
        if (!backend_) {
            core::logLine("No sound device opens (%s); the sound is discarded", reason.c_str());
            backend_ = std::make_unique<PumpBackend>(*this, nullptr);
        }
        return true;
    }
    if (speaker == "null") {
        backend_ = std::make_unique<PumpBackend>(*this, nullptr);
        return true;
    }
    if (speaker.rfind("wav:", 0) == 0 && speaker.size() > 4) {
        auto wav = WaveWriter::create(speaker.substr(4), kSampleRate, kChannels, &reason);
        backend_ = std::make_unique<PumpBackend>(*this, std::move(wav));
        if (backend_->name() == "wav") return true;
        if (error) *error = reason;
        core::logLine("The speaker file cannot be made (%s); the sound is discarded",
                      reason.c_str());
        return false;
    }
    backend_ = std::make_unique<PumpBackend>(*this, nullptr);
    if (error) *error = "unknown speaker \"" + speaker + "\" (use sdl, null or wav:PATH)";
    return false;
}

void OutputMixer::shutdown() {
    core::assertMainThread("OutputMixer::shutdown");
    backend_.reset();
    speaker_.clear();
}

std::string OutputMixer::backendName() const {
    return backend_ ? backend_->name() : "";
}

bool OutputMixer::isRealtime() const {
    return backend_ && backend_->realtime();
}

void OutputMixer::ensureStarted() {
    std::string error;
    if (backend_) {
        if (backend_->stale() && !configure(speaker_, &error))
            core::logLine("Speaker: %s", error.c_str());
        return;
    }
    const char* speaker = std::getenv("SONDRIFT_SPEAKER");
    if (!configure(speaker && *speaker ? speaker : "sdl", &error))
        core::logLine("Speaker: %s", error.c_str());
}

void OutputMixer::addSource(MixerSource* source) {
    core::assertMainThread("OutputMixer::addSource");
    ensureStarted();
    // Whatever the clock-paced speaker owes up to now belongs to the time before the source.
    synchronize();
    std::lock_guard lock(sourcesMutex_);
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void OutputMixer::removeSource(MixerSource* source) {
    std::lock_guard lock(sourcesMutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void OutputMixer::synchronize() {
    if (!backend_ || !core::MainQueue::isMainThread()) return;
    if (backend_->stale()) ensureStarted();
    backend_->synchronize();
}

bool OutputMixer::render(float* stereo, int frames) {
    std::lock_guard lock(sourcesMutex_);
    return renderLocked(stereo, frames);
}

bool OutputMixer::renderLocked(float* stereo, int frames) {
    std::fill(stereo, stereo + static_cast<std::ptrdiff_t>(frames) * kChannels, 0.0f);
    bool events = false;
    for (MixerSource* source : sources_) events = source->mixInto(stereo, frames) || events;
    for (int i = 0; i < frames * kChannels; ++i) stereo[i] = std::clamp(stereo[i], -1.0f, 1.0f);
    framesRendered_.fetch_add(frames);
    return events;
}

bool OutputMixer::prefetchAndRender(float* stereo, int frames) {
    // No audio thread runs beside a clock-paced speaker, so holding the lock while sources
    // decode keeps nobody waiting but a source being destroyed on another thread.
    std::lock_guard lock(sourcesMutex_);
    for (MixerSource* source : sources_) source->prefetch(frames);
    return renderLocked(stereo, frames);
}

void OutputMixer::deliverEvents() {
    core::assertMainThread("OutputMixer::deliverEvents");
    // A delivery only looks at atomics and posts to the main queue, so the lock is held for
    // moments; it keeps a source from being destroyed (on any thread) while it delivers.
    std::lock_guard lock(sourcesMutex_);
    for (MixerSource* source : sources_) source->deliverEvents();
}

}  // namespace sondrift::media

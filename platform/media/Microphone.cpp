/*
 * Supplies the mono 16-bit input of a take from one of three sources chosen by text: the SDL
 * capture device, a decoded sound file, or silence. Microphone keeps the choice under a mutex (an
 * explicit configure wins over $SONDRIFT_MIC, which wins over "sdl"), checkSource tries a file
 * before any take, and open builds a fresh CaptureStream for each take. The file and silence
 * sources are ClockStreams, which release frames at the main queue clock's rate; the device source
 * is an SdlCaptureStream fed by SDL's audio thread through a lock-free ring. A stream must be
 * started before any of its frames count.
 */
#include "platform/media/Microphone.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/MainQueue.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/SdlAudio.h"

namespace sondrift::media {
namespace {

constexpr int kRate = CaptureStream::kSampleRate;

// The clock-paced microphones: the number of frames that have "arrived" is the time since
// start() times 44100. A file supplies them from its beginning, silence after its end.
class ClockStream final : public CaptureStream {
  public:
    explicit ClockStream(std::unique_ptr<AudioDecoder> file) : file_(std::move(file)) {}

    void start() override {
        origin_ = core::MainQueue::now();
        started_ = true;
        delivered_ = 0;
    }

    std::int64_t available() override {
        if (!started_) return 0;
        const double elapsed = core::MainQueue::now() - origin_;
        // A hair of tolerance, so that a frame due exactly now has arrived.
        const auto arrived = static_cast<std::int64_t>(std::floor(elapsed * kRate + 1e-6));
        return std::max<std::int64_t>(0, arrived - delivered_);
    }

    std::int64_t read(std::int16_t* frames, std::int64_t maxFrames) override {
        const std::int64_t count = std::min(available(), maxFrames);
        if (count <= 0) return 0;
        std::int64_t filled = 0;
        while (file_ && filled < count) {
            const std::int64_t got = file_->read(frames + filled, count - filled);
            if (got <= 0) {
                file_.reset();  // the end (or a damaged file): silence from here on
                break;
            }
            filled += got;
        }
        // Frames past the file's end or a decode failure are zeros, and delivered_ counts them
        // too, so the pace stays tied to the clock whatever the file holds.
        std::fill(frames + filled, frames + count, std::int16_t{0});
        delivered_ += count;
        return count;
    }

  private:
    std::unique_ptr<AudioDecoder> file_;
    double origin_ = 0;
    bool started_ = false;
    std::int64_t delivered_ = 0;
};

// The capture device. SDL's audio thread writes into a single-producer single-consumer ring;
// the main thread reads it. Neither side locks; a full ring drops the newest frames and
// counts them.
class SdlCaptureStream final : public CaptureStream {
  public:
    static std::unique_ptr<SdlCaptureStream> open(std::string* error) {
        std::string reason;
        // This acquire is balanced by the release in the destructor, also when opening the device
        // fails below, since the stream is then destroyed on return.
        if (!SdlAudio::acquire(&reason)) {
            if (error) *error = "No microphone is available (" + reason + ")";
            return nullptr;
        }
        std::unique_ptr<SdlCaptureStream> stream(new SdlCaptureStream());
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &SdlCaptureStream::callback;
        want.userdata = stream.get();
        SDL_AudioSpec have{};
        // The 1 asks for a capture device and the null name for the default one; with no changes
        // allowed, SDL converts to the asked 44100 Hz mono 16-bit format.
        stream->device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (stream->device_ == 0) {
            if (error) *error = std::string("No microphone is available (") + SDL_GetError() + ")";
            return nullptr;
        }
        return stream;
    }

    ~SdlCaptureStream() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SdlAudio::release();
    }

    void start() override {
        // Whatever arrived before the start is not part of the take.
        read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
        SDL_PauseAudioDevice(device_, 0);
    }

    std::int64_t available() override {
        // write_ and read_ are free-running 64-bit totals, so their difference is the number of
        // unread frames, at most kCapacity.
        return static_cast<std::int64_t>(write_.load(std::memory_order_acquire) -
                                         read_.load(std::memory_order_relaxed));
    }

    std::int64_t read(std::int16_t* frames, std::int64_t maxFrames) override {
        std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::int64_t count = std::min(available(), maxFrames);
        for (std::int64_t i = 0; i < count; ++i)
            frames[i] = ring_[(r + static_cast<std::uint64_t>(i)) & kMask];
        read_.store(r + static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)),
                    std::memory_order_release);
        return std::max<std::int64_t>(count, 0);
    }

    std::int64_t framesLost() const override { return lost_.load(); }

  private:
    // 262144 frames at 44100 Hz.
    static constexpr std::uint64_t kCapacity = 1u << 18;  // about 5.9 s
    static constexpr std::uint64_t kMask = kCapacity - 1;

    SdlCaptureStream() : ring_(kCapacity) {}

    static void callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlCaptureStream*>(userdata);
        const auto* samples = reinterpret_cast<const std::int16_t*>(stream);
        const auto frames = static_cast<std::uint64_t>(bytes / 2);
        std::uint64_t w = self->write_.load(std::memory_order_relaxed);
        // Free room is the capacity less the unread frames; with 262000 unread and a 1024-frame
        // block, only 144 frames are stored and the other 880 are added to lost_.
        const std::uint64_t room = kCapacity - (w - self->read_.load(std::memory_order_acquire));
        const std::uint64_t take = std::min(frames, room);
        for (std::uint64_t i = 0; i < take; ++i) self->ring_[(w + i) & kMask] = samples[i];
        // The release store publishes the new samples before read() can see the larger total.
        self->write_.store(w + take, std::memory_order_release);
        if (take < frames) self->lost_.fetch_add(static_cast<std::int64_t>(frames - take));
    }

    SDL_AudioDeviceID device_ = 0;
    std::vector<std::int16_t> ring_;
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::int64_t> lost_{0};
};

// A "wav:" source needs a path after the prefix; "wav:" alone is refused.
bool validSource(const std::string& source) {
    return source == "sdl" || source == "silence" ||
           (source.rfind("wav:", 0) == 0 && source.size() > 4);
}

}  // namespace

Microphone& Microphone::shared() {
    // Allocated once and never destroyed.
    static Microphone* microphone = new Microphone();
    return *microphone;
}

bool Microphone::configure(const std::string& source, std::string* error) {
    if (!validSource(source)) {
        if (error) *error = "unknown microphone \"" + source + "\" (use sdl, silence or wav:PATH)";
        return false;
    }
    std::lock_guard lock(mutex_);
    source_ = source;
    configured_ = true;
    return true;
}

std::string Microphone::source() const {
    std::lock_guard lock(mutex_);
    if (configured_) return source_;
    const char* fromEnvironment = std::getenv("SONDRIFT_MIC");
    // An unset or unrecognised variable falls back to the SDL device.
    if (fromEnvironment && validSource(fromEnvironment)) return fromEnvironment;
    return "sdl";
}

bool Microphone::checkSource(std::string* error) const {
    const std::string chosen = source();
    if (chosen.rfind("wav:", 0) != 0) return true;
    std::string reason;
    // Opened resampled to 44100 Hz mono, the format every take reads.
    if (auto file = AudioDecoder::open(chosen.substr(4), kRate, 1, &reason)) {
        // The file must hold sound a take can hear: its first block is decoded now, so that a
        // header without samples, or samples no decoder turns into sound, is refused at start
        // rather than giving silent takes.
        std::int16_t block[1024];
        const std::int64_t read = file->read(block, 1024);
        if (read > 0) return true;
        // A negative read is an FFmpeg error code, turned into its text.
        reason = read == 0 ? "it holds no sound"
                           : "its sound cannot be decoded: " + ffmpegErrorText(int(read));
    }
    if (error) *error = "The microphone file cannot be read (" + reason + ")";
    return false;
}

std::unique_ptr<CaptureStream> Microphone::open(std::string* error) {
    const std::string chosen = source();
    // A null decoder makes the clock stream produce only zeros.
    if (chosen == "silence") return std::make_unique<ClockStream>(nullptr);
    if (chosen.rfind("wav:", 0) == 0) {
        const std::filesystem::path path = chosen.substr(4);
        std::string reason;
        auto file = AudioDecoder::open(path, kRate, 1, &reason);
        if (!file) {
            if (error) *error = "The microphone file cannot be read (" + reason + ")";
            return nullptr;
        }
        return std::make_unique<ClockStream>(std::move(file));
    }
    // Any other accepted source is "sdl".
    return SdlCaptureStream::open(error);
}

}  // namespace sondrift::media

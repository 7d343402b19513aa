/*
 * Plays one file through the output mixer by decoding it ahead into a ring of kBlocks blocks at
 * the mixer's rate and as stereo. produceOne() is the producer and runs under decodeMutex_: on the
 * worker thread for real-time speakers, or in prefetch() on the mixing thread for clock-paced
 * ones. mixInto() is the consumer: it adds block samples into the mix and publishes the position
 * it reached. A seek bumps requestedGen_; the producer re-seeks its decoder when it sees the new
 * generation, and the consumer skips blocks stamped with an older one. A final block flagged `end`
 * becomes finishEvent_, which deliverEvents() turns into a rewind and a main-queue report. The
 * ring exists only after prepareToPlay(); until then the producer and consumer do nothing.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/MainQueue.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaURL.h"
#include "platform/media/OutputMixer.h"

namespace sondrift::media {
namespace {

// The ring holds mixer-format audio: kRate frames per second and kChannels interleaved floats per
// frame, whatever the file's own format.
constexpr int kRate = OutputMixer::kSampleRate;
constexpr int kChannels = OutputMixer::kChannels;
// 32 blocks of 2048 frames: about 1.5 s decoded ahead, 512 KiB per prepared player.
constexpr int kBlockFrames = 2048;
// writeIndex_ and readIndex_ only count up; a slot is index % kBlocks, and the ring is full when w
// - r reaches kBlocks (w = 35, r = 3 gives 32, so it is full).
constexpr std::uint64_t kBlocks = 32;
// Blocks decoded by prepareToPlay, so that a real-time speaker does not start in a gap.
constexpr int kPrefillBlocks = 4;

}  // namespace

// One ring slot. `gen` is the seek generation the block was decoded for, which lets the consumer
// tell current audio from stale audio.
struct AudioPlayer::Block {
    std::uint64_t gen = 0;
    std::int64_t start = 0;  // frame of the file (at 44100 Hz) the block begins with
    int frames = 0;
    bool end = false;     // no more sound after this block (it holds none)
    bool failed = false;  // ... because decoding failed
    // Always interleaved stereo, even for mono files, because readInto spreads one channel to both
    // sides in place.
    float samples[kBlockFrames * kChannels];
};

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfURL(const std::string& url,
                                                                std::string* error) {
    // A URL that maps to no local path fails here, before any decoder is opened.
    auto path = MediaURL::pathFromURL(url);
    if (!path) {
        if (error) *error = "no file for the address " + url;
        return nullptr;
    }
    return initWithContentsOfPath(*path, error);
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfPath(const std::filesystem::path& path,
                                                                 std::string* error) {
    // A mono file is decoded as mono and sent to both sides at full level; the resampler's
    // own upmix would lower it by 3 dB.
    auto probe = AudioDecoder::open(path, kRate, 0, error);
    if (!probe) return nullptr;
    // A mono source stays mono and any other source is decoded as kChannels. The probe is reused
    // when it already decodes that count; otherwise the file is opened a second time with the
    // count forced.
    const int channels = probe->sourceChannels() == 1 ? 1 : kChannels;
    auto decoder = channels == probe->channels() ? std::move(probe)
                                                 : AudioDecoder::open(path, kRate, channels, error);
    if (!decoder) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, std::move(decoder)));
}

AudioPlayer::AudioPlayer(std::filesystem::path path, std::unique_ptr<AudioDecoder> decoder)
    : path_(std::move(path)), decoder_(std::move(decoder)) {
    // These values are cached now because seekDecoder may later replace decoder_, and produceOne
    // may reset it to null.
    duration_ = decoder_->durationSeconds();
    sourceRate_ = decoder_->sourceSampleRate();
    sourceChannels_ = decoder_->sourceChannels();
    decodeChannels_ = decoder_->channels();
}

AudioPlayer::~AudioPlayer() {
    // The mixer lets go first: once removeSource returns no audio thread reads the ring.
    if (registered_) OutputMixer::shared().removeSource(this);
    // stopWorker runs after the mixer has let go, so once it has joined the worker, no thread
    // touches the ring or the decoder.
    stopWorker();
}

bool AudioPlayer::prepareToPlay() {
    core::assertMainThread("AudioPlayer::prepareToPlay");
    // The ring is allocated lazily, on first preparation; until then mixInto, prefetch and
    // produceOne return at once.
    if (!blocks_) blocks_.reset(new Block[kBlocks]);
    if (!registered_) {
        OutputMixer::shared().addSource(this);
        registered_ = true;
    }
    std::lock_guard lock(decodeMutex_);
    // The prefill runs under decodeMutex_ because a worker started by an earlier play may be
    // producing at the same time. It stops early when the ring is full or the sound has ended.
    for (int i = 0; i < kPrefillBlocks && produceOne(); ++i) {
    }
    return true;
}

bool AudioPlayer::play() {
    core::assertMainThread("AudioPlayer::play");
    if (!prepareToPlay()) return false;
    OutputMixer::shared().synchronize();
    // An end the main thread has not handed on yet rewinds before the new start.
    deliverEvents();
    // The worker runs only for real-time speakers. startWorker returns when a worker is already
    // running, so repeated plays never start a second thread.
    if (OutputMixer::shared().isRealtime()) startWorker();
    playing_.store(true);
    return true;
}

void AudioPlayer::pause() {
    core::assertMainThread("AudioPlayer::pause");
    OutputMixer::shared().synchronize();
    playing_.store(false);
}

void AudioPlayer::stop() {
    core::assertMainThread("AudioPlayer::stop");
    OutputMixer::shared().synchronize();
    playing_.store(false);
    // A pending end is cleared before the rewind, so stop never produces a finish report.
    finishEvent_.store(0);
    requestSeek(0);
}

double AudioPlayer::currentTime() const {
    // Until the consumer has played a frame of the latest generation, the requested frame is
    // answered, so a seek reads back at once. After setCurrentTime(10) this is 441000 / 44100 =
    // 10.0 until a block of the new generation is heard.
    const std::uint64_t gen = requestedGen_.load(std::memory_order_acquire);
    if (consumedGen_.load(std::memory_order_acquire) != gen)
        return static_cast<double>(requestedFrame_.load()) / kRate;
    return static_cast<double>(consumedFrame_.load()) / kRate;
}

void AudioPlayer::setCurrentTime(double seconds) {
    core::assertMainThread("AudioPlayer::setCurrentTime");
    OutputMixer::shared().synchronize();
    // Example: 12.3456 s becomes llround(544440.96) = 544441 frames. Negative values and NaN
    // become frame 0.
    if (!(seconds > 0)) seconds = 0;  // also NaN
    if (duration_ > 0) seconds = std::min(seconds, duration_);
    requestSeek(std::llround(seconds * kRate));
}

void AudioPlayer::setTap(AudioPlayerTap* tap) {
    core::assertMainThread("AudioPlayer::setTap");
    tap_.store(tap, std::memory_order_release);
}

void AudioPlayer::setVolume(float volume) {
    // NaN and negative volumes become 0; anything above 1 becomes 1.
    if (!(volume > 0)) volume = 0;
    volume_.store(std::min(volume, 1.0f));
}

void AudioPlayer::requestSeek(std::int64_t frame) {
    // The frame is stored before the generation is bumped. A reader that acquires the new
    // generation therefore also sees its frame.
    requestedFrame_.store(frame, std::memory_order_release);
    requestedGen_.fetch_add(1, std::memory_order_acq_rel);
    {
        // The poke is set under the worker's lock, so its wait predicate cannot miss it; the
        // notify follows once the lock is released.
        std::lock_guard lock(workerMutex_);
        workerPoked_ = true;
    }
    workerWake_.notify_one();
}

// --- producer ---------------------------------------------------------------------------

bool AudioPlayer::loopAllowed() const {
    // A negative count loops without end. Otherwise, with loops = 2, the sound loops after the
    // first and second plays and ends after the third.
    const int loops = loops_.load();
    return loops < 0 || loopsDone_ < loops;
}

bool AudioPlayer::seekDecoder(std::int64_t frame) {
    if (decoder_ && decoder_->seek(frame)) return true;
    // A file that cannot seek is opened again and read up to the frame.
    std::string error;
    decoder_ = AudioDecoder::open(path_, kRate, decodeChannels_, &error);
    if (!decoder_) {
        std::lock_guard lock(errorMutex_);
        decodeError_ = error;
        return false;
    }
    // The frames up to the target are decoded into this scratch buffer and thrown away. A read
    // that ends early stops the skip and still reports success.
    std::vector<std::int16_t> scratch(static_cast<std::size_t>(kBlockFrames) * kChannels);
    for (std::int64_t left = frame; left > 0;) {
        std::int64_t got =
            decoder_->read(scratch.data(), std::min<std::int64_t>(left, kBlockFrames));
        if (got <= 0) break;
        left -= got;
    }
    return true;
}

std::int64_t AudioPlayer::readInto(float* stereo) {
    // With no decoder the answer is -1, which produceOne turns into a failure end block.
    if (!decoder_) return -1;
    const std::int64_t got = decoder_->readFloat(stereo, kBlockFrames);
    if (decodeChannels_ == 1)
        for (std::int64_t i = got - 1; i >= 0; --i) stereo[2 * i] = stereo[2 * i + 1] = stereo[i];
    return got;
}

bool AudioPlayer::produceOne() {
    if (!blocks_) return false;
    const std::uint64_t gen = requestedGen_.load(std::memory_order_acquire);
    // A new generation restarts the producer at the requested frame and clears the loop count and
    // any earlier end.
    if (gen != producedGen_) {
        const std::int64_t frame = requestedFrame_.load(std::memory_order_acquire);
        producedGen_ = gen;
        nextFrame_ = frame;
        loopsDone_ = 0;
        producerDone_ = false;
        // A failed seek drops the decoder, so the next read answers -1 and the ring gets a failure
        // end block.
        if (!seekDecoder(frame)) decoder_.reset();
    }
    if (producerDone_) return false;
    const std::uint64_t w = writeIndex_.load(std::memory_order_relaxed);
    // The ring is full: nothing can be produced until the consumer frees a slot.
    if (w - readIndex_.load(std::memory_order_acquire) >= kBlocks) return false;

    Block& block = blocks_[w % kBlocks];
    std::int64_t got = readInto(block.samples);
    // The end of a looping sound goes on from its start; a file that gave nothing at all since
    // its start ends here, so an empty file cannot loop forever.
    while (got == 0 && nextFrame_ > 0 && loopAllowed()) {
        ++loopsDone_;
        nextFrame_ = 0;
        if (!seekDecoder(0)) decoder_.reset();
        got = readInto(block.samples);
    }
    // The block carries the generation read at the top of this call. A seek that lands while it is
    // being decoded therefore makes it stale.
    block.gen = gen;
    block.start = nextFrame_;
    if (got > 0) {
        block.frames = static_cast<int>(got);
        block.end = block.failed = false;
        nextFrame_ += got;
    } else {
        block.frames = 0;
        block.end = true;
        // When the decoder failed, decodeError_ keeps seekDecoder's specific text if one was set;
        // otherwise the generic text is used.
        block.failed = got < 0;
        if (got < 0) {
            std::lock_guard lock(errorMutex_);
            if (decodeError_.empty()) decodeError_ = "the file could not be decoded";
        }
        producerDone_ = true;
    }
    // The release store publishes the block only after its samples and fields are written; the
    // consumer's acquire load then sees them complete.
    writeIndex_.store(w + 1, std::memory_order_release);
    return true;
}

// --- consumer ---------------------------------------------------------------------------

void AudioPlayer::dropStaleBlocks() {
    if (!blocks_) return;
    // Only leading blocks of another generation are skipped; skipping stops at the first current
    // block.
    const std::uint64_t gen = requestedGen_.load(std::memory_order_acquire);
    std::uint64_t r = readIndex_.load(std::memory_order_relaxed);
    const std::uint64_t w = writeIndex_.load(std::memory_order_acquire);
    while (r < w && blocks_[r % kBlocks].gen != gen) {
        readOffset_ = 0;
        readIndex_.store(++r, std::memory_order_release);
    }
}

// Counts the frames decoded and not yet heard. With blocks of 2048 and 2048 frames and readOffset_
// = 500, the count is 3596. An end block counts as unlimited, since nothing more will be decoded.
std::int64_t AudioPlayer::readyFrames() const {
    std::int64_t ready = 0;
    const std::uint64_t r = readIndex_.load(std::memory_order_relaxed);
    const std::uint64_t w = writeIndex_.load(std::memory_order_acquire);
    for (std::uint64_t i = r; i < w; ++i) {
        const Block& block = blocks_[i % kBlocks];
        if (block.end) return std::numeric_limits<std::int64_t>::max();
        ready += block.frames - (i == r ? readOffset_ : 0);
    }
    return ready;
}

bool AudioPlayer::mixInto(float* stereo, int frames) {
    if (!blocks_) return false;
    // Stale blocks are dropped even while paused, so a seek made during a pause frees slots for
    // the producer.
    dropStaleBlocks();
    if (!playing_.load(std::memory_order_acquire)) return false;
    const float volume = volume_.load(std::memory_order_relaxed);
    AudioPlayerTap* tap = tap_.load(std::memory_order_acquire);
    const std::uint64_t gen = requestedGen_.load(std::memory_order_acquire);
    int done = 0;
    while (done < frames) {
        const std::uint64_t r = readIndex_.load(std::memory_order_relaxed);
        // An empty ring leaves the rest of `stereo` as it was; this player adds nothing there.
        if (r == writeIndex_.load(std::memory_order_acquire)) break;  // not decoded yet: a gap
        Block& block = blocks_[r % kBlocks];
        if (block.gen != gen) {
            readOffset_ = 0;
            readIndex_.store(r + 1, std::memory_order_release);
            continue;
        }
        // The end block is consumed, playing stops and the finish kind is recorded. This is the
        // only path that answers true.
        if (block.end) {
            readOffset_ = 0;
            readIndex_.store(r + 1, std::memory_order_release);
            playing_.store(false, std::memory_order_release);
            finishEvent_.store(block.failed ? 2 : 1, std::memory_order_release);
            return true;
        }
        const int take = std::min(frames - done, block.frames - readOffset_);
        const float* from = block.samples + static_cast<std::ptrdiff_t>(readOffset_) * kChannels;
        float* to = stereo + static_cast<std::ptrdiff_t>(done) * kChannels;
        // Samples are added on top of what the buffer already holds, and only here are they scaled
        // by the volume; the tap is handed the unscaled block.
        for (int i = 0; i < take * kChannels; ++i) to[i] += from[i] * volume;
        readOffset_ += take;
        done += take;
        // The frame is stored before the generation, so currentTime never pairs the new generation
        // with an old frame.
        consumedFrame_.store(block.start + readOffset_, std::memory_order_release);
        consumedGen_.store(gen, std::memory_order_release);
        if (tap) tap->played(from, take, block.start + readOffset_);
        if (readOffset_ == block.frames) {
            readOffset_ = 0;
            readIndex_.store(r + 1, std::memory_order_release);
        }
    }
    return false;
}

void AudioPlayer::prefetch(int frames) {
    // This runs on the mixing thread before a clock-paced mix. It decodes until `frames` are
    // ready, the ring is full or the sound has ended.
    if (!blocks_ || !playing_.load()) return;
    std::lock_guard lock(decodeMutex_);
    for (;;) {
        dropStaleBlocks();
        if (readyFrames() >= frames) break;
        if (!produceOne()) break;
    }
}

void AudioPlayer::deliverEvents() {
    // The exchange clears the event, so each end is reported only once.
    const int event = finishEvent_.exchange(0);
    if (event == 0) return;
    // The end rewinds, as the phone's player does: the next play starts from the beginning.
    requestSeek(0);
    std::string error;
    if (event == 2) {
        std::lock_guard lock(errorMutex_);
        error = decodeError_;
    }
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    // The weak pointer lets a report queued before the player was destroyed find no player and do
    // nothing.
    core::MainQueue::async([weak, event, error] {
        auto self = weak.lock();
        if (!self) return;
        const bool successfully = event == 1;
        if (auto delegate = self->delegate_.lock()) {
            if (!successfully) delegate->audioPlayerDecodeErrorDidOccur(*self, error);
            delegate->audioPlayerDidFinishPlaying(*self, successfully);
        }
        if (self->onFinish) {
            auto listener = self->onFinish;  // the listener may replace itself
            listener(successfully);
        }
    });
}

// --- the decoding thread ----------------------------------------------------------------

void AudioPlayer::startWorker() {
    if (worker_.joinable()) return;
    {
        std::lock_guard lock(workerMutex_);
        workerQuit_ = false;
    }
    // The thread captures `this`; the destructor's stopWorker joins it before any member goes
    // away.
    worker_ = std::thread([this] { workerLoop(); });
}

void AudioPlayer::stopWorker() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(workerMutex_);
        workerQuit_ = true;
    }
    workerWake_.notify_one();
    worker_.join();
}

void AudioPlayer::workerLoop() {
    for (;;) {
        {
            std::lock_guard lock(decodeMutex_);
            // The worker fills the ring as far as it can, then releases decodeMutex_ before
            // waiting, so prepareToPlay and prefetch are not blocked during the sleep.
            while (produceOne()) {
            }
        }
        std::unique_lock lock(workerMutex_);
        // The audio thread does not wake this thread (it takes no lock); a short poll keeps
        // the ring full, and seeks wake it at once.
        workerWake_.wait_for(lock, std::chrono::milliseconds(5),
                             [this] { return workerQuit_ || workerPoked_; });
        // The poke is cleared whether the wait ended on it or on the 5 ms timeout.
        workerPoked_ = false;
        if (workerQuit_) return;
    }
}

}  // namespace sondrift::media

#include "platform/media/SpeechSynthesizer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/core/MainQueue.h"
#include "platform/media/MixerSource.h"
#include "platform/media/OutputMixer.h"

namespace sondrift::media {
namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

}  // namespace

// The sound of one utterance: a ring of frames and the words' starts, written by the speech
// queue (SpeechSink) and played by the mixer (MixerSource). Frames are counted from the
// utterance's start; frame f lives in slot f % kRingFrames until it has been played. The
// mixing thread moves the position and marks what it passed (words, a stop at a word, the
// end, the ring running low) in atomics; deliverEvents, on the main thread, hands the marks to
// the synthesizer through the main queue.
class SpeechSynthesizer::Playback final : public MixerSource, public SpeechSink {
  public:
    static constexpr std::int64_t kRingFrames = std::int64_t{1} << 21;
    static constexpr std::int64_t kLowWaterFrames =
        static_cast<std::int64_t>(kLowWaterSeconds * OutputMixer::kSampleRate);

    Playback(std::shared_ptr<const SpeechSynthesis> synthesis,
             std::weak_ptr<SpeechSynthesizer> owner, std::uint64_t id,
             std::shared_ptr<SpeechSink> tap)
        : synthesis_(std::move(synthesis)),
          owner_(std::move(owner)),
          id_(id),
          tap_(std::move(tap)),
          ring_(new float[kRingFrames]),
          // A word begins at a character of its own, so the text's length bounds them.
          wordCapacity_(synthesis_->request().text.size() + 16),
          words_(new SpeechWord[wordCapacity_]) {}

    std::int64_t position() const { return position_.load(std::memory_order_acquire); }
    std::int64_t written() const { return written_.load(std::memory_order_acquire); }
    std::int64_t buffered() const { return written() - position(); }
    // Stop where the next word begins (a pause or a stop at the word boundary), or not.
    void setStopAtWord(bool stop) { stopAtWord_.store(stop, std::memory_order_release); }
    void setPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
    // Words whose first frame has sounded (the mixing side's count).
    int wordsReached() const { return wordsReached_.load(std::memory_order_acquire); }
    int wordCount() const { return wordCount_.load(std::memory_order_acquire); }
    const SpeechWord& word(int index) const { return words_[static_cast<std::size_t>(index)]; }
    // 0 nothing, 1 a stop at a word was reached, 2 the end.
    int takeStopEvent() { return stopEvent_.exchange(0); }

    // A piece is being made; the main thread sets it, the speech queue clears it.
    bool producing() const { return producing_.load(std::memory_order_acquire); }
    void setProducing() {
        lowSignalled_.store(false, std::memory_order_release);
        producing_.store(true, std::memory_order_release);
    }
    // The utterance has ended: a piece still being made stops waiting for room.
    void abandon() {
        abandoned_.store(true);
        pieceEnded_.notify_all();
    }

    // SpeechSink, on the speech queue.
    void speechFrames(const float* samples, std::int64_t count) override {
        if (tap_) tap_->speechFrames(samples, count);
        std::int64_t at = written_.load(std::memory_order_relaxed);
        while (count > 0) {
            const std::int64_t room = kRingFrames - (at - position());
            if (room <= 0) {
                // Never with the pieces' sizes; a wait for the player, in case.
                if (abandoned_.load()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const std::int64_t n = std::min(count, room);
            for (std::int64_t i = 0; i < n; ++i) ring_[static_cast<std::size_t>((at + i) % kRingFrames)] = samples[i];
            at += n;
            samples += n;
            count -= n;
            written_.store(at, std::memory_order_release);
        }
        pieceEnded_.notify_all();
    }

    void speechWord(const SpeechWord& word) override {
        if (tap_) tap_->speechWord(word);
        const int count = wordCount_.load(std::memory_order_relaxed);
        if (static_cast<std::size_t>(count) >= wordCapacity_) return;
        words_[static_cast<std::size_t>(count)] = word;
        wordCount_.store(count + 1, std::memory_order_release);
    }

    void speechPieceEnded() override {
        {
            std::lock_guard lock(pieceMutex_);
            producing_.store(false, std::memory_order_release);
        }
        pieceEnded_.notify_all();
    }

    bool mixInto(float* stereo, int frames) override {
        if (!playing_.load(std::memory_order_acquire)) return false;
        // Finished first: once it is, every frame is written.
        const bool finished = synthesis_->finished();
        const std::int64_t end = written();
        const int words = wordCount();
        std::int64_t at = position_.load(std::memory_order_relaxed);
        int reached = wordsReached_.load(std::memory_order_relaxed);
        std::int64_t stopFrame = kNoLimit;
        if (stopAtWord_.load(std::memory_order_acquire)) {
            int next = reached;
            while (next < words && words_[static_cast<std::size_t>(next)].frame < at) ++next;
            if (next < words) stopFrame = words_[static_cast<std::size_t>(next)].frame;
        }
        const std::int64_t limit = std::min(end, stopFrame);
        const std::int64_t count =
            std::max<std::int64_t>(0, std::min<std::int64_t>(frames, limit - at));
        for (std::int64_t i = 0; i < count; ++i) {
            const float sample = ring_[static_cast<std::size_t>((at + i) % kRingFrames)];
            stereo[2 * i] += sample;
            stereo[2 * i + 1] += sample;
        }
        bool events = false;
        while (reached < words && words_[static_cast<std::size_t>(reached)].frame < at + count) {
            ++reached;
            events = true;
        }
        wordsReached_.store(reached, std::memory_order_release);
        at += count;
        position_.store(at, std::memory_order_release);
        if (at >= stopFrame || (finished && at >= end)) {
            playing_.store(false, std::memory_order_release);
            stopEvent_.store(finished && at >= end ? 2 : 1, std::memory_order_release);
            events = true;
        } else if (!finished && end - at < kLowWaterFrames &&
                   !lowSignalled_.exchange(true, std::memory_order_acq_rel)) {
            events = true;  // time to make the next piece
        }
        return events;
    }

    // Clock-paced speakers: what they write never has gaps, so the frames about to be mixed
    // are waited for (the speech queue makes them far faster than they play).
    void prefetch(int frames) override {
        if (!playing_.load()) return;
        const std::int64_t needed = position() + frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (written() < needed && !synthesis_->finished()) {
            if (!producing()) {
                auto owner = owner_.lock();
                if (!owner) return;
                owner->requestPiece();
            }
            std::unique_lock lock(pieceMutex_);
            pieceEnded_.wait_for(lock, std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() > deadline) return;
        }
    }

    void deliverEvents() override {
        core::MainQueue::async([owner = owner_, id = id_] {
            if (auto self = owner.lock()) self->playbackEvents(id);
        });
    }

  private:
    std::shared_ptr<const SpeechSynthesis> synthesis_;
    std::weak_ptr<SpeechSynthesizer> owner_;
    std::uint64_t id_;
    std::shared_ptr<SpeechSink> tap_;
    std::unique_ptr<float[]> ring_;
    std::size_t wordCapacity_;
    std::unique_ptr<SpeechWord[]> words_;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> position_{0};
    std::atomic<int> wordCount_{0};
    std::atomic<bool> stopAtWord_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int> wordsReached_{0};
    std::atomic<int> stopEvent_{0};
    std::atomic<bool> lowSignalled_{false};
    std::atomic<bool> producing_{false};
    std::atomic<bool> abandoned_{false};
    std::mutex pieceMutex_;
    std::condition_variable pieceEnded_;
};

struct SpeechSynthesizer::Current {
    std::uint64_t id = 0;
    std::shared_ptr<SpeechUtterance> utterance;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SpeechSynthesis> synthesis;
    std::shared_ptr<Playback> playback;
    bool started = false;     // its first piece is made
    bool registered = false;  // the playback is a source of the mixer
    bool paused = false;
    // What reaching the playback's stop at a word means.
    enum class AtStop { Nothing, Pause, Cancel } atStop = AtStop::Nothing;
    int wordsReported = 0;

    ~Current() {
        if (registered) OutputMixer::shared().removeSource(playback.get());
        playback->abandon();
    }
};

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::make() {
    SpeechEngine::prepare();
    return std::shared_ptr<SpeechSynthesizer>(new SpeechSynthesizer());
}

SpeechSynthesizer::~SpeechSynthesizer() {
    if (current_) current_->cancelled->store(true);
    // Current's destructor takes the sound out of the mixer before it is freed.
    current_.reset();
}

bool SpeechSynthesizer::isPaused() const {
    return current_ && current_->paused;
}

std::optional<SpeechSynthesizer::Speech> SpeechSynthesizer::currentSpeech() const {
    if (!current_ || !current_->started) return std::nullopt;
    const SpeechSynthesis& synthesis = *current_->synthesis;
    Speech speech;
    speech.language = synthesis.language();
    speech.voiceIdentifier = synthesis.voiceIdentifier();
    speech.fellBack = synthesis.fellBack();
    speech.complete = synthesis.finished();
    speech.framesMade = current_->playback->written();
    const int words = current_->playback->wordCount();
    for (int i = 0; i < words; ++i) speech.words.push_back(current_->playback->word(i));
    return speech;
}

std::int64_t SpeechSynthesizer::currentFrame() const {
    return current_ ? current_->playback->position() : 0;
}

void SpeechSynthesizer::speakUtterance(std::shared_ptr<SpeechUtterance> utterance) {
    core::assertMainThread("SpeechSynthesizer::speakUtterance");
    if (!utterance) return;
    waiting_.push_back(std::move(utterance));
    if (!current_) startNext();
}

void SpeechSynthesizer::startNext() {
    if (current_ || waiting_.empty()) return;
    current_ = std::make_unique<Current>();
    current_->id = nextId_++;
    current_->utterance = std::move(waiting_.front());
    waiting_.pop_front();
    current_->synthesis =
        std::make_shared<SpeechSynthesis>(SpeechEngine::requestFor(*current_->utterance));
    current_->playback =
        std::make_shared<Playback>(current_->synthesis, weak_from_this(), current_->id, tap_);
    requestPiece();
}

void SpeechSynthesizer::requestPiece() {
    if (!current_ || current_->playback->producing() || current_->synthesis->finished()) return;
    current_->playback->setProducing();
    std::weak_ptr<SpeechSynthesizer> weak = weak_from_this();
    const std::uint64_t id = current_->id;
    SpeechEngine::synthesizePiece(current_->synthesis, current_->playback, current_->cancelled,
                                  [weak, id] {
                                      if (auto self = weak.lock()) self->pieceDone(id);
                                  });
}

void SpeechSynthesizer::pieceDone(std::uint64_t id) {
    if (!current_ || current_->id != id) return;  // stopped meanwhile
    const SpeechSynthesis& synthesis = *current_->synthesis;
    Playback& playback = *current_->playback;
    if (!current_->started) {
        current_->started = true;
        if (!synthesis.error().empty() && playback.written() == 0) {
            // Nothing to say: the utterance still ends, with the failure, so that whoever
            // waits for it (a button showing "Pause") goes back to its idle state.
            finishCurrent(Report::Finish);
            return;
        }
        post(Report::Start, current_->utterance);
        if (synthesis.finished() && playback.written() == 0) {
            finishCurrent(Report::Finish);
            return;
        }
        OutputMixer::shared().addSource(current_->playback.get());
        current_->registered = true;
        // A pause asked for while the first piece was being made holds it at its start.
        playback.setPlaying(!current_->paused);
    }
    if (playback.buffered() < Playback::kLowWaterFrames) requestPiece();
}

bool SpeechSynthesizer::pauseSpeakingAtBoundary(SpeechBoundary boundary) {
    core::assertMainThread("SpeechSynthesizer::pauseSpeakingAtBoundary");
    if (!current_ || current_->paused || current_->atStop != Current::AtStop::Nothing) return false;
    OutputMixer::shared().synchronize();
    if (!current_->started || boundary == SpeechBoundary::Immediate) {
        // Not sounding yet (its start is a word boundary too), or at once.
        current_->playback->setPlaying(false);
        current_->paused = true;
        post(Report::Pause, current_->utterance);
        return true;
    }
    // Within the last word the utterance simply ends: no word boundary is left to stop at.
    current_->atStop = Current::AtStop::Pause;
    current_->playback->setStopAtWord(true);
    return true;
}

bool SpeechSynthesizer::continueSpeaking() {
    core::assertMainThread("SpeechSynthesizer::continueSpeaking");
    if (current_ && !current_->paused && current_->atStop == Current::AtStop::Pause) {
        // Asked to go on before the word boundary came: the pause is called off.
        current_->atStop = Current::AtStop::Nothing;
        current_->playback->setStopAtWord(false);
        return true;
    }
    if (!current_ || !current_->paused) return false;
    OutputMixer::shared().synchronize();
    current_->paused = false;
    if (current_->started) {
        current_->playback->setStopAtWord(false);
        current_->playback->setPlaying(true);
    }
    post(Report::Continue, current_->utterance);
    return true;
}

bool SpeechSynthesizer::stopSpeakingAtBoundary(SpeechBoundary boundary) {
    core::assertMainThread("SpeechSynthesizer::stopSpeakingAtBoundary");
    if (!current_) return false;
    waiting_.clear();
    OutputMixer::shared().synchronize();
    if (boundary == SpeechBoundary::Word && current_->started && !current_->paused) {
        current_->atStop = Current::AtStop::Cancel;
        current_->playback->setStopAtWord(true);
        return true;
    }
    finishCurrent(Report::Cancel);
    return true;
}

void SpeechSynthesizer::playbackEvents(std::uint64_t id) {
    if (!current_ || current_->id != id || !current_->started) return;
    Playback& playback = *current_->playback;
    const int reached = std::min(playback.wordsReached(), playback.wordCount());
    for (; current_->wordsReported < reached; ++current_->wordsReported) {
        const SpeechWord& word = playback.word(current_->wordsReported);
        postWord({word.textOffset, word.textLength}, current_->utterance);
    }
    const int stop = playback.takeStopEvent();
    if (stop == 2) {
        finishCurrent(Report::Finish);
        return;
    }
    if (stop == 1) {
        const auto atStop = current_->atStop;
        current_->atStop = Current::AtStop::Nothing;
        playback.setStopAtWord(false);
        if (atStop == Current::AtStop::Cancel) {
            finishCurrent(Report::Cancel);
            return;
        }
        if (atStop == Current::AtStop::Pause) {
            current_->paused = true;
            post(Report::Pause, current_->utterance);
        }
    }
    if (playback.buffered() < Playback::kLowWaterFrames) requestPiece();
}

void SpeechSynthesizer::finishCurrent(Report report) {
    if (!current_) return;
    // A synthesis that failed ends with its failure, not as if all had been said.
    std::string reason;
    if (report == Report::Finish && current_->synthesis->finished() &&
        !current_->synthesis->error().empty()) {
        report = Report::Fail;
        reason = current_->synthesis->reason();
    }
    current_->cancelled->store(true);
    current_->playback->setPlaying(false);
    auto utterance = current_->utterance;
    current_.reset();  // leaves the mixer
    post(report, utterance, std::move(reason));
    startNext();
}

void SpeechSynthesizer::post(Report report, const std::shared_ptr<SpeechUtterance>& utterance,
                             std::string reason) {
    core::MainQueue::async(
        [weak = weak_from_this(), report, utterance, reason = std::move(reason)] {
            auto self = weak.lock();
            if (!self) return;
            auto delegate = self->delegate_.lock();
            if (!delegate) return;
            switch (report) {
                case Report::Start:
                    delegate->speechSynthesizerDidStartSpeechUtterance(*self, *utterance);
                    break;
                case Report::Pause:
                    delegate->speechSynthesizerDidPauseSpeechUtterance(*self, *utterance);
                    break;
                case Report::Continue:
                    delegate->speechSynthesizerDidContinueSpeechUtterance(*self, *utterance);
                    break;
                case Report::Finish:
                    delegate->speechSynthesizerDidFinishSpeechUtterance(*self, *utterance);
                    break;
                case Report::Cancel:
                    delegate->speechSynthesizerDidCancelSpeechUtterance(*self, *utterance);
                    break;
                case Report::Fail:
                    delegate->speechSynthesizerDidFailSpeechUtterance(
                        *self, *utterance, core::Error(core::ErrorKind::Failed, reason));
                    break;
            }
        });
}

void SpeechSynthesizer::postWord(SpeechRange range,
                                 const std::shared_ptr<SpeechUtterance>& utterance) {
    core::MainQueue::async([weak = weak_from_this(), range, utterance] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock())
            delegate->speechSynthesizerWillSpeakRangeOfSpeechString(*self, range, *utterance);
    });
}

}  // namespace sondrift::media

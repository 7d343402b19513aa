#include "platform/media/SpeechSynthesizer.h"

#include <algorithm>
#include <limits>

#include "platform/core/MainQueue.h"
#include "platform/media/MixerSource.h"
#include "platform/media/OutputMixer.h"

namespace sondrift::media {
namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

}  // namespace

// The sound of one utterance in the mixer. The mixing thread moves the position and marks what
// it passed (words, the stop point, the end) in atomics; deliverEvents, on the main thread,
// hands the marks to the synthesizer through the main queue.
class SpeechSynthesizer::Playback final : public MixerSource {
  public:
    Playback(std::shared_ptr<const SpeechAudio> audio, std::weak_ptr<SpeechSynthesizer> owner,
             std::uint64_t id)
        : audio_(std::move(audio)), owner_(std::move(owner)), id_(id) {}

    const std::shared_ptr<const SpeechAudio>& audio() const { return audio_; }
    std::int64_t position() const { return position_.load(std::memory_order_acquire); }
    void setStopAt(std::int64_t frame) { stopAt_.store(frame, std::memory_order_release); }
    void setPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
    // Words whose first frame has sounded (the mixing side's count).
    int wordsReached() const { return wordsReached_.load(std::memory_order_acquire); }
    // 0 nothing, 1 the stop point was reached, 2 the end.
    int takeStopEvent() { return stopEvent_.exchange(0); }

    // The first word start at or after the current position, if any.
    std::optional<std::int64_t> nextWordStart() const {
        const std::int64_t at = position();
        for (const SpeechWord& word : audio_->words)
            if (word.frame >= at) return word.frame;
        return std::nullopt;
    }

    bool mixInto(float* stereo, int frames) override {
        if (!playing_.load(std::memory_order_acquire)) return false;
        const std::int64_t end = audio_->frames();
        const std::int64_t limit = std::min(end, stopAt_.load(std::memory_order_acquire));
        std::int64_t at = position_.load(std::memory_order_relaxed);
        bool events = false;
        const std::int64_t count =
            std::max<std::int64_t>(0, std::min<std::int64_t>(frames, limit - at));
        const float* from = audio_->samples.data() + at;
        for (std::int64_t i = 0; i < count; ++i) {
            stereo[2 * i] += from[i];
            stereo[2 * i + 1] += from[i];
        }
        const auto& words = audio_->words;
        int reached = wordsReached_.load(std::memory_order_relaxed);
        while (reached < static_cast<int>(words.size()) &&
               words[static_cast<std::size_t>(reached)].frame < at + count) {
            ++reached;
            events = true;
        }
        wordsReached_.store(reached, std::memory_order_release);
        at += count;
        position_.store(at, std::memory_order_release);
        if (at >= limit) {
            playing_.store(false, std::memory_order_release);
            stopEvent_.store(at >= end ? 2 : 1, std::memory_order_release);
            events = true;
        }
        return events;
    }

    void deliverEvents() override {
        core::MainQueue::async([owner = owner_, id = id_] {
            if (auto self = owner.lock()) self->playbackEvents(id);
        });
    }

  private:
    std::shared_ptr<const SpeechAudio> audio_;
    std::weak_ptr<SpeechSynthesizer> owner_;
    std::uint64_t id_;
    std::atomic<std::int64_t> position_{0};
    std::atomic<std::int64_t> stopAt_{kNoLimit};
    std::atomic<bool> playing_{false};
    std::atomic<int> wordsReached_{0};
    std::atomic<int> stopEvent_{0};
};

struct SpeechSynthesizer::Current {
    std::uint64_t id = 0;
    std::shared_ptr<SpeechUtterance> utterance;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Playback> playback;  // once synthesized
    bool registered = false;             // the playback is a source of the mixer
    bool paused = false;
    // What reaching the playback's stop point means.
    enum class AtStop { Nothing, Pause, Cancel } atStop = AtStop::Nothing;
    int wordsReported = 0;

    ~Current() {
        if (registered) OutputMixer::shared().removeSource(playback.get());
    }
};

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::make() {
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

std::shared_ptr<const SpeechAudio> SpeechSynthesizer::currentAudio() const {
    return current_ && current_->playback ? current_->playback->audio() : nullptr;
}

std::int64_t SpeechSynthesizer::currentFrame() const {
    return current_ && current_->playback ? current_->playback->position() : 0;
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
    std::weak_ptr<SpeechSynthesizer> weak = weak_from_this();
    const std::uint64_t id = current_->id;
    SpeechEngine::synthesize(SpeechEngine::requestFor(*current_->utterance), current_->cancelled,
                             [weak, id](std::shared_ptr<const SpeechAudio> audio) {
                                 if (auto self = weak.lock())
                                     self->synthesized(id, std::move(audio));
                             });
}

void SpeechSynthesizer::synthesized(std::uint64_t id, std::shared_ptr<const SpeechAudio> audio) {
    if (!current_ || current_->id != id) return;  // stopped meanwhile
    if (audio->failed() && audio->frames() == 0) {
        // Nothing to say: the utterance still ends with its finish report, so that whoever
        // waits for it (a button showing "Pause") goes back to its idle state.
        finishCurrent(Report::Finish);
        return;
    }
    current_->playback = std::make_shared<Playback>(audio, weak_from_this(), id);
    post(Report::Start, current_->utterance);
    if (audio->frames() == 0) {
        finishCurrent(Report::Finish);
        return;
    }
    OutputMixer::shared().addSource(current_->playback.get());
    current_->registered = true;
    // A pause asked for while the utterance was being synthesized holds it at its start.
    current_->playback->setPlaying(!current_->paused);
}

bool SpeechSynthesizer::pauseSpeakingAtBoundary(SpeechBoundary boundary) {
    core::assertMainThread("SpeechSynthesizer::pauseSpeakingAtBoundary");
    if (!current_ || current_->paused || current_->atStop != Current::AtStop::Nothing) return false;
    OutputMixer::shared().synchronize();
    Playback* playback = current_->playback.get();
    if (!playback || boundary == SpeechBoundary::Immediate) {
        // Not sounding yet (its start is a word boundary too), or at once.
        if (playback) playback->setPlaying(false);
        current_->paused = true;
        post(Report::Pause, current_->utterance);
        return true;
    }
    // Within the last word the utterance simply ends: no word boundary is left to stop at.
    current_->atStop = Current::AtStop::Pause;
    playback->setStopAt(playback->nextWordStart().value_or(kNoLimit));
    return true;
}

bool SpeechSynthesizer::continueSpeaking() {
    core::assertMainThread("SpeechSynthesizer::continueSpeaking");
    if (current_ && !current_->paused && current_->atStop == Current::AtStop::Pause) {
        // Asked to go on before the word boundary came: the pause is called off.
        current_->atStop = Current::AtStop::Nothing;
        if (current_->playback) current_->playback->setStopAt(kNoLimit);
        return true;
    }
    if (!current_ || !current_->paused) return false;
    OutputMixer::shared().synchronize();
    current_->paused = false;
    if (Playback* playback = current_->playback.get()) {
        playback->setStopAt(kNoLimit);
        playback->setPlaying(true);
    }
    post(Report::Continue, current_->utterance);
    return true;
}

bool SpeechSynthesizer::stopSpeakingAtBoundary(SpeechBoundary boundary) {
    core::assertMainThread("SpeechSynthesizer::stopSpeakingAtBoundary");
    if (!current_) return false;
    waiting_.clear();
    OutputMixer::shared().synchronize();
    Playback* playback = current_->playback.get();
    if (boundary == SpeechBoundary::Word && playback && !current_->paused) {
        current_->atStop = Current::AtStop::Cancel;
        playback->setStopAt(playback->nextWordStart().value_or(kNoLimit));
        return true;
    }
    finishCurrent(Report::Cancel);
    return true;
}

void SpeechSynthesizer::playbackEvents(std::uint64_t id) {
    if (!current_ || current_->id != id || !current_->playback) return;
    Playback& playback = *current_->playback;
    const auto& words = playback.audio()->words;
    const int reached = std::min<int>(playback.wordsReached(), static_cast<int>(words.size()));
    for (; current_->wordsReported < reached; ++current_->wordsReported) {
        const SpeechWord& word = words[static_cast<std::size_t>(current_->wordsReported)];
        postWord({word.textOffset, word.textLength}, current_->utterance);
    }
    const int stop = playback.takeStopEvent();
    if (stop == 2) {
        finishCurrent(Report::Finish);
    } else if (stop == 1) {
        const auto atStop = current_->atStop;
        current_->atStop = Current::AtStop::Nothing;
        if (atStop == Current::AtStop::Cancel) {
            finishCurrent(Report::Cancel);
        } else if (atStop == Current::AtStop::Pause) {
            current_->paused = true;
            post(Report::Pause, current_->utterance);
        }
    }
}

void SpeechSynthesizer::finishCurrent(Report report) {
    if (!current_) return;
    current_->cancelled->store(true);
    if (current_->playback) current_->playback->setPlaying(false);
    auto utterance = current_->utterance;
    current_.reset();  // leaves the mixer
    post(report, utterance);
    startNext();
}

void SpeechSynthesizer::post(Report report, const std::shared_ptr<SpeechUtterance>& utterance) {
    core::MainQueue::async([weak = weak_from_this(), report, utterance] {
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

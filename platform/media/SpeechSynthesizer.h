#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/SpeechEngine.h"
#include "platform/media/SpeechUtterance.h"

namespace sondrift::media {

class SpeechSynthesizer;

// Where a pause or a stop takes effect: at once, or where the next word begins.
enum class SpeechBoundary { Immediate, Word };

// A range of the utterance's text (bytes of its UTF-8 string).
struct SpeechRange {
    std::size_t location = 0;
    std::size_t length = 0;
};

// What a synthesizer tells its delegate, always on the main queue, never inline. Every operation
// is optional. Each utterance that starts ends with exactly one finish, failure or cancel
// report; a failed synthesis ends with the failure report after whatever sound was made, and
// a delegate that does not take failures hears it as a finish.
class SpeechSynthesizerDelegate {
  public:
    virtual ~SpeechSynthesizerDelegate() = default;
    virtual void speechSynthesizerDidStartSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                          const SpeechUtterance& utterance) {
        (void)synthesizer, (void)utterance;
    }
    // A word is about to sound.
    virtual void speechSynthesizerWillSpeakRangeOfSpeechString(SpeechSynthesizer& synthesizer,
                                                               SpeechRange range,
                                                               const SpeechUtterance& utterance) {
        (void)synthesizer, (void)range, (void)utterance;
    }
    virtual void speechSynthesizerDidPauseSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                          const SpeechUtterance& utterance) {
        (void)synthesizer, (void)utterance;
    }
    virtual void speechSynthesizerDidContinueSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                             const SpeechUtterance& utterance) {
        (void)synthesizer, (void)utterance;
    }
    virtual void speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                           const SpeechUtterance& utterance) {
        (void)synthesizer, (void)utterance;
    }
    virtual void speechSynthesizerDidCancelSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                           const SpeechUtterance& utterance) {
        (void)synthesizer, (void)utterance;
    }
    // The utterance could not be spoken, or not to its end; why says so in words.
    virtual void speechSynthesizerDidFailSpeechUtterance(SpeechSynthesizer& synthesizer,
                                                         const SpeechUtterance& utterance,
                                                         const core::Error& why) {
        (void)why;
        speechSynthesizerDidFinishSpeechUtterance(synthesizer, utterance);
    }
};

// Speaks utterances one after another through the output mixer, like the phone's speech
// synthesizer. An utterance is synthesized in pieces on the speech queue (SpeechSynthesis)
// into a ring of about 47 seconds that the mixer plays from: it sounds as soon as its first
// piece is made, and the next piece is made while fewer than kLowWaterSeconds are left to
// play, so neither the wait nor the memory grows with the text. Its words' starts come from
// espeak-ng's word events, so a pause at the word boundary stops exactly where the next word
// begins, and continuing resumes from there: the sound heard is the same with or without
// pauses. Utterances spoken while one is under way wait their turn.
//
// Thread safety: made, used and destroyed on the main thread. The speech queue writes the
// ring and the words; the mixer's thread (SDL) or the main thread (clock-paced speakers)
// plays them; they share atomics only.
class SpeechSynthesizer final : public std::enable_shared_from_this<SpeechSynthesizer> {
  public:
    static constexpr double kLowWaterSeconds = 4.0;

    // What is known of the utterance under way (for tools and tests).
    struct Speech {
        std::string language;
        std::string voiceIdentifier;
        bool fellBack = false;
        std::int64_t framesMade = 0;
        bool complete = false;  // framesMade is the whole utterance
        std::vector<SpeechWord> words;  // those found so far
    };

    static std::shared_ptr<SpeechSynthesizer> make();
    ~SpeechSynthesizer();
    SpeechSynthesizer(const SpeechSynthesizer&) = delete;
    SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

    void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void speakUtterance(std::shared_ptr<SpeechUtterance> utterance);
    // False when nothing is speaking or it is paused already.
    bool pauseSpeakingAtBoundary(SpeechBoundary boundary);
    // Resumes a paused utterance, or calls off a pause still waiting for its word boundary.
    // False when there is neither.
    bool continueSpeaking();
    // Stops the current utterance (reported as cancelled) and drops those waiting. False when
    // nothing is speaking.
    bool stopSpeakingAtBoundary(SpeechBoundary boundary);

    // An utterance is under way (being synthesized, sounding or paused).
    bool isSpeaking() const { return current_ != nullptr; }
    bool isPaused() const;

    // Tools and tests: a copy of every frame and word made from now on, handed over on the
    // speech queue as they are made.
    void setSpeechTap(std::shared_ptr<SpeechSink> tap) { tap_ = std::move(tap); }

    // The utterance under way once its first piece is made (nothing before), and how many
    // of its frames have sounded.
    std::optional<Speech> currentSpeech() const;
    std::int64_t currentFrame() const;

  private:
    class Playback;
    struct Current;
    enum class Report { Start, Pause, Continue, Finish, Cancel, Fail };

    SpeechSynthesizer() = default;
    void startNext();
    void requestPiece();
    void pieceDone(std::uint64_t id);
    void playbackEvents(std::uint64_t id);
    void finishCurrent(Report report);
    void post(Report report, const std::shared_ptr<SpeechUtterance>& utterance,
              std::string reason = {});
    void postWord(SpeechRange range, const std::shared_ptr<SpeechUtterance>& utterance);

    std::weak_ptr<SpeechSynthesizerDelegate> delegate_;
    std::shared_ptr<SpeechSink> tap_;
    std::unique_ptr<Current> current_;
    std::deque<std::shared_ptr<SpeechUtterance>> waiting_;
    std::uint64_t nextId_ = 1;
};

}  // namespace sondrift::media

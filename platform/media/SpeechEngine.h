#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sondrift::media {

class SpeechUtterance;

// Where a word begins in synthesized speech: its first frame, and its place in the text
// (bytes of the UTF-8 text).
struct SpeechWord {
    std::int64_t frame = 0;
    std::size_t textOffset = 0;
    std::size_t textLength = 0;
};

// The whole speech of one utterance in memory: mono float samples at 44100 Hz and the words'
// starts, in order. For tools and tests with short texts; the speaker and the bench's file
// take the speech piece by piece (SpeechSink) instead.
struct SpeechAudio {
    std::vector<float> samples;
    std::vector<SpeechWord> words;
    // The language code actually spoken and the espeak-ng voice file used; a voice that could
    // not be set is replaced by en-US (fellBack).
    std::string language;
    std::string voiceIdentifier;
    bool fellBack = false;
    // Set when synthesis failed; the samples then hold what was made before the failure.
    std::string error;

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()); }
    bool failed() const { return !error.empty(); }
};

// What to synthesize, in espeak-ng's terms (SpeechEngine::requestFor makes it from an utterance).
struct SpeechRequest {
    std::string text;
    std::string language;          // the code asked for
    std::string espeakName;        // the voice to set
    std::string espeakIdentifier;  // the voice file that name must resolve to
    int wordsPerMinute = 175;
    int pitch = 50;
};

// Takes synthesized speech as it is made, on the speech queue: consecutive mono frames at
// 44100 Hz, and the words in order. A word may be told before the frames it begins in.
class SpeechSink {
  public:
    virtual ~SpeechSink() = default;
    virtual void speechFrames(const float* samples, std::int64_t count) = 0;
    virtual void speechWord(const SpeechWord& word) = 0;
    // A piece has ended (the synthesis may have finished with it), before its completion is
    // posted to the main queue.
    virtual void speechPieceEnded() {}
};

// One utterance's synthesis, made piece by piece so that the memory it needs does not grow
// with the text. A piece runs espeak-ng on the rest of the text and breaks off where a new
// sentence begins once it has made about kPieceSeconds of speech (the first piece, which the
// listener waits for, kFirstPieceSeconds), where a clause ends after twice that, or where a
// word begins after three times that (text without sentences); the next piece starts
// espeak-ng again at that point of the text. The rate doubling carries on
// across pieces, so the frames join without a seam, and where the breaks fall depends only
// on the text and the voice: the speech is the same however it is taken.
//
// Thread safety: the pieces run on the speech queue, one at a time (SpeechEngine); the voice
// fields and state may be read on another thread once a piece's completion has reached it.
class SpeechSynthesis {
  public:
    static constexpr double kPieceSeconds = 6.0;
    static constexpr double kFirstPieceSeconds = 1.0;

    explicit SpeechSynthesis(SpeechRequest request);
    ~SpeechSynthesis();
    SpeechSynthesis(const SpeechSynthesis&) = delete;
    SpeechSynthesis& operator=(const SpeechSynthesis&) = delete;

    const SpeechRequest& request() const { return request_; }
    // Every piece has been made (or the synthesis failed or was called off).
    bool finished() const { return finished_.load(); }
    // Frames handed to sinks so far.
    std::int64_t framesMade() const { return framesMade_.load(); }
    // Known after the first piece, as in SpeechAudio.
    const std::string& language() const { return language_; }
    const std::string& voiceIdentifier() const { return voiceIdentifier_; }
    bool fellBack() const { return fellBack_; }
    const std::string& error() const { return error_; }
    // The failure in the user's words ("no voice is installed for this language"), set with
    // the error; error() is the engine's own account, for the log.
    const std::string& reason() const { return reason_; }

    // The conversion from espeak-ng's rate to the mixer's, and what one espeak-ng call
    // gathers (in SpeechEngine.cpp).
    class Rate;
    struct Piece;

  private:
    friend class SpeechEngine;

    // Speech queue: makes the next piece into sink; once *cancelled is set, espeak-ng is told
    // to stop at its next block and the synthesis ends.
    void runPiece(SpeechSink& sink, const std::atomic<bool>* cancelled);
    void deliver(SpeechSink& sink, const std::vector<float>& frames);
    // Ends the synthesis; a failure gives its error for the log and its reason for the user
    // (a generic one when none is given).
    void finish(SpeechSink& sink, std::string error, std::string reason = {});

    SpeechRequest request_;
    std::size_t textOffset_ = 0;     // bytes of the text already spoken
    std::int64_t engineSamples_ = 0;  // espeak-ng samples kept so far
    std::int64_t lastWordFrame_ = -1;
    std::unique_ptr<Rate> rate_;
    bool started_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<std::int64_t> framesMade_{0};
    std::string language_;
    std::string voiceIdentifier_;
    std::string voiceName_;
    bool fellBack_ = false;
    std::string error_;
    std::string reason_;
};

// espeak-ng behind one serial queue ("SpeechSynthesisQueue"): the library keeps its state in
// globals and is not re-entrant, so every call into it, from every synthesizer and tool of the
// process, runs as a job of that queue. Its speech (22050 Hz) is brought to the mixer's rate.
//
// Thread safety: any thread may submit; the waiting forms must not be called from the queue.
class SpeechEngine {
  public:
    static constexpr int kSampleRate = 44100;

    static SpeechRequest requestFor(const SpeechUtterance& utterance);

    // Starts espeak-ng on the queue ahead of the first synthesis (it loads its data), so that
    // a screen that will speak does not make its first utterance wait for it.
    static void prepare();

    // Makes the synthesis's next piece into sink on the queue; the completion runs on the
    // main queue, exactly once, when the piece is done (synthesis->finished() says whether it
    // was the last). Once *cancelled is set, espeak-ng is told to stop at its next block.
    static void synthesizePiece(std::shared_ptr<SpeechSynthesis> synthesis,
                                std::shared_ptr<SpeechSink> sink,
                                std::shared_ptr<std::atomic<bool>> cancelled,
                                std::function<void()> completion);
    // Every piece into sink, one after another, on the calling thread's behalf (tools).
    static void synthesizeAndWait(SpeechSynthesis& synthesis, SpeechSink& sink);
    // The whole speech in memory (tools and tests, short texts).
    static std::shared_ptr<const SpeechAudio> synthesizeAndWait(const SpeechRequest& request);

    // Tests: the next synthesis fails before it starts, or after its first block of sound.
    enum class Failure { None, AtStart, Midway };
    static void failNextSynthesisForTesting(Failure failure);
};

}  // namespace sondrift::media

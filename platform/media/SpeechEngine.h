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

// The speech of one utterance: mono float samples at 44100 Hz and the words' starts, in order.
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

// espeak-ng behind one serial queue ("SpeechSynthesisQueue"): the library keeps its state in
// globals and is not re-entrant, so every call into it, from every synthesizer and tool of the
// process, runs as a job of that queue. A job synthesizes a whole utterance into memory
// (espeak-ng's synchronous mode, with its word events) and resamples it to the mixer's rate.
//
// Thread safety: any thread may submit; synthesizeAndWait must not be called from the queue.
class SpeechEngine {
  public:
    static constexpr int kSampleRate = 44100;

    static SpeechRequest requestFor(const SpeechUtterance& utterance);

    // Synthesizes on the queue; the completion runs on the main queue, exactly once, with the
    // audio (never null; failures carry their error). Once *cancelled is set, espeak-ng is told
    // to stop at its next block and the audio so far is answered.
    static void synthesize(SpeechRequest request, std::shared_ptr<std::atomic<bool>> cancelled,
                           std::function<void(std::shared_ptr<const SpeechAudio>)> completion);
    // The same on the calling thread's behalf: waits for the queue's answer (tools).
    static std::shared_ptr<const SpeechAudio> synthesizeAndWait(const SpeechRequest& request);

    // Tests: the next synthesis fails before it starts, or after its first block of sound.
    enum class Failure { None, AtStart, Midway };
    static void failNextSynthesisForTesting(Failure failure);
};

}  // namespace sondrift::media

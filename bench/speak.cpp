// sondrift-bench speak LANGUAGE_CODE RATE PITCH TEXT OUT.wav
// Speaks TEXT as the text-to-audio screen does (the language code of its list, the rate and
// pitch sliders' values) and writes the speech into OUT as a mono 16-bit 44100 Hz WAVE file.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchCommands.h"
#include "platform/media/WaveWriter.h"
#include "platform/media/SpeechEngine.h"
#include "platform/media/SpeechSynthesisVoice.h"
#include "platform/media/SpeechUtterance.h"

namespace {

// Besides requiring that strtod consume the whole text, this refuses "inf" and "nan", so such
// values print the usage.
bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

int runSpeak(const std::vector<std::string>& args);

const sondrift::bench::Command kSpeak{
    "speak", "LANGUAGE_CODE RATE PITCH TEXT OUT.wav",
    "speaks TEXT in the voice of LANGUAGE_CODE (e.g. en-US) at RATE (0..1) and PITCH (0.5..2) "
    "into the mono WAVE file OUT",
    runSpeak};

int runSpeak(const std::vector<std::string>& args) {
    using namespace sondrift::media;
    double rate = 0, pitch = 0;
    // Only the count and the two numbers are checked; RATE and PITCH outside the ranges in the
    // help text are passed on as they are.
    if (args.size() != 5 || !parseNumber(args[1], rate) || !parseNumber(args[2], pitch))
        return sondrift::bench::printUsage(kSpeak);
    auto utterance = SpeechUtterance::speechUtteranceWithString(args[3]);
    utterance->setRate(static_cast<float>(rate));
    utterance->setPitchMultiplier(static_cast<float>(pitch));
    // When no voice matches the code, the run still goes on, with a warning that names the default
    // language.
    utterance->setVoice(SpeechSynthesisVoice::voiceWithLanguage(args[0]));
    if (!utterance->voice())
        std::fprintf(stderr, "speak: no voice for \"%s\"; speaking %s\n", args[0].c_str(),
                     SpeechSynthesisVoice::kDefaultLanguage);

    std::string error;
    // The file is opened at the engine's rate with one channel before anything is spoken, so a bad
    // output path fails without synthesis.
    auto writer = WaveWriter::create(args[4], SpeechEngine::kSampleRate, 1, &error);
    if (!writer) {
        std::fprintf(stderr, "speak: %s\n", error.c_str());
        return 1;
    }
    // The speech goes into the file as it is made, a block at a time.
    struct FileSink final : SpeechSink {
        WaveWriter& writer;
        std::chrono::steady_clock::time_point start;
        std::vector<std::int16_t> pcm;
        std::int64_t frames = 0;
        std::size_t words = 0;
        // -1 means no block has arrived yet; the report clamps it to 0 with std::max, so a silent
        // run shows 0.000.
        double firstSound = -1;
        // Starts true and is ANDed with each write; writer.write comes first so every block is
        // still written after a failure, yet one failed block fails the run.
        bool written = true;
        FileSink(WaveWriter& w, std::chrono::steady_clock::time_point s) : writer(w), start(s) {}
        void speechFrames(const float* samples, std::int64_t count) override {
            if (firstSound < 0)
                firstSound = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                 .count();
            // One buffer is reused and resized to each block's count.
            pcm.resize(static_cast<std::size_t>(count));
            std::transform(samples, samples + count, pcm.begin(), [](float s) {
                // Clamped to [-1, 1], scaled and rounded: 1.0 gives 32767, -1.0 gives -32767, 0.5
                // gives 16384.
                return static_cast<std::int16_t>(std::lrintf(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
            });
            written = writer.write(pcm.data(), count) && written;
            // Counts every block, written or not; 88200 frames at 44100 Hz report 2.000 s.
            frames += count;
        }
        void speechWord(const SpeechWord&) override { ++words; }
    };
    // The sink and the total share this start, so the first sound is timed from just before
    // synthesis.
    const auto start = std::chrono::steady_clock::now();
    FileSink sink(*writer, start);
    SpeechSynthesis synthesis(SpeechEngine::requestFor(*utterance));
    // The sink's counters and the synthesis result are read only after this call returns.
    SpeechEngine::synthesizeAndWait(synthesis, sink);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // finish is tried only when every block was written.
    const bool written = sink.written && writer->finish();
    std::fprintf(stderr,
                 "speak: %s, voice %s%s, %.3f s of speech, %zu words, first sound after %.3f s, "
                 "synthesized in %.3f s\n",
                 synthesis.error().empty() ? "spoken" : synthesis.error().c_str(),
                 synthesis.voiceIdentifier().c_str(), synthesis.fellBack() ? " (fallback)" : "",
                 static_cast<double>(sink.frames) / SpeechEngine::kSampleRate, sink.words,
                 std::max(sink.firstSound, 0.0), seconds);
    // Parsed as (written && no error) ? 0 : 1; a fallback voice alone does not fail the run.
    return written && synthesis.error().empty() ? 0 : 1;
}

// Registered while this file's statics are initialized, like the other bench commands.
const bool kRegistered = sondrift::bench::registerCommand(kSpeak);

}  // namespace

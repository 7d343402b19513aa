#include "platform/media/SpeechEngine.h"

#include <espeak-ng/speak_lib.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <future>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/media/SpeechSynthesisVoice.h"
#include "platform/media/SpeechUtterance.h"

namespace sondrift::media {
namespace {

std::atomic<int> injectedFailure{0};

const std::shared_ptr<core::DispatchQueue>& speechQueue() {
    static const auto queue = core::DispatchQueue::serial("SpeechSynthesisQueue");
    return queue;
}

// What espeak-ng's callback gathers during one espeak_Synth call. Only the speech queue
// touches it, one synthesis at a time.
struct Collector {
    std::vector<short> samples;
    struct Event {
        int sample;
        int character;  // 1-based position in the text, in characters
        int length;     // in characters
    };
    std::vector<Event> words;
    const std::atomic<bool>* cancelled = nullptr;
    bool failMidway = false;
    bool abortedByFailure = false;
};
Collector* current = nullptr;

int onSynth(short* wav, int count, espeak_EVENT* events) {
    Collector* into = current;
    if (!into) return 1;
    if (wav && count > 0) into->samples.insert(into->samples.end(), wav, wav + count);
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event)
        if (event->type == espeakEVENT_WORD)
            into->words.push_back({event->sample, event->text_position, event->length});
    if (into->failMidway && !into->samples.empty()) {
        into->abortedByFailure = true;
        return 1;
    }
    return into->cancelled && into->cancelled->load() ? 1 : 0;
}

// Starts espeak-ng once for the process; its sample rate, or 0 when it cannot start.
int engineRate(std::string* error) {
    static int rate = [] {
        // DONT_EXIT: without it a missing data folder ends the whole process.
        const int r =
            espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(onSynth);
        return r > 0 ? r : 0;
    }();
    if (rate == 0 && error) *error = "espeak-ng cannot start (is espeak-ng-data installed?)";
    return rate;
}

// Sets the voice and checks that espeak-ng now holds the voice file meant; a failed call leaves
// espeak-ng's previous voice in place, which must never speak by accident.
bool setVoice(const std::string& name, const std::string& identifier) {
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
    const espeak_VOICE* voice = espeak_GetCurrentVoice();
    return voice && voice->identifier && identifier == voice->identifier;
}

// Byte offset in UTF-8 text of the character with the 0-based index (the end when beyond).
std::size_t byteOffsetOfCharacter(const std::string& text, std::size_t character) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < character; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// Doubles the rate with a half-band interpolator: the even output samples are the input ones,
// the odd ones lie between them on a Blackman-windowed sinc of 2·kHalfTaps taps. espeak-ng
// speaks at 22050 Hz, so this is the usual path, and it is several times faster than the
// general resampler while keeping every word's frame at exactly twice its sample.
std::vector<float> doubleRate(const std::vector<short>& in) {
    constexpr int kHalfTaps = 16;
    static const auto taps = [] {
        std::array<float, kHalfTaps> c{};
        double sum = 0;
        for (int k = 0; k < kHalfTaps; ++k) {
            const double t = k + 0.5;
            const double sinc = std::sin(M_PI * t) / (M_PI * t);
            const double window = 0.42 + 0.5 * std::cos(M_PI * t / kHalfTaps) +
                                  0.08 * std::cos(2 * M_PI * t / kHalfTaps);
            c[static_cast<std::size_t>(k)] = static_cast<float>(sinc * window);
            sum += 2 * sinc * window;
        }
        for (float& value : c) value = static_cast<float>(value / sum);
        return c;
    }();
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    auto at = [&](std::ptrdiff_t i) {
        return i < 0 || i >= n ? 0.0f : in[static_cast<std::size_t>(i)] / 32768.0f;
    };
    std::vector<float> out(in.size() * 2);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        float odd = 0;
        if (i >= kHalfTaps && i + kHalfTaps < n) {
            const short* x = in.data() + i;
            for (int k = 0; k < kHalfTaps; ++k)
                odd += taps[static_cast<std::size_t>(k)] * static_cast<float>(x[-k] + x[1 + k]);
            odd /= 32768.0f;
        } else {
            for (int k = 0; k < kHalfTaps; ++k)
                odd += taps[static_cast<std::size_t>(k)] * (at(i - k) + at(i + 1 + k));
        }
        out[static_cast<std::size_t>(2 * i)] = at(i);
        out[static_cast<std::size_t>(2 * i + 1)] = odd;
    }
    return out;
}

// Mono 16-bit samples at `from` Hz to floats at `to` Hz, exactly round(n·to/from) of them.
std::vector<float> resample(const std::vector<short>& in, int from, int to, std::string* error) {
    if (to == 2 * from) return doubleRate(in);
    const auto wanted = static_cast<std::size_t>(
        std::llround(static_cast<double>(in.size()) * to / static_cast<double>(from)));
    std::vector<float> out;
    if (in.empty()) return out;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, to, &mono, AV_SAMPLE_FMT_S16, from, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        if (error) *error = "the speech cannot be resampled";
        return out;
    }
    out.resize(wanted + 256);
    auto* outData = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* inData = reinterpret_cast<const std::uint8_t*>(in.data());
    int made = swr_convert(swr, &outData, static_cast<int>(out.size()), &inData,
                           static_cast<int>(in.size()));
    if (made >= 0) {
        auto* tail = reinterpret_cast<std::uint8_t*>(out.data() + made);
        const int flushed =
            swr_convert(swr, &tail, static_cast<int>(out.size()) - made, nullptr, 0);
        if (flushed > 0) made += flushed;
    }
    swr_free(&swr);
    if (made < 0) {
        if (error) *error = "the speech cannot be resampled";
        out.clear();
        return out;
    }
    out.resize(static_cast<std::size_t>(made));
    out.resize(wanted, 0.0f);
    return out;
}

// One synthesis, on the speech queue.
std::shared_ptr<SpeechAudio> run(const SpeechRequest& request, const std::atomic<bool>* cancelled) {
    auto audio = std::make_shared<SpeechAudio>();
    const int failure = injectedFailure.exchange(0);
    std::string error;
    const int rate = engineRate(&error);
    if (rate == 0 || failure == static_cast<int>(SpeechEngine::Failure::AtStart)) {
        audio->error = rate == 0 ? error : "the synthesizer did not start";
        return audio;
    }

    audio->language = request.language;
    audio->voiceIdentifier = request.espeakIdentifier;
    if (!setVoice(request.espeakName, request.espeakIdentifier)) {
        auto fallback =
            SpeechSynthesisVoice::voiceWithLanguage(SpeechSynthesisVoice::kDefaultLanguage);
        core::logLine("Speech: the voice \"%s\" for %s cannot be set; speaking %s instead",
                      request.espeakName.c_str(), request.language.c_str(),
                      SpeechSynthesisVoice::kDefaultLanguage);
        if (!fallback || !setVoice(fallback->espeakName(), fallback->espeakIdentifier())) {
            audio->error = "no voice can be set";
            return audio;
        }
        audio->fellBack = true;
        audio->language = fallback->language();
        audio->voiceIdentifier = fallback->espeakIdentifier();
    }
    // Every parameter is set for each utterance: espeak-ng keeps them from the last one.
    espeak_SetParameter(espeakRATE, std::clamp(request.wordsPerMinute, 80, 449), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(request.pitch, 0, 100), 0);
    espeak_SetParameter(espeakRANGE, 50, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    espeak_SetParameter(espeakPUNCTUATION, espeakPUNCT_NONE, 0);

    Collector collector;
    collector.cancelled = cancelled;
    collector.failMidway = failure == static_cast<int>(SpeechEngine::Failure::Midway);
    current = &collector;
    // Plain UTF-8 text: no SSML, so typed markup is spoken, never interpreted.
    const espeak_ERROR status = espeak_Synth(request.text.c_str(), request.text.size() + 1, 0,
                                             POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    current = nullptr;
    if (collector.abortedByFailure)
        audio->error = "the synthesis broke off";
    else if (status != EE_OK)
        audio->error = "espeak-ng answered " + std::to_string(static_cast<int>(status));

    audio->samples = resample(collector.samples, rate, SpeechEngine::kSampleRate, &error);
    if (audio->samples.empty() && !collector.samples.empty() && audio->error.empty())
        audio->error = error;
    const std::int64_t frames = audio->frames();
    std::int64_t last = -1;
    for (const Collector::Event& word : collector.words) {
        const auto frame = static_cast<std::int64_t>(
            std::llround(static_cast<double>(word.sample) * SpeechEngine::kSampleRate / rate));
        // Words are kept in order and inside the sound, so a pause lands where sound is.
        if (frame < last || frame >= frames) continue;
        last = frame;
        const std::size_t start = byteOffsetOfCharacter(
            request.text, static_cast<std::size_t>(std::max(word.character - 1, 0)));
        const std::size_t end = byteOffsetOfCharacter(
            request.text,
            static_cast<std::size_t>(std::max(word.character - 1, 0) + std::max(word.length, 0)));
        audio->words.push_back({frame, start, end - start});
    }
    if (audio->failed())
        core::logLine("Speech: %s (%s)", audio->error.c_str(), request.language.c_str());
    return audio;
}

}  // namespace

SpeechRequest SpeechEngine::requestFor(const SpeechUtterance& utterance) {
    auto voice = utterance.voice();
    if (!voice)
        voice = SpeechSynthesisVoice::voiceWithLanguage(SpeechSynthesisVoice::kDefaultLanguage);
    SpeechRequest request;
    request.text = utterance.speechString();
    request.language = voice->language();
    request.espeakName = voice->espeakName();
    request.espeakIdentifier = voice->espeakIdentifier();
    request.wordsPerMinute = SpeechUtterance::wordsPerMinute(utterance.rate());
    request.pitch = SpeechUtterance::espeakPitch(utterance.pitchMultiplier());
    return request;
}

void SpeechEngine::synthesize(SpeechRequest request, std::shared_ptr<std::atomic<bool>> cancelled,
                              std::function<void(std::shared_ptr<const SpeechAudio>)> completion) {
    speechQueue()->async([request = std::move(request), cancelled = std::move(cancelled),
                          completion = std::move(completion)]() mutable {
        std::shared_ptr<const SpeechAudio> audio = run(request, cancelled.get());
        core::MainQueue::async([completion = std::move(completion), audio] { completion(audio); });
    });
}

std::shared_ptr<const SpeechAudio> SpeechEngine::synthesizeAndWait(const SpeechRequest& request) {
    std::promise<std::shared_ptr<const SpeechAudio>> answer;
    auto future = answer.get_future();
    speechQueue()->async([&request, &answer] { answer.set_value(run(request, nullptr)); });
    return future.get();
}

void SpeechEngine::failNextSynthesisForTesting(Failure failure) {
    injectedFailure.store(static_cast<int>(failure));
}

}  // namespace sondrift::media

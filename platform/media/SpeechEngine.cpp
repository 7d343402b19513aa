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
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/media/SpeechSynthesisVoice.h"
#include "platform/media/SpeechUtterance.h"

namespace sondrift::media {
namespace {

std::atomic<int> injectedFailure{0};

// What a failed synthesis tells the user.
constexpr const char* kNoSpeechReason = "the voices for speech are not installed";
constexpr const char* kNoVoiceReason = "no voice is installed for this language";
constexpr const char* kBrokeOffReason = "the speech stopped before the end of the text";

const std::shared_ptr<core::DispatchQueue>& speechQueue() {
    static const auto queue = core::DispatchQueue::serial("SpeechSynthesisQueue");
    return queue;
}

// Byte offset in UTF-8 text of the character with the 0-based index (the end when beyond).
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t character) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < character; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// Whether the pronunciation dictionary of a voice file is in the voice data. espeak-ng sets a
// voice whose dictionary is missing all the same and then speaks next to nothing, so that voice
// counts as not there. The dictionary is the one the voice file names, else that of its first
// language without the region ("en-us": "en"). A voice file that cannot be read is left for
// espeak-ng to judge.
bool hasDictionary(const std::string& identifier) {
    const char* data = nullptr;
    espeak_Info(&data);
    if (!data || !*data) return true;
    const std::filesystem::path folder(data);
    std::ifstream voiceFile(folder / "lang" / identifier);
    if (!voiceFile) return true;
    std::string dictionary;
    std::string line;
    while (std::getline(voiceFile, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value)) continue;
        if (key == "dictionary") {
            dictionary = value;
            break;
        }
        if (key == "language" && dictionary.empty()) dictionary = value.substr(0, value.find('-'));
    }
    if (dictionary.empty()) return true;
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / (dictionary + "_dict"), ec);
}

// Whether the English dictionary is in the voice data. espeak-ng switches to English for the
// English words of any other language and, without that dictionary, may crash doing so: no
// voice can be trusted then.
bool hasEnglishDictionary() {
    const char* data = nullptr;
    espeak_Info(&data);
    if (!data || !*data) return true;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(data) / "en_dict", ec);
}

// Sets the voice and checks that espeak-ng now holds the voice file meant, with its dictionary;
// a failed call leaves espeak-ng's previous voice in place, which must never speak by accident.
bool setVoice(const std::string& name, const std::string& identifier) {
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
    const espeak_VOICE* voice = espeak_GetCurrentVoice();
    return voice && voice->identifier && identifier == voice->identifier &&
           hasDictionary(identifier);
}

}  // namespace

// espeak-ng's speech brought to the mixer's rate as it comes, block by block.
class SpeechSynthesis::Rate {
  public:
    virtual ~Rate() = default;
    // Starts the conversion from `from` Hz; null with the reason when it cannot.
    static std::unique_ptr<Rate> make(int from, std::string* error);
    // Appends to `out` what `count` more samples make.
    virtual void push(const short* samples, int count, std::vector<float>& out) = 0;
    // Appends what is still held back, as if silence followed.
    virtual void flush(std::vector<float>& out) = 0;
    // The output frame of an input sample.
    virtual std::int64_t frameOf(std::int64_t sample) const = 0;
};

namespace {

// Doubles the rate with a half-band interpolator: the even output samples are the input ones,
// the odd ones lie between them on a Blackman-windowed sinc of 2·kHalfTaps taps. espeak-ng
// speaks at 22050 Hz, so this is the usual path, and it is several times faster than the
// general resampler while keeping every word's frame at exactly twice its sample. An odd
// sample needs the kHalfTaps inputs after it, so that many are held back until more come.
class Doubler final : public SpeechSynthesis::Rate {
  public:
    Doubler() : in_(kHalfTaps, 0.0f) {}

    void push(const short* samples, int count, std::vector<float>& out) override {
        for (int i = 0; i < count; ++i) in_.push_back(samples[i] / 32768.0f);
        pushed_ += count;
        emitBelow(pushed_ - kHalfTaps, out);
    }

    void flush(std::vector<float>& out) override {
        in_.insert(in_.end(), kHalfTaps, 0.0f);
        emitBelow(pushed_, out);
    }

    std::int64_t frameOf(std::int64_t sample) const override { return 2 * sample; }

  private:
    static constexpr int kHalfTaps = 16;

    static const std::array<float, kHalfTaps>& taps() {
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
        return taps;
    }

    // Emits the pairs of the inputs before `end`, keeping the kHalfTaps before the next one.
    void emitBelow(std::int64_t end, std::vector<float>& out) {
        const auto& c = taps();
        for (; next_ < end; ++next_) {
            const float* x = in_.data() + (next_ - base_);
            float odd = 0;
            for (int k = 0; k < kHalfTaps; ++k)
                odd += c[static_cast<std::size_t>(k)] * (x[-k] + x[1 + k]);
            out.push_back(x[0]);
            out.push_back(odd);
        }
        const std::int64_t drop = next_ - kHalfTaps - base_;
        if (drop > 0) {
            in_.erase(in_.begin(), in_.begin() + drop);
            base_ += drop;
        }
    }

    std::vector<float> in_;                // the inputs from index base_ on (zeros before 0)
    std::int64_t base_ = -kHalfTaps;
    std::int64_t next_ = 0;    // the next input whose pair is to be emitted
    std::int64_t pushed_ = 0;  // inputs taken
};

// Any other rate, through libswresample.
class Resampler final : public SpeechSynthesis::Rate {
  public:
    explicit Resampler(int from) : from_(from) {}
    ~Resampler() override { swr_free(&swr_); }

    bool open() {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        return swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, SpeechEngine::kSampleRate,
                                   &mono, AV_SAMPLE_FMT_S16, from_, 0, nullptr) >= 0 &&
               swr_init(swr_) >= 0;
    }

    void push(const short* samples, int count, std::vector<float>& out) override {
        convert(reinterpret_cast<const std::uint8_t*>(samples), count, out);
    }
    void flush(std::vector<float>& out) override { convert(nullptr, 0, out); }

    std::int64_t frameOf(std::int64_t sample) const override {
        return std::llround(static_cast<double>(sample) * SpeechEngine::kSampleRate / from_);
    }

  private:
    void convert(const std::uint8_t* in, int count, std::vector<float>& out) {
        const int room = swr_get_out_samples(swr_, count);
        if (room <= 0) return;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room));
        auto* to = reinterpret_cast<std::uint8_t*>(out.data() + at);
        const int made = swr_convert(swr_, &to, room, in ? &in : nullptr, count);
        out.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    }

    int from_;
    SwrContext* swr_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeechSynthesis::Rate> SpeechSynthesis::Rate::make(int from, std::string* error) {
    if (from * 2 == SpeechEngine::kSampleRate) return std::make_unique<Doubler>();
    auto resampler = std::make_unique<Resampler>(from);
    if (resampler->open()) return resampler;
    if (error) *error = "the speech cannot be resampled";
    return nullptr;
}

namespace {

// Starts espeak-ng once for the process; its sample rate, or 0 when it cannot start.
int engineRate(std::string* error);

}  // namespace

// What one espeak_Synth call of a piece gathers: where it stands, where it breaks off.
// Only the speech queue touches it, one piece at a time.
struct SpeechSynthesis::Piece {
    Piece(SpeechSynthesis& owner, SpeechSink& into, const std::atomic<bool>* cancel,
          std::string_view rest, std::int64_t samples)
        : synthesis(owner), sink(into), cancelled(cancel), text(rest), target(samples) {}

    SpeechSynthesis& synthesis;
    SpeechSink& sink;
    const std::atomic<bool>* cancelled;
    std::string_view text;  // the rest of the utterance's text
    std::int64_t target;    // engine samples after which a new sentence breaks the piece
    std::int64_t taken = 0;  // engine samples of this piece kept
    bool failMidway = false;
    bool brokeOff = false;
    bool cut = false;
    std::size_t cutCharacter = 0;  // where the next piece starts, in characters of `text`
    std::vector<espeak_EVENT> words;  // told once the sound they begin in has come
    std::vector<float> converted;

    // Whether the piece breaks off at this event: a sentence once it is long enough, a clause
    // when it is twice as long, a word when it is three times as long.
    bool breaksAt(const espeak_EVENT& event) const {
        const std::int64_t sample = event.sample;
        if (sample <= 0 || event.text_position < 2) return false;
        switch (event.type) {
            case espeakEVENT_SENTENCE:
                return sample >= target;
            case espeakEVENT_END:
                return sample >= 2 * target;
            case espeakEVENT_WORD:
                return sample >= 3 * target;
            default:
                return false;
        }
    }

    int take(short* wav, int count, espeak_EVENT* events) {
        const std::int64_t end = taken + std::max(count, 0);
        std::int64_t keep = end;
        for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if (e->sample < taken || e->sample > end || !breaksAt(*e)) continue;
            keep = e->sample;
            cut = true;
            cutCharacter = static_cast<std::size_t>(e->text_position - 1);
            break;
        }
        // espeak-ng also tells empty words (after a synthesis that was broken off, among
        // others); they begin no word of the text.
        for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
            if (e->type == espeakEVENT_WORD && e->length > 0 && e->text_position > 0)
                words.push_back(*e);
        // Words at or past the break are spoken again by the next piece.
        std::size_t told = 0;
        while (told < words.size() && words[told].sample < keep) word(words[told++]);
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(told));
        converted.clear();
        if (wav && keep > taken) synthesis.rate_->push(wav, static_cast<int>(keep - taken), converted);
        synthesis.deliver(sink, converted);
        taken = keep;
        if (failMidway && taken > 0) {
            brokeOff = true;
            return 1;
        }
        if (cut) return 1;
        return cancelled && cancelled->load() ? 1 : 0;
    }

    void word(const espeak_EVENT& event) {
        const auto character = static_cast<std::size_t>(std::max(event.text_position - 1, 0));
        const std::size_t start = byteOffsetOfCharacter(text, character);
        const std::size_t end =
            byteOffsetOfCharacter(text, character + static_cast<std::size_t>(std::max(event.length, 0)));
        const std::int64_t frame =
            synthesis.rate_->frameOf(synthesis.engineSamples_ + event.sample);
        // Words are kept in order, so a pause lands where sound is.
        if (frame < synthesis.lastWordFrame_) return;
        synthesis.lastWordFrame_ = frame;
        sink.speechWord({frame, synthesis.textOffset_ + start, end - start});
    }
};

namespace {

SpeechSynthesis::Piece* current = nullptr;

int onSynth(short* wav, int count, espeak_EVENT* events) {
    return current ? current->take(wav, count, events) : 1;
}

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

}  // namespace

SpeechSynthesis::SpeechSynthesis(SpeechRequest request) : request_(std::move(request)) {}

SpeechSynthesis::~SpeechSynthesis() = default;

void SpeechSynthesis::deliver(SpeechSink& sink, const std::vector<float>& frames) {
    if (frames.empty()) return;
    sink.speechFrames(frames.data(), static_cast<std::int64_t>(frames.size()));
    framesMade_.fetch_add(static_cast<std::int64_t>(frames.size()));
}

void SpeechSynthesis::finish(SpeechSink& sink, std::string error, std::string reason) {
    if (rate_) {
        std::vector<float> tail;
        rate_->flush(tail);
        deliver(sink, tail);
    }
    if (!error.empty() && reason.empty()) reason = kBrokeOffReason;
    error_ = std::move(error);
    reason_ = std::move(reason);
    if (!error_.empty())
        core::logLine("Speech: %s (%s)", error_.c_str(), request_.language.c_str());
    finished_.store(true);
}

void SpeechSynthesis::runPiece(SpeechSink& sink, const std::atomic<bool>* cancelled) {
    if (finished()) return;
    const bool first = !started_;
    started_ = true;
    const int failure = first ? injectedFailure.exchange(0) : 0;
    std::string error;
    const int rate = engineRate(&error);
    if (rate == 0 || failure == static_cast<int>(SpeechEngine::Failure::AtStart)) {
        finish(sink, rate == 0 ? error : "the synthesizer did not start", kNoSpeechReason);
        return;
    }
    if (first && !hasEnglishDictionary()) {
        finish(sink, "espeak-ng's English dictionary is missing", kNoSpeechReason);
        return;
    }
    if (first) {
        rate_ = Rate::make(rate, &error);
        if (!rate_) {
            finish(sink, error, kNoSpeechReason);
            return;
        }
        language_ = request_.language;
        voiceName_ = request_.espeakName;
        voiceIdentifier_ = request_.espeakIdentifier;
        if (!setVoice(voiceName_, voiceIdentifier_)) {
            auto fallback =
                SpeechSynthesisVoice::voiceWithLanguage(SpeechSynthesisVoice::kDefaultLanguage);
            core::logLine("Speech: the voice \"%s\" for %s cannot be set; speaking %s instead",
                          request_.espeakName.c_str(), request_.language.c_str(),
                          SpeechSynthesisVoice::kDefaultLanguage);
            if (!fallback || !setVoice(fallback->espeakName(), fallback->espeakIdentifier())) {
                finish(sink, "no voice can be set", kNoVoiceReason);
                return;
            }
            fellBack_ = true;
            language_ = fallback->language();
            voiceName_ = fallback->espeakName();
            voiceIdentifier_ = fallback->espeakIdentifier();
        }
    } else if (!setVoice(voiceName_, voiceIdentifier_)) {
        // Another synthesis between two pieces left espeak-ng on its own voice.
        finish(sink, "no voice can be set");
        return;
    }
    // Every parameter is set for each piece: espeak-ng keeps them from the last synthesis.
    espeak_SetParameter(espeakRATE, std::clamp(request_.wordsPerMinute, 80, 449), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(request_.pitch, 0, 100), 0);
    espeak_SetParameter(espeakRANGE, 50, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    espeak_SetParameter(espeakPUNCTUATION, espeakPUNCT_NONE, 0);

    const std::string_view rest = std::string_view(request_.text).substr(textOffset_);
    const double seconds = first ? kFirstPieceSeconds : kPieceSeconds;
    Piece piece(*this, sink, cancelled, rest, static_cast<std::int64_t>(seconds * rate));
    piece.failMidway = failure == static_cast<int>(SpeechEngine::Failure::Midway);
    current = &piece;
    // Plain UTF-8 text: no SSML, so typed markup is spoken, never interpreted. The text ends
    // at the string's own terminating zero.
    const espeak_ERROR status = espeak_Synth(request_.text.c_str() + textOffset_, rest.size() + 1,
                                             0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                             nullptr);
    current = nullptr;

    if (piece.brokeOff) {
        finish(sink, "the synthesis broke off");
    } else if (cancelled && cancelled->load()) {
        finish(sink, {});
    } else if (piece.cut) {
        engineSamples_ += piece.taken;
        textOffset_ += byteOffsetOfCharacter(rest, piece.cutCharacter);
        if (isBlank(std::string_view(request_.text).substr(textOffset_))) finish(sink, {});
    } else if (status != EE_OK) {
        finish(sink, "espeak-ng answered " + std::to_string(static_cast<int>(status)));
    } else {
        finish(sink, {});
    }
}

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

void SpeechEngine::prepare() {
    speechQueue()->async([] { engineRate(nullptr); });
}

void SpeechEngine::synthesizePiece(std::shared_ptr<SpeechSynthesis> synthesis,
                                   std::shared_ptr<SpeechSink> sink,
                                   std::shared_ptr<std::atomic<bool>> cancelled,
                                   std::function<void()> completion) {
    speechQueue()->async([synthesis = std::move(synthesis), sink = std::move(sink),
                          cancelled = std::move(cancelled),
                          completion = std::move(completion)]() mutable {
        synthesis->runPiece(*sink, cancelled.get());
        sink->speechPieceEnded();
        core::MainQueue::async(std::move(completion));
    });
}

void SpeechEngine::synthesizeAndWait(SpeechSynthesis& synthesis, SpeechSink& sink) {
    // One piece a job, so that other syntheses of the process take their turns between them.
    while (!synthesis.finished()) {
        std::promise<void> done;
        auto future = done.get_future();
        speechQueue()->async([&synthesis, &sink, &done] {
            synthesis.runPiece(sink, nullptr);
            done.set_value();
        });
        future.get();
    }
}

std::shared_ptr<const SpeechAudio> SpeechEngine::synthesizeAndWait(const SpeechRequest& request) {
    struct Collector final : SpeechSink {
        SpeechAudio audio;
        void speechFrames(const float* samples, std::int64_t count) override {
            audio.samples.insert(audio.samples.end(), samples, samples + count);
        }
        void speechWord(const SpeechWord& word) override { audio.words.push_back(word); }
    } collector;
    SpeechSynthesis synthesis(request);
    synthesizeAndWait(synthesis, collector);
    auto audio = std::make_shared<SpeechAudio>(std::move(collector.audio));
    // A word told at the very end begins no sound.
    while (!audio->words.empty() && audio->words.back().frame >= audio->frames())
        audio->words.pop_back();
    audio->language = synthesis.language();
    audio->voiceIdentifier = synthesis.voiceIdentifier();
    audio->fellBack = synthesis.fellBack();
    audio->error = synthesis.error();
    return audio;
}

void SpeechEngine::failNextSynthesisForTesting(Failure failure) {
    injectedFailure.store(static_cast<int>(failure));
}

}  // namespace sondrift::media

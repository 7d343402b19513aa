// The speech synthesizer: espeak-ng's speech played through the output mixer, recorded by the
// "wav:" speaker on the manual clock, with its reports, pauses at word boundaries, stops,
// failures, the voice table and the rate and pitch mappings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"
#include "platform/media/OutputMixer.h"
#include "platform/media/SpeechEngine.h"
#include "platform/media/SpeechSynthesizer.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;
const std::string kSentence = "Hello world, this is a test.";

// What the delegate heard, in order.
struct Recorder final : SpeechSynthesizerDelegate {
    std::vector<std::string> reports;
    std::vector<std::string> words;
    std::string text;
    void speechSynthesizerDidStartSpeechUtterance(SpeechSynthesizer&,
                                                  const SpeechUtterance& u) override {
        text = u.speechString();
        reports.push_back("start");
    }
    void speechSynthesizerWillSpeakRangeOfSpeechString(SpeechSynthesizer&, SpeechRange range,
                                                       const SpeechUtterance& u) override {
        words.push_back(u.speechString().substr(range.location, range.length));
    }
    void speechSynthesizerDidPauseSpeechUtterance(SpeechSynthesizer&,
                                                  const SpeechUtterance&) override {
        reports.push_back("pause");
    }
    void speechSynthesizerDidContinueSpeechUtterance(SpeechSynthesizer&,
                                                     const SpeechUtterance&) override {
        reports.push_back("continue");
    }
    void speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer&,
                                                   const SpeechUtterance&) override {
        reports.push_back("finish");
    }
    void speechSynthesizerDidCancelSpeechUtterance(SpeechSynthesizer&,
                                                   const SpeechUtterance&) override {
        reports.push_back("cancel");
    }
    bool ended() const {
        return !reports.empty() && (reports.back() == "finish" || reports.back() == "cancel");
    }
};

// What the synthesizer made, as it made it (espeak-ng's speech differs a little from one
// synthesis to the next, so the sound heard is checked against this one's).
struct MadeSpeech final : SpeechSink {
    std::vector<float> samples;
    std::vector<SpeechWord> words;
    void speechFrames(const float* from, std::int64_t count) override {
        samples.insert(samples.end(), from, from + count);
    }
    void speechWord(const SpeechWord& word) override { words.push_back(word); }
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()); }
};

std::shared_ptr<SpeechUtterance> utterance(const std::string& text, float rate = 0.35f,
                                           float pitch = 1.0f, const std::string& code = "en-US") {
    auto made = SpeechUtterance::speechUtteranceWithString(text);
    made->setRate(rate);
    made->setPitchMultiplier(pitch);
    made->setVoice(SpeechSynthesisVoice::voiceWithLanguage(code));
    return made;
}

std::shared_ptr<const SpeechAudio> synthesize(const std::string& text, float rate, float pitch,
                                              const std::string& code = "en-US") {
    return SpeechEngine::synthesizeAndWait(
        SpeechEngine::requestFor(*utterance(text, rate, pitch, code)));
}

// The fundamental of voiced speech: the median over 40-ms blocks loud enough to be voiced of
// the autocorrelation's strongest lag between 60 and 500 Hz.
double fundamental(const std::vector<float>& samples) {
    constexpr int kBlock = 1764;
    const int minLag = kRate / 500, maxLag = kRate / 60;
    double peak = 0;
    for (float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    std::vector<double> found;
    for (std::size_t at = 0; at + kBlock + maxLag < samples.size(); at += kBlock) {
        const float* x = samples.data() + at;
        double energy = 0;
        for (int i = 0; i < kBlock; ++i) energy += x[i] * x[i];
        if (std::sqrt(energy / kBlock) < 0.15 * peak) continue;
        int bestLag = 0;
        double best = 0;
        for (int lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0;
            for (int i = 0; i < kBlock; ++i) sum += x[i] * x[i + lag];
            if (sum > best) best = sum, bestLag = lag;
        }
        if (bestLag > 0 && best > 0.3 * energy)
            found.push_back(static_cast<double>(kRate) / bestLag);
    }
    if (found.empty()) return 0;
    std::nth_element(found.begin(), found.begin() + static_cast<long>(found.size() / 2),
                     found.end());
    return found[found.size() / 2];
}

std::int16_t toInt16(float sample) {
    return static_cast<std::int16_t>(std::lrintf(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

class SpeechSynthesizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        speaker_ = env_.tmp() / "speaker.wav";
        std::string error;
        ASSERT_TRUE(OutputMixer::shared().configure("wav:" + speaker_.string(), &error)) << error;
        speakerStart_ = env_.clock()->now();
        synthesizer_ = SpeechSynthesizer::make();
        recorder_ = std::make_shared<Recorder>();
        synthesizer_->setDelegate(recorder_);
        made_ = std::make_shared<MadeSpeech>();
        synthesizer_->setSpeechTap(made_);
    }
    void TearDown() override {
        synthesizer_.reset();
        env_.runUntilIdle();
        OutputMixer::shared().shutdown();
    }

    // The speaker file's frame for the clock's now.
    std::int64_t frameNow() { return std::llround((env_.clock()->now() - speakerStart_) * kRate); }
    // Speaks and waits until the sound has begun (the synthesis done, the start reported);
    // answers the frame of the speaker file where the speech starts.
    std::int64_t startSpeaking(std::shared_ptr<SpeechUtterance> u) {
        synthesizer_->speakUtterance(std::move(u));
        env_.runUntilIdle();
        return frameNow();
    }
    // Advances in small steps until the utterance has ended, at most the given seconds.
    void runToEnd(double seconds = 10) {
        for (double waited = 0; waited < seconds && !recorder_->ended(); waited += 0.05)
            env_.advance(0.05);
    }
    testing::WavContents heard() {
        OutputMixer::shared().shutdown();
        auto wav = testing::readWav(speaker_);
        EXPECT_TRUE(wav.valid);
        EXPECT_EQ(wav.channels, 2);
        return wav;
    }

    core::TestEnvironment env_;
    fs::path speaker_;
    double speakerStart_ = 0;
    std::shared_ptr<SpeechSynthesizer> synthesizer_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<MadeSpeech> made_;
};

TEST_F(SpeechSynthesizerTest, TheSentenceSoundsInFullAtItsLengthAndReportsEachWord) {
    // espeak-ng 1.51 speaks the sentence in en-US at the screen's first rate (0.35, 146 words a
    // minute) in about 2.01 s, and at the default rate (0.5, 175 words a minute) in about 1.68 s.
    struct Case {
        float rate;
        double seconds;
    };
    for (const Case& c : {Case{0.35f, 2.01}, Case{SpeechUtterance::kDefaultSpeechRate, 1.68}}) {
        SCOPED_TRACE(c.rate);
        recorder_->reports.clear();
        recorder_->words.clear();
        *made_ = MadeSpeech();
        const std::int64_t start = startSpeaking(utterance(kSentence, c.rate));
        auto speech = synthesizer_->currentSpeech();
        ASSERT_TRUE(speech);
        EXPECT_EQ(speech->voiceIdentifier, "gmw/en-US");
        // A sentence is one piece: all of it is made before it sounds.
        EXPECT_TRUE(speech->complete);
        EXPECT_NEAR(static_cast<double>(speech->framesMade) / kRate, c.seconds, 0.08);
        const MadeSpeech* audio = made_.get();
        EXPECT_EQ(audio->frames(), speech->framesMade);
        EXPECT_TRUE(synthesizer_->isSpeaking());
        runToEnd();
        EXPECT_EQ(recorder_->reports, (std::vector<std::string>{"start", "finish"}));
        EXPECT_EQ(recorder_->words,
                  (std::vector<std::string>{"Hello", "world", "this", "is", "a", "test"}));
        EXPECT_FALSE(synthesizer_->isSpeaking());

        // The speaker heard exactly the speech, from the moment it started.
        OutputMixer::shared().shutdown();
        auto wav = testing::readWav(speaker_);
        ASSERT_TRUE(wav.valid);
        ASSERT_GE(wav.frames(), start + audio->frames());
        int mismatches = 0;
        for (std::int64_t i = 0; i < audio->frames(); ++i) {
            const auto l = wav.samples[static_cast<std::size_t>(2 * (start + i))];
            if (std::abs(l - toInt16(audio->samples[static_cast<std::size_t>(i)])) > 1)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        for (std::int64_t i = start + audio->frames(); i < wav.frames(); ++i)
            ASSERT_EQ(wav.samples[static_cast<std::size_t>(2 * i)], 0) << "frame " << i;
        ASSERT_TRUE(OutputMixer::shared().configure("wav:" + speaker_.string()));
        speakerStart_ = env_.clock()->now();
    }
}

// About forty seconds of speech at the default rate: sentences, then a long run of words with
// no stop, so that the pieces break at sentences and, in the run, at words.
std::string longText() {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += "The quick brown fox jumps over the lazy dog near the river bank. ";
    text += "Then";
    for (int i = 0; i < 7; ++i) text += " alpha bravo charlie delta echo foxtrot golf hotel india juliet";
    return text;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

TEST_F(SpeechSynthesizerTest, ALongTextSoundsAfterItsFirstPieceAndPlaysAsOneWholeWithItsPauses) {
    const std::string text = longText();
    const float rate = SpeechUtterance::kDefaultSpeechRate;
    auto whole = synthesize(text, rate, 1.0f);
    ASSERT_FALSE(whole->failed());
    ASSERT_GT(whole->frames(), 30 * kRate);
    EXPECT_EQ(whole->words.size(), wordsOf(text).size());

    // It sounds once its first piece is made: seconds of it, not the whole.
    const std::int64_t start = startSpeaking(utterance(text, rate));
    auto speech = synthesizer_->currentSpeech();
    ASSERT_TRUE(speech);
    EXPECT_FALSE(speech->complete);
    EXPECT_GE(speech->framesMade,
              static_cast<std::int64_t>(SpeechSynthesis::kFirstPieceSeconds * kRate));
    EXPECT_LT(speech->framesMade, whole->frames() / 2);
    EXPECT_EQ(recorder_->reports, (std::vector<std::string>{"start"}));

    // A pause at the word boundary just before the first piece runs out, and on.
    env_.advance(static_cast<double>(speech->framesMade) / kRate - 0.4);
    const std::int64_t asked = synthesizer_->currentFrame();
    ASSERT_TRUE(synthesizer_->pauseSpeakingAtBoundary(SpeechBoundary::Word));
    for (int i = 0; i < 40 && !synthesizer_->isPaused(); ++i) env_.advance(0.05);
    ASSERT_TRUE(synthesizer_->isPaused());
    const std::int64_t stoppedAt = synthesizer_->currentFrame();
    auto next = std::find_if(made_->words.begin(), made_->words.end(),
                             [asked](const SpeechWord& w) { return w.frame >= asked; });
    ASSERT_NE(next, made_->words.end());
    EXPECT_EQ(stoppedAt, next->frame);
    env_.advance(1.0);
    const std::int64_t resumed = frameNow();
    ASSERT_TRUE(synthesizer_->continueSpeaking());

    // What is made ahead of the sound stays within the ring, however long the text.
    std::int64_t mostAhead = 0;
    for (double waited = 0; waited < 120 && !recorder_->ended(); waited += 0.05) {
        env_.advance(0.05);
        if (auto now = synthesizer_->currentSpeech())
            mostAhead = std::max(mostAhead, now->framesMade - synthesizer_->currentFrame());
    }
    EXPECT_LE(mostAhead, std::int64_t{1} << 21);
    EXPECT_EQ(recorder_->reports,
              (std::vector<std::string>{"start", "pause", "continue", "finish"}));
    // Every word told once, in order, across the pieces' breaks.
    EXPECT_EQ(recorder_->words, wordsOf(text));

    // The speaker heard all that was made, piece after piece without a gap, less the pause;
    // it is as long as the text synthesized in one go, within a few hundredths.
    auto wav = heard();
    const std::int64_t made = made_->frames();
    EXPECT_NEAR(static_cast<double>(made) / static_cast<double>(whole->frames()), 1.0, 0.02);
    ASSERT_GE(wav.frames(), resumed + made - stoppedAt);
    int mismatches = 0;
    for (std::int64_t i = 0; i < made; ++i) {
        const std::int64_t frame = i < stoppedAt ? start + i : resumed + (i - stoppedAt);
        if (std::abs(wav.samples[static_cast<std::size_t>(2 * frame)] -
                     toInt16(made_->samples[static_cast<std::size_t>(i)])) > 1)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(SpeechSynthesizerTest, TheFastestRateSpeaksInLessThanThreeTenthsOfTheSlowest) {
    auto slowest = synthesize(kSentence, SpeechUtterance::kMinimumSpeechRate, 1);
    auto fastest = synthesize(kSentence, SpeechUtterance::kMaximumSpeechRate, 1);
    ASSERT_GT(slowest->frames(), kRate);
    ASSERT_GT(fastest->frames(), 0);
    EXPECT_LT(static_cast<double>(fastest->frames()), 0.3 * static_cast<double>(slowest->frames()));
    // Every word is still there at either speed.
    EXPECT_EQ(slowest->words.size(), 6u);
    EXPECT_EQ(fastest->words.size(), 6u);
}

TEST_F(SpeechSynthesizerTest, AHigherPitchSettingRaisesTheFundamental) {
    const double low = fundamental(synthesize(kSentence, 0.35f, 0.5f)->samples);
    const double normal = fundamental(synthesize(kSentence, 0.35f, 1.0f)->samples);
    const double high = fundamental(synthesize(kSentence, 0.35f, 2.0f)->samples);
    EXPECT_GT(low, 50);
    EXPECT_GT(normal, low * 1.1);
    EXPECT_GT(high, normal * 1.1);
}

TEST_F(SpeechSynthesizerTest, APauseAtTheWordBoundaryStopsWhereAWordBeginsAndLosesNoSound) {
    const std::int64_t start = startSpeaking(utterance(kSentence));
    const MadeSpeech* audio = made_.get();
    ASSERT_TRUE(synthesizer_->currentSpeech());
    EXPECT_EQ(synthesizer_->currentSpeech()->words.size(), audio->words.size());
    env_.advance(0.5);
    const std::int64_t asked = synthesizer_->currentFrame();
    ASSERT_TRUE(synthesizer_->pauseSpeakingAtBoundary(SpeechBoundary::Word));
    for (int i = 0; i < 40 && !synthesizer_->isPaused(); ++i) env_.advance(0.05);
    ASSERT_TRUE(synthesizer_->isPaused());
    const std::int64_t stoppedAt = synthesizer_->currentFrame();
    // The first word start at or after the frame the pause was asked at.
    std::int64_t expected = -1;
    for (const SpeechWord& word : audio->words)
        if (word.frame >= asked) {
            expected = word.frame;
            break;
        }
    EXPECT_EQ(stoppedAt, expected);
    EXPECT_EQ(recorder_->reports, (std::vector<std::string>{"start", "pause"}));

    // Paused for a second: nothing moves.
    env_.advance(1.0);
    EXPECT_EQ(synthesizer_->currentFrame(), stoppedAt);
    const std::int64_t resumed = frameNow();
    ASSERT_TRUE(synthesizer_->continueSpeaking());
    runToEnd();
    EXPECT_EQ(recorder_->reports,
              (std::vector<std::string>{"start", "pause", "continue", "finish"}));

    // The file holds the first part, silence while paused, then the rest: taking the pause out
    // leaves exactly the utterance's sound, no frame lost or repeated.
    auto wav = heard();
    ASSERT_GE(wav.frames(), resumed + audio->frames() - stoppedAt);
    auto at = [&](std::int64_t frame) { return wav.samples[static_cast<std::size_t>(2 * frame)]; };
    int mismatches = 0;
    for (std::int64_t i = 0; i < audio->frames(); ++i) {
        const std::int64_t frame = i < stoppedAt ? start + i : resumed + (i - stoppedAt);
        if (std::abs(at(frame) - toInt16(audio->samples[static_cast<std::size_t>(i)])) > 1)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    for (std::int64_t frame = start + stoppedAt; frame < resumed; ++frame)
        ASSERT_EQ(at(frame), 0) << "frame " << frame;
    // The speech (the file less the silence before, during the pause and after) is as long as
    // the utterance's own sound.
    EXPECT_EQ(wav.frames() - start - (resumed - (start + stoppedAt)) -
                  (wav.frames() - (resumed + audio->frames() - stoppedAt)),
              audio->frames());
}

TEST_F(SpeechSynthesizerTest, AnImmediatePauseStopsAtOnceAndStoppingSilencesAndCancels) {
    startSpeaking(utterance(kSentence));
    env_.advance(0.3);
    const std::int64_t now = synthesizer_->currentFrame();
    ASSERT_TRUE(synthesizer_->pauseSpeakingAtBoundary(SpeechBoundary::Immediate));
    EXPECT_EQ(synthesizer_->currentFrame(), now);
    env_.advance(0.3);
    EXPECT_EQ(synthesizer_->currentFrame(), now);
    EXPECT_FALSE(synthesizer_->pauseSpeakingAtBoundary(SpeechBoundary::Word));  // already paused
    ASSERT_TRUE(synthesizer_->continueSpeaking());
    env_.advance(0.3);
    EXPECT_GT(synthesizer_->currentFrame(), now);

    // A pause called off before its word boundary came never happens.
    ASSERT_TRUE(synthesizer_->pauseSpeakingAtBoundary(SpeechBoundary::Word));
    ASSERT_TRUE(synthesizer_->continueSpeaking());
    const std::int64_t going = synthesizer_->currentFrame();
    env_.advance(0.3);
    EXPECT_FALSE(synthesizer_->isPaused());
    EXPECT_GT(synthesizer_->currentFrame(), going + kRate / 4);

    // A waiting utterance is dropped by the stop.
    synthesizer_->speakUtterance(utterance("Second sentence."));
    const std::int64_t stopped = frameNow();
    ASSERT_TRUE(synthesizer_->stopSpeakingAtBoundary(SpeechBoundary::Immediate));
    EXPECT_FALSE(synthesizer_->isSpeaking());
    env_.advance(2.0);
    EXPECT_EQ(recorder_->reports,
              (std::vector<std::string>{"start", "pause", "continue", "cancel"}));
    auto wav = heard();
    for (std::int64_t frame = stopped; frame < wav.frames(); ++frame)
        ASSERT_EQ(wav.samples[static_cast<std::size_t>(2 * frame)], 0) << "frame " << frame;
}

TEST_F(SpeechSynthesizerTest, AFailedSynthesisStillFinishes) {
    // Failing before any sound, and after its first block: either way the finish report comes.
    for (auto failure : {SpeechEngine::Failure::AtStart, SpeechEngine::Failure::Midway}) {
        SCOPED_TRACE(static_cast<int>(failure));
        recorder_->reports.clear();
        SpeechEngine::failNextSynthesisForTesting(failure);
        synthesizer_->speakUtterance(utterance(kSentence));
        env_.runUntilIdle();
        runToEnd();
        ASSERT_FALSE(recorder_->reports.empty());
        EXPECT_EQ(recorder_->reports.back(), "finish");
        EXPECT_FALSE(synthesizer_->isSpeaking());
    }
    // Nothing to say finishes too.
    recorder_->reports.clear();
    synthesizer_->speakUtterance(utterance(""));
    env_.runUntilIdle();
    runToEnd();
    EXPECT_EQ(recorder_->reports, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(SpeechSynthesizerTest, AFailedSynthesisIsReportedAsAFailureInWords) {
    // A delegate that takes failures hears one instead of the finish, with the reason in the
    // user's words; a synthesis that went well still finishes.
    struct Failures final : SpeechSynthesizerDelegate {
        std::vector<std::string> reports;
        void speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer&,
                                                       const SpeechUtterance&) override {
            reports.push_back("finish");
        }
        void speechSynthesizerDidFailSpeechUtterance(SpeechSynthesizer&, const SpeechUtterance&,
                                                     const core::Error& why) override {
            reports.push_back("fail: " + why.message());
        }
    };
    auto failures = std::make_shared<Failures>();
    synthesizer_->setDelegate(failures);
    const struct {
        SpeechEngine::Failure failure;
        std::string report;
    } cases[] = {
        {SpeechEngine::Failure::AtStart, "fail: the voices for speech are not installed"},
        {SpeechEngine::Failure::Midway, "fail: the speech stopped before the end of the text"},
        {SpeechEngine::Failure::None, "finish"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        failures->reports.clear();
        SpeechEngine::failNextSynthesisForTesting(c.failure);
        synthesizer_->speakUtterance(utterance("One."));
        env_.runUntilIdle();
        for (int i = 0; i < 400 && synthesizer_->isSpeaking(); ++i) {
            env_.advance(0.05);
            env_.runUntilIdle();
        }
        EXPECT_FALSE(synthesizer_->isSpeaking());
        EXPECT_EQ(failures->reports, std::vector<std::string>{c.report});
    }
}

TEST_F(SpeechSynthesizerTest, UtterancesWaitTheirTurn) {
    startSpeaking(utterance("One."));
    synthesizer_->speakUtterance(utterance("Two."));
    EXPECT_EQ(recorder_->text, "One.");
    for (int i = 0; i < 100 && recorder_->reports.size() < 4; ++i) env_.advance(0.05);
    EXPECT_EQ(recorder_->reports, (std::vector<std::string>{"start", "finish", "start", "finish"}));
    EXPECT_EQ(recorder_->text, "Two.");
}

TEST(SpeechVoices, EveryLanguageOfTheTableSpeaksInItsOwnVoice) {
    core::TestEnvironment env;
    const auto voices = SpeechSynthesisVoice::speechVoices();
    ASSERT_EQ(voices.size(), 35u);
    for (const auto& voice : voices) {
        SCOPED_TRACE(voice->language());
        auto audio = synthesize("Hello world, 123.", 0.5f, 1.0f, voice->language());
        EXPECT_FALSE(audio->failed()) << audio->error;
        EXPECT_FALSE(audio->fellBack);
        EXPECT_EQ(audio->voiceIdentifier, voice->espeakIdentifier());
        EXPECT_EQ(audio->language, voice->language());
        EXPECT_GT(audio->frames(), kRate / 4);
        EXPECT_GT(testing::rmsLevel(audio->samples.data(), audio->samples.size()), 0.01);
        EXPECT_FALSE(audio->words.empty());
    }
    EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("zh-HK")->espeakIdentifier(), "sit/yue");
    EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("zh-TW")->espeakIdentifier(), "sit/cmn");
    EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("no-NO")->espeakIdentifier(), "gmq/nb");
    EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("es-MX")->espeakIdentifier(), "roa/es-419");
    EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("xx-YY"), nullptr);
}

TEST(SpeechVoices, AVoiceThatCannotBeSetFallsBackToAmericanEnglishNotThePreviousVoice) {
    core::TestEnvironment env;
    ASSERT_EQ(synthesize("Kalimera.", 0.5f, 1.0f, "el-GR")->voiceIdentifier, "grk/el");
    SpeechRequest request = SpeechEngine::requestFor(*utterance("Hello.", 0.5f, 1.0f, "el-GR"));
    request.espeakName = "no-such-voice";
    auto audio = SpeechEngine::synthesizeAndWait(request);
    EXPECT_TRUE(audio->fellBack);
    EXPECT_EQ(audio->voiceIdentifier, "gmw/en-US");
    EXPECT_EQ(audio->language, "en-US");
    EXPECT_GT(audio->frames(), 0);
    // An utterance without a voice speaks American English.
    EXPECT_EQ(
        SpeechEngine::requestFor(*SpeechUtterance::speechUtteranceWithString("x")).espeakIdentifier,
        "gmw/en-US");
}

TEST(SpeechMapping, RateAndPitchMapMonotonicallyOntoEspeakRanges) {
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(0.0f), 80);
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(0.35f), 146);
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(0.5f), 175);
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(1.0f), 440);
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(-3.0f), 80);
    EXPECT_EQ(SpeechUtterance::wordsPerMinute(7.0f), 440);
    EXPECT_EQ(SpeechUtterance::espeakPitch(0.5f), 0);
    EXPECT_EQ(SpeechUtterance::espeakPitch(1.0f), 50);
    EXPECT_EQ(SpeechUtterance::espeakPitch(2.0f), 100);
    EXPECT_EQ(SpeechUtterance::espeakPitch(9.0f), 100);
    int lastRate = 0, lastPitch = -1;
    for (int i = 0; i <= 100; ++i) {
        const int wpm = SpeechUtterance::wordsPerMinute(i / 100.0f);
        const int pitch = SpeechUtterance::espeakPitch(0.5f + 1.5f * i / 100.0f);
        EXPECT_GE(wpm, lastRate);
        EXPECT_GE(pitch, lastPitch);
        lastRate = wpm;
        lastPitch = pitch;
    }
}

}  // namespace
}  // namespace sondrift::media

#pragma once

#include <memory>
#include <string>

#include "platform/media/SpeechSynthesisVoice.h"

namespace sondrift::media {

// One text to speak with its voice, rate and pitch, handed to SpeechSynthesizer::speakUtterance.
//
// The rate runs from kMinimumSpeechRate (slowest) to kMaximumSpeechRate (fastest), with
// kDefaultSpeechRate the normal pace of speech; the pitch multiplier from 0.5 (an octave lower)
// to 2 (an octave higher), 1 being the voice's own. espeak-ng takes words per minute and a pitch
// from 0 to 100, so both are mapped (wordsPerMinute, espeakPitch); each mapping is monotonic:
// a higher value never speaks slower or lower.
//
// Main thread (the synthesizer copies what it needs when it starts an utterance).
class SpeechUtterance {
  public:
    static constexpr float kMinimumSpeechRate = 0.0f;
    static constexpr float kMaximumSpeechRate = 1.0f;
    static constexpr float kDefaultSpeechRate = 0.5f;
    static constexpr float kMinimumPitchMultiplier = 0.5f;
    static constexpr float kMaximumPitchMultiplier = 2.0f;

    // espeak-ng's own range of words per minute that it renders without its speed-up stage
    // (from 450 words a minute it switches to a time-compressing stage whose word positions no
    // longer match the sound, and whose output is no faster), and its normal pace.
    static constexpr int kSlowestWordsPerMinute = 80;
    static constexpr int kNormalWordsPerMinute = 175;
    static constexpr int kFastestWordsPerMinute = 440;

    static std::shared_ptr<SpeechUtterance> speechUtteranceWithString(std::string text);

    const std::string& speechString() const { return text_; }
    float rate() const { return rate_; }
    void setRate(float rate);
    float pitchMultiplier() const { return pitch_; }
    void setPitchMultiplier(float multiplier);
    // Null: the default voice (en-US).
    const std::shared_ptr<const SpeechSynthesisVoice>& voice() const { return voice_; }
    void setVoice(std::shared_ptr<const SpeechSynthesisVoice> voice) { voice_ = std::move(voice); }

    // The rate as espeak-ng's words per minute, piecewise linear through three points: the
    // slowest rate gives 80, the default rate 175 (espeak-ng's normal pace) and the fastest 440.
    // Out-of-range rates are clamped first.
    static int wordsPerMinute(float rate);
    // The pitch multiplier as espeak-ng's pitch (0 … 100, 50 its voice's own): 50 + 50·log2(m),
    // so each octave up or down moves half the range. Clamped to 0.5 … 2 first.
    static int espeakPitch(float multiplier);

    explicit SpeechUtterance(std::string text) : text_(std::move(text)) {}

  private:
    std::string text_;
    float rate_ = kDefaultSpeechRate;
    float pitch_ = 1.0f;
    std::shared_ptr<const SpeechSynthesisVoice> voice_;
};

}  // namespace sondrift::media

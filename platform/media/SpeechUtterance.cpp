/*
 * Keeps an utterance's rate and pitch within their ranges and turns them into espeak-ng's words
 * per minute and pitch. Each setter and mapping first replaces NaN with the default, because
 * std::clamp hands NaN back unchanged, and only then clamps.
 */
#include "platform/media/SpeechUtterance.h"

#include <algorithm>
#include <cmath>

namespace sondrift::media {

std::shared_ptr<SpeechUtterance> SpeechUtterance::speechUtteranceWithString(std::string text) {
    return std::make_shared<SpeechUtterance>(std::move(text));
}

void SpeechUtterance::setRate(float rate) {
    // NaN becomes the default rate; any other value is clamped, so 3.0 is stored as 1.0.
    rate_ = std::isnan(rate) ? kDefaultSpeechRate
                             : std::clamp(rate, kMinimumSpeechRate, kMaximumSpeechRate);
}

void SpeechUtterance::setPitchMultiplier(float multiplier) {
    pitch_ = std::isnan(multiplier)
                 ? 1.0f
                 : std::clamp(multiplier, kMinimumPitchMultiplier, kMaximumPitchMultiplier);
}

int SpeechUtterance::wordsPerMinute(float rate) {
    if (std::isnan(rate)) rate = kDefaultSpeechRate;
    rate = std::clamp(rate, kMinimumSpeechRate, kMaximumSpeechRate);
    double wpm;
    // The default rate splits the line into two pieces of different slope. For example, 0.75 gives
    // t = 0.5, so 175 + 0.5 × 265 = 307.5, which rounds to 308.
    if (rate <= kDefaultSpeechRate) {
        const double t = (rate - kMinimumSpeechRate) / (kDefaultSpeechRate - kMinimumSpeechRate);
        wpm = kSlowestWordsPerMinute + t * (kNormalWordsPerMinute - kSlowestWordsPerMinute);
    } else {
        const double t = (rate - kDefaultSpeechRate) / (kMaximumSpeechRate - kDefaultSpeechRate);
        wpm = kNormalWordsPerMinute + t * (kFastestWordsPerMinute - kNormalWordsPerMinute);
    }
    return static_cast<int>(std::lround(wpm));
}

int SpeechUtterance::espeakPitch(float multiplier) {
    if (std::isnan(multiplier)) multiplier = 1.0f;
    multiplier = std::clamp(multiplier, kMinimumPitchMultiplier, kMaximumPitchMultiplier);
    // For example, 1.5 gives 50 + 50 × 0.585 = 79.25, so 79; 0.5 gives 0 and 2 gives 100.
    const double pitch = 50.0 + 50.0 * std::log2(static_cast<double>(multiplier));
    return static_cast<int>(std::clamp(std::lround(pitch), 0L, 100L));
}

}  // namespace sondrift::media

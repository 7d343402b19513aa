/*
 * Keeps one process-wide session in a function-local static; every accessor takes mutex_.
 * failures_ holds one bit per Call: failNextCallForTesting sets it, and takeFailure clears it on
 * the next matching call, which then fails without changing anything. setInputGain has no failure
 * bit and only clamps and stores.
 */
#include "platform/media/AudioSession.h"

namespace sondrift::media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession instance;
    return instance;
}

// The caller holds mutex_. For example, Call::Active is bit 1<<2 = 4, and clearing it makes only
// one call fail.
bool AudioSession::takeFailure(Call call, std::string* error) {
    unsigned bit = 1u << static_cast<unsigned>(call);
    if (!(failures_ & bit)) return false;
    failures_ &= ~bit;
    if (error) *error = "the audio session refused the call";
    return true;
}

bool AudioSession::setCategory(Category category, std::string* error) {
    std::lock_guard lock(mutex_);
    if (takeFailure(Call::Category, error)) return false;
    category_ = category;
    return true;
}

bool AudioSession::overrideOutputAudioPort(PortOverride port, std::string* error) {
    std::lock_guard lock(mutex_);
    if (takeFailure(Call::Override, error)) return false;
    port_ = port;
    return true;
}

bool AudioSession::setActive(bool active, std::string* error) {
    std::lock_guard lock(mutex_);
    if (takeFailure(Call::Active, error)) return false;
    active_ = active;
    return true;
}

bool AudioSession::setInputGain(float gain, std::string* error) {
    std::lock_guard lock(mutex_);
    // Negatives and NaN become 0, and values above 1 become 1: -0.2 gives 0 and 1.5 gives 1.
    if (!(gain >= 0.0f)) gain = 0.0f;  // not-a-number counts as 0
    (void)error;
    inputGain_ = gain > 1.0f ? 1.0f : gain;
    return true;
}

float AudioSession::inputGain() const {
    std::lock_guard lock(mutex_);
    return inputGain_;
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

AudioSession::PortOverride AudioSession::portOverride() const {
    std::lock_guard lock(mutex_);
    return port_;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AudioSession::failNextCallForTesting(Call call) {
    std::lock_guard lock(mutex_);
    // Several kinds can be armed together, but arming the same kind twice still fails only one
    // call.
    failures_ |= 1u << static_cast<unsigned>(call);
}

void AudioSession::resetForTesting() {
    // Restores the field defaults, including any armed failures.
    std::lock_guard lock(mutex_);
    category_ = Category::SoloAmbient;
    port_ = PortOverride::None;
    active_ = false;
    inputGain_ = 1.0f;
    failures_ = 0;
}

}  // namespace sondrift::media

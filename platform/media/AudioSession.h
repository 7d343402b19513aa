#pragma once

#include <mutex>
#include <string>

namespace sondrift::media {

// The process's audio session: how the application means to use sound (its category), where
// the output goes (the speaker override) and whether the session is active. The mixer and the
// microphone read it when they open their devices. Each call answers false with the reason in
// *error when it fails and leaves the rest of the session as it was, so a caller may go on
// with its next call regardless.
//
// Thread safety: any thread.
class AudioSession {
  public:
    enum class Category { SoloAmbient, Ambient, Playback, Record, PlayAndRecord };
    enum class PortOverride { None, Speaker };

    static AudioSession& sharedInstance();

    bool setCategory(Category category, std::string* error = nullptr);
    bool overrideOutputAudioPort(PortOverride port, std::string* error = nullptr);
    bool setActive(bool active, std::string* error = nullptr);
    // The input gain a take asks for, from 0 to 1 (clamped). It is only recorded: no capture
    // backend here has a hardware gain to set, so takes are recorded as the input delivers them.
    bool setInputGain(float gain, std::string* error = nullptr);

    Category category() const;
    PortOverride portOverride() const;
    bool isActive() const;
    float inputGain() const;

    // Tests: the next call of the given kind fails.
    enum class Call { Category, Override, Active };
    void failNextCallForTesting(Call call);
    // Tests: back to the state of a new process.
    void resetForTesting();

  private:
    AudioSession() = default;
    bool takeFailure(Call call, std::string* error);

    mutable std::mutex mutex_;
    Category category_ = Category::SoloAmbient;
    PortOverride port_ = PortOverride::None;
    bool active_ = false;
    float inputGain_ = 1.0f;
    unsigned failures_ = 0;
};

}  // namespace sondrift::media

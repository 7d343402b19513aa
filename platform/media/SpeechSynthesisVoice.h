#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sondrift::media {

// A voice of the speech synthesizer, named by a language code such as "en-US". Each of the
// application's 35 voice languages maps to one espeak-ng voice in a fixed table; a code outside
// the table has no voice (an utterance without a voice speaks in the default voice, en-US).
//
// Immutable; any thread.
class SpeechSynthesisVoice {
  public:
    // The code the synthesizer speaks when an utterance has no voice, and falls back to when
    // the voice of a code cannot be set.
    static constexpr const char* kDefaultLanguage = "en-US";

    // The voice for a language code of the table (exact spelling); null for any other code.
    static std::shared_ptr<const SpeechSynthesisVoice> voiceWithLanguage(const std::string& code);
    // Every voice of the table, in the table's order.
    static std::vector<std::shared_ptr<const SpeechSynthesisVoice>> speechVoices();

    // The language code, e.g. "zh-HK".
    const std::string& language() const { return language_; }
    // The name espeak-ng selects the voice by (its voice file's name, e.g. "yue").
    const std::string& espeakName() const { return espeakName_; }
    // The voice file espeak-ng must end up with (e.g. "sit/yue"): a voice that resolves to
    // another file did not load as meant.
    const std::string& espeakIdentifier() const { return espeakIdentifier_; }

    SpeechSynthesisVoice(std::string language, std::string espeakName, std::string espeakIdentifier)
        : language_(std::move(language)),
          espeakName_(std::move(espeakName)),
          espeakIdentifier_(std::move(espeakIdentifier)) {}

  private:
    std::string language_;
    std::string espeakName_;
    std::string espeakIdentifier_;
};

}  // namespace sondrift::media

#include "platform/media/SpeechSynthesisVoice.h"

namespace sondrift::media {
namespace {

struct VoiceRow {
    const char* language;
    const char* espeakName;
    const char* espeakIdentifier;
};

// espeak-ng has no voice of its own for every regional variant; those take the nearest voice
// of the same language: the English variants other than American the British voice, Belgian
// Dutch the Dutch one, Canadian French the French one, Hong Kong Chinese Cantonese, Taiwanese
// Chinese Mandarin, Norwegian Bokmål for "no-NO" and Latin-American Spanish for Mexico.
constexpr VoiceRow kVoices[] = {
    {"en-US", "en-US", "gmw/en-US"},   {"en-AU", "en", "gmw/en"},       {"en-GB", "en", "gmw/en"},
    {"en-IE", "en", "gmw/en"},         {"en-ZA", "en", "gmw/en"},       {"ar-SA", "ar", "sem/ar"},
    {"zh-HK", "yue", "sit/yue"},       {"zh-TW", "cmn", "sit/cmn"},     {"cs-CZ", "cs", "zlw/cs"},
    {"da-DK", "da", "gmq/da"},         {"nl-BE", "nl", "gmw/nl"},       {"nl-NL", "nl", "gmw/nl"},
    {"fi-FI", "fi", "urj/fi"},         {"fr-CA", "fr", "roa/fr"},       {"fr-FR", "fr", "roa/fr"},
    {"de-DE", "de", "gmw/de"},         {"el-GR", "el", "grk/el"},       {"hi-IN", "hi", "inc/hi"},
    {"hu-HU", "hu", "urj/hu"},         {"id-ID", "id", "poz/id"},       {"it-IT", "it", "roa/it"},
    {"ja-JP", "ja", "jpx/ja"},         {"ko-KR", "ko", "ko"},           {"no-NO", "nb", "gmq/nb"},
    {"pl-PL", "pl", "zlw/pl"},         {"pt-BR", "pt-BR", "roa/pt-BR"}, {"pt-PT", "pt", "roa/pt"},
    {"ro-RO", "ro", "roa/ro"},         {"ru-RU", "ru", "zle/ru"},       {"sk-SK", "sk", "zlw/sk"},
    {"es-MX", "es-419", "roa/es-419"}, {"es-ES", "es", "roa/es"},       {"sv-SE", "sv", "gmq/sv"},
    {"th-TH", "th", "tai/th"},         {"tr-TR", "tr", "trk/tr"},
};

const std::vector<std::shared_ptr<const SpeechSynthesisVoice>>& table() {
    static const auto voices = [] {
        std::vector<std::shared_ptr<const SpeechSynthesisVoice>> made;
        for (const VoiceRow& row : kVoices)
            made.push_back(std::make_shared<const SpeechSynthesisVoice>(
                row.language, row.espeakName, row.espeakIdentifier));
        return made;
    }();
    return voices;
}

}  // namespace

std::shared_ptr<const SpeechSynthesisVoice> SpeechSynthesisVoice::voiceWithLanguage(
    const std::string& code) {
    for (const auto& voice : table())
        if (voice->language() == code) return voice;
    return nullptr;
}

std::vector<std::shared_ptr<const SpeechSynthesisVoice>> SpeechSynthesisVoice::speechVoices() {
    return table();
}

}  // namespace sondrift::media

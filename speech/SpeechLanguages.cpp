/*
 * Holds the fixed table of voice languages: each row pairs a display name, a language code and a
 * flag image name.
 */
#include "speech/SpeechLanguages.h"

namespace sondrift::speech {

const std::vector<SpeechLanguage>& speechLanguages() {
    // A function-local static is built on the first call and lives until the program ends, so
    // callers may keep the returned reference. The row order is the drop-down's order. The name
    // column is what speak() matches against the button's title, so names must stay unique and
    // match what the list shows. The code column goes to voiceWithLanguage, and the flag name goes
    // to flagImage, which gives no picture for an unknown name.
    static const std::vector<SpeechLanguage> languages = {
        {"English: United States", "en-US", "United-States.png"},
        {"English: Australian", "en-AU", "Australia.png"},
        {"English: United Kingdom", "en-GB", "United-Kingdom.png"},
        {"English: Ireland", "en-IE", "Ireland.png"},
        {"English: South African", "en-ZA", "South-Africa.png"},
        {"Arabic", "ar-SA", "Saudi-Arabia.png"},
        {"Chinese: Hong Kong", "zh-HK", "Hong-Kong.png"},
        {"Chinese: Taiwan", "zh-TW", "Taiwan.png"},
        {"Czech", "cs-CZ", "Czech-Republic.png"},
        {"Danish", "da-DK", "Denmark.png"},
        {"Dutch: Belgium", "nl-BE", "Belgium.png"},
        {"Dutch: Netherlands", "nl-NL", "Netherlands.png"},
        {"Finnish", "fi-FI", "Finland.png"},
        {"French: Canada", "fr-CA", "Canada.png"},
        {"French: France", "fr-FR", "France.png"},
        {"German", "de-DE", "Germany.png"},
        {"Greek", "el-GR", "Greece.png"},
        {"Hindi", "hi-IN", "India.png"},
        {"Hungarian", "hu-HU", "Hungary.png"},
        {"Indonesian", "id-ID", "Indonesia.png"},
        {"Italian", "it-IT", "Italy.png"},
        {"Japanese", "ja-JP", "Japan.png"},
        {"Korean", "ko-KR", "South-Korea.png"},
        {"Norwegian", "no-NO", "Norway.png"},
        {"Polish", "pl-PL", "Poland.png"},
        {"Portuguese: Brazil", "pt-BR", "Brazil.png"},
        {"Portuguese: Portugal", "pt-PT", "Portugal.png"},
        {"Romanian", "ro-RO", "Romania.png"},
        {"Russian", "ru-RU", "Russia.png"},
        {"Slovak", "sk-SK", "Slovakia.png"},
        {"Spanish: Mexico", "es-MX", "Mexico.png"},
        {"Spanish: Spain", "es-ES", "Spain.png"},
        {"Swedish", "sv-SE", "Sweden.png"},
        {"Thai", "th-TH", "Thailand.png"},
        {"Turkish", "tr-TR", "Turkey.png"},
    };
    return languages;
}

}  // namespace sondrift::speech

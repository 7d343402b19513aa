#pragma once

#include <string>
#include <vector>

namespace sondrift::speech {

// One voice language of the text-to-audio screen: the name its list and button show, the code
// stored under "languageSelected" that names the voice, and its flag's picture.
struct SpeechLanguage {
    std::string name;
    std::string code;
    std::string flagImage;
};

// The 35 voice languages in the order of the list.
const std::vector<SpeechLanguage>& speechLanguages();

}  // namespace sondrift::speech

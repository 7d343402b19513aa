#pragma once

#include <vector>

#include "platform/ui/CDataObject.h"

namespace sondrift::ui {

// The walkthroughs of the application, with their pages in order (texts localized), and the
// flags under which the screens show theirs once.
class WalkthroughPages {
  public:
    static constexpr const char* kMainMenuFlag = "ShowHelpMainMenu";
    static constexpr const char* kReelpullFlag = "ShowHelpReelpull";
    static constexpr const char* kSavedFilesFlag = "ShowHelpSavedFiles";
    static constexpr const char* kVoiceChangerFlag = "ShowHelpVoiceChanger";
    static constexpr const char* kChimecraftFlag = "ShowHelpChimecraft";
    static constexpr const char* kBeatCalculatorFlag = "ShowHelpBeatCalculator";
    static constexpr const char* kSpeechFlag = "ShowHelpSpeech";

    // The main menu's seven pages (also the help screen's row 2).
    static std::vector<CDataObject> mainMenu();
    // Video selection.
    static std::vector<CDataObject> reelpull();
    // The saved-file library (also the help screen's row 5).
    static std::vector<CDataObject> savedFiles();
    // The voice changer's own walkthrough.
    static std::vector<CDataObject> voiceChanger();
    // Song recognition (also the help screen's row 3).
    static std::vector<CDataObject> chimecraft();
    static std::vector<CDataObject> beatCalculator();
    // Text to audio.
    static std::vector<CDataObject> speech();
    // The help screen's row 4: the voice changer's page with the menu's detail text.
    static std::vector<CDataObject> helpVoiceChanger();
};

}  // namespace sondrift::ui

/*
 * Builds the page lists for each walkthrough in display order. Every page goes through the local
 * page helper, which passes the layout and image name through unchanged and replaces the title and
 * detail keys with their localized text. Each call builds a fresh vector, so localized text is
 * looked up again every time.
 */
#include "platform/ui/WalkthroughPages.h"

#include <string>

#include "platform/core/Localized.h"

namespace sondrift::ui {
namespace {

// A page whose title and detail are localized keys; an empty key stands for the empty text.
CDataObject page(unsigned layout, const char* image, const char* titleKey, const char* detailKey) {
    // An empty key yields an empty string without a lookup, which gives a page with no title or no
    // detail.
    auto text = [](const char* key) {
        return std::string(key).empty() ? std::string() : core::localizedString(key);
    };
    return CDataObject(layout, image, text(titleKey), text(detailKey));
}

}  // namespace

std::vector<CDataObject> WalkthroughPages::mainMenu() {
    // The first page uses layout 2 and has no detail; the last page has no title. All the other
    // pages use layout 0 with both texts.
    return {
        page(2, "logo-intro.png", "MainTutorialTitle1", ""),
        page(0, "btn_video", "MainTutorialTitle2", "MainTutorialDetail2"),
        page(0, "btn_ringtone", "MainTutorialTitle3", "MainTutorialDetail3"),
        page(0, "btn_beat", "MainTutorialTitle4", "MainTutorialDetail4"),
        page(0, "btn_recorder", "MainTutorialTitle5", "MainTutorialDetail5"),
        page(0, "btn_text_to_audio", "MainTutorialTitle6", "MainTutorialDetail6"),
        page(0, "logo-intro.png", "", "MainTutorialDetail7"),
    };
}

std::vector<CDataObject> WalkthroughPages::reelpull() {
    return {page(0, "btn_video", "MainTutorialTitle2", "ReelpullTutorialDetail")};
}

std::vector<CDataObject> WalkthroughPages::savedFiles() {
    return {page(0, "save-intro.png", "SavedFilesTutorialTitle", "SavedFilesTutorialMessage")};
}

std::vector<CDataObject> WalkthroughPages::voiceChanger() {
    return {page(0, "btn_recorder", "MainTutorialTitle5", "VoiceChangerTutorial")};
}

std::vector<CDataObject> WalkthroughPages::chimecraft() {
    // Two pages share the image and title and differ only in their detail text.
    return {
        page(0, "btn_ringtone", "MainTutorialTitle3", "ChimecraftTutorialMessage1"),
        page(0, "btn_ringtone", "MainTutorialTitle3", "ChimecraftTutorialMessage2"),
    };
}

std::vector<CDataObject> WalkthroughPages::beatCalculator() {
    return {page(0, "btn_beat", "MainTutorialTitle4", "MainTutorialDetail4")};
}

std::vector<CDataObject> WalkthroughPages::speech() {
    return {page(0, "btn_text_to_audio", "MainTutorialTitle6", "MainTutorialDetail6")};
}

std::vector<CDataObject> WalkthroughPages::helpVoiceChanger() {
    return {page(0, "btn_recorder", "MainTutorialTitle5", "MainTutorialDetail5")};
}

}  // namespace sondrift::ui

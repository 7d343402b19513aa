#include "speech/Screens.h"

#include "app/MainStoryboard.h"
#include "speech/SpeechViewController.h"

namespace sondrift::speech {

void registerScreens() {
    app::MainStoryboard::registerScreen<SpeechViewController>("SpeechViewController_Improved");
}

}  // namespace sondrift::speech

/*
 * Registers SpeechViewController with the main storyboard under one identifier, handing it the app
 * context.
 */
#include "speech/Screens.h"

#include "app/MainStoryboard.h"
#include "speech/SpeechViewController.h"

namespace sondrift::speech {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<SpeechViewController>("SpeechViewController_Improved",
                                                              context);
}

}  // namespace sondrift::speech

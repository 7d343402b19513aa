#pragma once

#include "app/AppContext.h"

namespace sondrift::speech {

// Registers the text-to-audio screen with the storyboard "Main" under
// "SpeechViewController_Improved". Called once at start (and again by tests after the
// storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::speech

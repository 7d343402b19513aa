#pragma once

#include "app/AppContext.h"

namespace sondrift::extraction {

// Registers the screens of this folder with the storyboard "Main": "VideoSelectController",
// "VideoEditController", the audio editor "AudioEditController_Improved" with its hooks
// (setAudioURL, setScreenName), the ringtone editor "RingtoneEditController_Improved", and the
// selection's segues "SelectImproved", "Select" and "SelectSmall" to the extraction screen.
// Called once at start (and again by tests after the storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::extraction

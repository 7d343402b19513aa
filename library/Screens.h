#pragma once

#include "app/AppContext.h"

namespace sondrift::library {

// Registers the saved-file screens with the storyboard "Main": "SaveViewController" and the
// player "playerController", the library's segue to the player, and the player's handling of the
// lock screen's controls. Called once at start (and again by tests after the storyboard was reset).
// Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::library

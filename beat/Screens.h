#pragma once

#include "app/AppContext.h"

namespace sondrift::beat {

// Registers the beat calculator's screens with the storyboard "Main": "BeatViewController"
// (the menu's row and the ".Second" quick action open it), "BeatHistoryViewController" and the
// calculator's segue "ShowHistory" to it. Called once at start (and again by tests after the
// storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::beat

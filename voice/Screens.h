#pragma once

#include "app/AppContext.h"

namespace sondrift::voice {

// Registers the voice changer's screen with the storyboard "Main" under "RecordViewController".
// Called once at start (and again by tests after the storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::voice

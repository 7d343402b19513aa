#pragma once

#include "app/AppContext.h"

namespace sondrift::kit {

// Registers the kit's screen with the storyboard "Main": the saved-file picker
// "SelectSavedFileViewController". Called once at start, before the features (and again by
// tests after the storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::kit

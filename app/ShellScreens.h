#pragma once

#include "app/AppContext.h"

namespace sondrift::app {

// Registers the shell's own screens beyond the menu with the storyboard "Main": settings,
// output format, about, help, sharing, the product's web pages and the modal web view (with
// the three video-search segues that present it).
void registerShellScreens(const AppContextPtr& context);

}  // namespace sondrift::app

/*
 * Registers the saved-file picker with the main storyboard under its identifier, handing it the
 * application context.
 */
#include "kit/Screens.h"

#include "app/MainStoryboard.h"
#include "kit/SelectSavedFileViewController.h"

namespace sondrift::kit {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<SelectSavedFileViewController>(
        SelectSavedFileViewController::kIdentifier, context);
}

}  // namespace sondrift::kit

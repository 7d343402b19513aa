/*
 * Registers RecordViewController with the main storyboard under its class name, passing the
 * application context.
 */
#include "voice/Screens.h"

#include "app/MainStoryboard.h"
#include "voice/RecordViewController.h"

namespace sondrift::voice {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<RecordViewController>("RecordViewController", context);
}

}  // namespace sondrift::voice

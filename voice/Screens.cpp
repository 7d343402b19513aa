#include "voice/Screens.h"

#include "app/MainStoryboard.h"
#include "voice/RecordViewController.h"

namespace sondrift::voice {

void registerScreens() {
    app::MainStoryboard::registerScreen<RecordViewController>("RecordViewController");
}

}  // namespace sondrift::voice

#include "kit/Screens.h"

#include "app/MainStoryboard.h"
#include "kit/SelectSavedFileViewController.h"

namespace sondrift::kit {

void registerScreens() {
    app::MainStoryboard::registerScreen<SelectSavedFileViewController>(
        SelectSavedFileViewController::kIdentifier);
}

}  // namespace sondrift::kit

#include "library/Screens.h"

#include "app/MainStoryboard.h"
#include "library/PlayerState.h"
#include "library/SaveViewController.h"
#include "library/SelectSavedFileViewController.h"

namespace sondrift::library {

void registerScreens() {
    app::MainStoryboard::registerScreen<SaveViewController>("SaveViewController");
    app::MainStoryboard::registerScreen<SelectSavedFileViewController>(
        "SelectSavedFileViewController");
    // A row of the library opens the player; the player's screen registers itself.
    app::MainStoryboard::storyboard().registerSegue(SaveViewController::kPlayerSegue,
                                                    "playerController", ui::SegueKind::Push,
                                                    "SaveViewController");
    // The menu's play tab shows the player screen the library keeps.
    app::MainStoryboard::setSharedPlayerScreen(
        [] { return PlayerState::shared().playerViewController(); });
}

}  // namespace sondrift::library

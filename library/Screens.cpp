#include "library/Screens.h"

#include "app/MainStoryboard.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerState.h"
#include "library/SaveViewController.h"

namespace sondrift::library {

void registerScreens() {
    app::MainStoryboard::registerScreen<SaveViewController>("SaveViewController");
    app::MainStoryboard::registerScreen<PRPlayerViewController>("playerController");
    app::MainStoryboard::ScreenHooks hooks;
    hooks.setCameFromDraggableWidget = [](ui::ViewController& screen, bool came) {
        if (auto* player = dynamic_cast<PRPlayerViewController*>(&screen))
            player->setCameFromDraggableWidget(came);
    };
    app::MainStoryboard::setHooks("playerController", std::move(hooks));
    // A row of the library opens the player.
    app::MainStoryboard::storyboard().registerSegue(SaveViewController::kPlayerSegue,
                                                    "playerController", ui::SegueKind::Push,
                                                    "SaveViewController");
    // The menu's play tab shows the player screen the library keeps.
    app::MainStoryboard::setSharedPlayerScreen(
        [] { return PlayerState::shared().playerViewController(); });
    // The lock screen's controls reach the player screen, or the shared player directly.
    PlayerRemoteControl::install();
}

}  // namespace sondrift::library

#include "library/Screens.h"

#include "app/MainStoryboard.h"
#include "kit/entry/PlayerEntry.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerState.h"
#include "library/SaveViewController.h"

namespace sondrift::library {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<SaveViewController>("SaveViewController", context);
    app::MainStoryboard::registerScreen<PRPlayerViewController>("playerController", context);
    // A row of the library opens the player.
    app::MainStoryboard::storyboard().registerSegue(SaveViewController::kPlayerSegue,
                                                    "playerController", ui::SegueKind::Push,
                                                    "SaveViewController");
    // The menu's play tab shows the player screen the library keeps, else a new one; either
    // is told that it came from the tab.
    context->slot<kit::PlayerEntry>().openFromTab = [] {
        auto player = PlayerState::shared().playerViewController();
        if (!player)
            player =
                app::MainStoryboard::storyboard().instantiateViewController("playerController");
        if (auto* screen = dynamic_cast<PRPlayerViewController*>(player.get()))
            screen->setCameFromDraggableWidget(true);
        return player;
    };
    // The lock screen's controls reach the player screen, or the shared player directly.
    PlayerRemoteControl::install();
}

}  // namespace sondrift::library

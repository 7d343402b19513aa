/*
 * Registers the beat calculator and history screens with the main storyboard by name, then a modal
 * segue between them.
 */
#include "beat/Screens.h"

#include "app/MainStoryboard.h"
#include "beat/BeatHistoryViewController.h"
#include "beat/BeatViewController.h"

namespace sondrift::beat {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<BeatViewController>("BeatViewController", context);
    app::MainStoryboard::registerScreen<BeatHistoryViewController>("BeatHistoryViewController",
                                                                   context);
    // The segue names both screens by the strings registered above, so they must stay identical.
    app::MainStoryboard::storyboard().registerSegue(BeatViewController::kHistorySegue,
                                                    "BeatHistoryViewController",
                                                    ui::SegueKind::Modal, "BeatViewController");
}

}  // namespace sondrift::beat

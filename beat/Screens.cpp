#include "beat/Screens.h"

#include "app/MainStoryboard.h"
#include "beat/BeatHistoryViewController.h"
#include "beat/BeatViewController.h"

namespace sondrift::beat {

void registerScreens() {
    app::MainStoryboard::registerScreen<BeatViewController>("BeatViewController");
    app::MainStoryboard::registerScreen<BeatHistoryViewController>("BeatHistoryViewController");
    app::MainStoryboard::storyboard().registerSegue(BeatViewController::kHistorySegue,
                                                    "BeatHistoryViewController",
                                                    ui::SegueKind::Modal, "BeatViewController");
}

}  // namespace sondrift::beat

#include "extraction/Screens.h"

#include "app/MainStoryboard.h"
#include "extraction/RingtoneEditController.h"
#include "extraction/VideoEditController.h"
#include "extraction/VideoSelectController.h"

namespace sondrift::extraction {

void registerScreens() {
    app::MainStoryboard::registerScreen<VideoSelectController>("VideoSelectController");
    app::MainStoryboard::registerScreen<VideoEditController>("VideoEditController");
    app::MainStoryboard::registerScreen<RingtoneEditController>("RingtoneEditController_Improved");
    auto& board = app::MainStoryboard::storyboard();
    for (const char* segue : {VideoSelectController::kSelectImproved,
                              VideoSelectController::kSelect, VideoSelectController::kSelectSmall})
        board.registerSegue(segue, "VideoEditController", ui::SegueKind::Push,
                            "VideoSelectController");
}

}  // namespace sondrift::extraction

#include "extraction/Screens.h"

#include "app/MainStoryboard.h"
#include "extraction/AudioEditController.h"
#include "extraction/VideoEditController.h"
#include "extraction/VideoSelectController.h"

namespace sondrift::extraction {

void registerScreens() {
    app::MainStoryboard::registerScreen<VideoSelectController>("VideoSelectController");
    app::MainStoryboard::registerScreen<VideoEditController>("VideoEditController");
    app::MainStoryboard::registerScreen<AudioEditController>(AudioEditController::kIdentifier);
    app::MainStoryboard::ScreenHooks editorHooks;
    editorHooks.setAudioURL = [](ui::ViewController& screen, const std::string& url) {
        if (auto* editor = dynamic_cast<AudioEditController*>(&screen)) editor->setAudioURL(url);
    };
    editorHooks.setScreenName = [](ui::ViewController& screen, const std::string& name) {
        if (auto* editor = dynamic_cast<AudioEditController*>(&screen)) editor->setScreenName(name);
    };
    app::MainStoryboard::setHooks(AudioEditController::kIdentifier, std::move(editorHooks));
    auto& board = app::MainStoryboard::storyboard();
    for (const char* segue : {VideoSelectController::kSelectImproved,
                              VideoSelectController::kSelect, VideoSelectController::kSelectSmall})
        board.registerSegue(segue, "VideoEditController", ui::SegueKind::Push,
                            "VideoSelectController");
}

}  // namespace sondrift::extraction

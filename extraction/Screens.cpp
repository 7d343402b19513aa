/*
 * Registers the extraction screens with the main storyboard, installs the audio editor entry in
 * the context so other screens can open that editor, and registers three segues that push the
 * video editor from the video selection.
 */
#include "extraction/Screens.h"

#include "app/MainStoryboard.h"
#include "extraction/AudioEditController.h"
#include "extraction/RingtoneEditController.h"
#include "extraction/VideoEditController.h"
#include "extraction/VideoSelectController.h"
#include "kit/entry/AudioEditorEntry.h"

namespace sondrift::extraction {

void registerScreens(const app::AppContextPtr& context) {
    app::MainStoryboard::registerScreen<VideoSelectController>("VideoSelectController", context);
    app::MainStoryboard::registerScreen<VideoEditController>("VideoEditController", context);
    app::MainStoryboard::registerScreen<AudioEditController>(AudioEditController::kIdentifier,
                                                             context);
    // Other screens open the audio editor through its entry: a new editor on the audio, with
    // the analytics name its opener gives it.
    context->slot<kit::AudioEditorEntry>().open = [](const std::string& audioURL,
                                                     const std::string& screenName) {
        // Each call builds a new editor from the storyboard. If that fails, the caller gets a null
        // controller.
        auto editor = app::MainStoryboard::storyboard().instantiate<AudioEditController>(
            AudioEditController::kIdentifier);
        if (!editor) return std::shared_ptr<ui::ViewController>();
        editor->setAudioURL(audioURL);
        // An empty screen name leaves the editor's own name in place.
        if (!screenName.empty()) editor->setScreenName(screenName);
        return std::static_pointer_cast<ui::ViewController>(editor);
    };
    app::MainStoryboard::registerScreen<RingtoneEditController>("RingtoneEditController_Improved",
                                                                context);
    auto& board = app::MainStoryboard::storyboard();
    // All three segue identifiers lead to the same push of VideoEditController from
    // VideoSelectController.
    for (const char* segue : {VideoSelectController::kSelectImproved,
                              VideoSelectController::kSelect, VideoSelectController::kSelectSmall})
        board.registerSegue(segue, "VideoEditController", ui::SegueKind::Push,
                            "VideoSelectController");
}

}  // namespace sondrift::extraction

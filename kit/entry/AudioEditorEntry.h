#pragma once

// The audio editor ("AudioEditController_Improved"), as the screens of other folders open it:
// a new editor on the audio at an address (a file or a music-library item), reporting the
// analytics screen name its opener gives it. extraction::registerScreens fills it in the
// application context at start; empty, it opens nothing.
//
//   auto& editor = context_->slot<kit::AudioEditorEntry>();
//   if (auto screen = editor.open ? editor.open(url, "Saved Files Audio Edit") : nullptr)
//       navigationController()->pushViewController(screen, true);

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace sondrift::kit {

struct AudioEditorEntry {
    std::function<std::shared_ptr<ui::ViewController>(const std::string& audioURL,
                                                      const std::string& screenName)>
        open;
};

}  // namespace sondrift::kit

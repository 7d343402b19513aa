#pragma once

// Song recognition ("SongMusicViewController"), as the shell's quick action opens it: a new
// recognition screen that starts listening as soon as it comes on screen, and how to tell a
// recognition screen that is shown already to start. recognition::registerScreens fills it
// in the application context at start; empty, it opens nothing.

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace sondrift::kit {

struct SongRecognitionEntry {
    std::function<std::shared_ptr<ui::ViewController>()> openListening;
    // Does nothing for a screen of another kind.
    std::function<void(ui::ViewController&)> startListening;
};

}  // namespace sondrift::kit

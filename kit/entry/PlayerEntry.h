#pragma once

// The player ("playerController"), as the shell opens it from the tab bar: the player screen
// the library keeps while a file plays, else a new one, marked as opened from the tab.
// library::registerScreens fills it in the application context at start; empty, it opens
// nothing.

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace sondrift::kit {

struct PlayerEntry {
    std::function<std::shared_ptr<ui::ViewController>()> openFromTab;
};

}  // namespace sondrift::kit

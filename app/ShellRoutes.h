#pragma once

// ShellRoutes: what the shell opens of the features, in the shell's own terms, so that the
// shell names no feature's screen. The start-up file wires each route to the entry of the
// feature that offers it (kit/entry/…); a route left empty opens nothing. It lives in the
// application context: context->slot<app::ShellRoutes>().
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace sondrift::app {

struct ShellRoutes {
    // A quick action whose screen starts its work at once (".First"): a new screen that
    // starts when it comes on screen, and how to start the action's screen that is on top
    // already (the quick action finds it by its class).
    struct StartingScreen {
        std::function<std::shared_ptr<ui::ViewController>()> open;
        std::function<void(ui::ViewController&)> start;
    };
    // By the quick action's type.
    std::map<std::string, StartingScreen> quickActionStarts;

    // The menu's "Edit Song": the screen that edits the song at the address.
    std::function<std::shared_ptr<ui::ViewController>(const std::string& audioURL)> editSong;

    // The tab bar's "Player": the player screen opened from the tab (the one playing, else a
    // new one).
    std::function<std::shared_ptr<ui::ViewController>()> playerFromTab;
};

}  // namespace sondrift::app

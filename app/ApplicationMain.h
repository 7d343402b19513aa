#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/AppContext.h"

namespace sondrift::app {

class AppDelegate;

// What the phone's platform does with the application at process start, and the system
// actions it hands on later: the storyboard "Main" gives the window its navigation controller
// with the main menu, the delegate is initialised and launched, the window is shown and the
// application becomes active. Main thread only.
class ApplicationMain {
  public:
    // Answers what the delegate's launch answered. The shell's screens are made with the
    // context, which the feature folders' registerScreens have been given before.
    static bool launch(AppDelegate& delegate, const AppContextPtr& context,
                       const nlohmann::json& launchOptions = {});

    // The display's system actions: {"action":"quickAction","type":".First"}; the now-playing
    // controls {"action":"play"|"pause"|"next"|"previous"} go to the remote-control handler.
    static std::optional<std::string> performSystemAction(AppDelegate& delegate,
                                                          const nlohmann::json& action);

    // Remote-control events (the lock screen's and headset's controls), by name. Without a
    // handler they are ignored.
    static void setRemoteControlHandler(std::function<void(const std::string& event)> handler);
};

}  // namespace sondrift::app

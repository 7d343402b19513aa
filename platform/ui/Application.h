#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"

namespace sondrift::ui {

// What the phone's system provides to the application: the status bar, the device's
// orientation, remote-control events, the lock screen's now-playing information, opening a
// web address and offering a file, and the home-screen quick actions and other system actions
// that the display delivers. Main thread only, unless a method says otherwise.
class Application {
  public:
    static constexpr double kStatusBarHeight = 20;
    enum class StatusBarStyle { Default, LightContent };

    static Application& shared();

    // Status bar.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);

    // The device's orientation (what the phone's orientation sensor reports, or what the
    // application forces) and the interface's, which follows it when the top screen allows.
    InterfaceOrientation deviceOrientation() const { return deviceOrientation_; }
    void setDeviceOrientation(InterfaceOrientation orientation);
    InterfaceOrientation statusBarOrientation() const { return interfaceOrientation_; }

    // Remote-control events (the lock screen's and headset's play, pause, next, previous).
    void beginReceivingRemoteControlEvents() { receivingRemoteControl_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControl_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemoteControl_; }

    // System actions from the display: {"action":"quickAction","type":".First"}, the
    // now-playing controls {"action":"play"|"pause"|"next"|"previous"}, the keyboard's
    // {"action":"return"} (handled here: it goes to the text field being edited). The app
    // installs the handler; answers an error message or nothing when handled.
    void setSystemActionHandler(
        std::function<std::optional<std::string>(const nlohmann::json&)> handler);
    std::optional<std::string> performSystemAction(const nlohmann::json& action);

    // The home-screen quick actions the application declares, in order: the type it is
    // delivered under and the title the home screen shows. The page names its buttons by them.
    struct ShortcutItem {
        std::string type;
        std::string title;
    };
    void setShortcutItems(std::vector<ShortcutItem> items);
    const std::vector<ShortcutItem>& shortcutItems() const { return shortcutItems_; }

    // The lock screen's now-playing information ({} clears).
    void setNowPlaying(const nlohmann::json& info);
    nlohmann::json nowPlaying() const { return nowPlaying_; }

    // Requests for the page: open a web address in a new tab; offer a file for download; put
    // a text on the clipboard. Each request has an increasing id; the window's description
    // lists the recent ones. An http or https address is checked as a web view checks it
    // (core::WebAddress, its host resolved on a background queue) before the request is made;
    // one that is refused is not opened, and an alert over the top screen says why. Other
    // addresses (mailto:) go as they are.
    void openURL(const std::string& url);
    std::uint64_t offerFile(const std::filesystem::path& path);
    void copyToClipboard(const std::string& text);
    // The file of an offer (for the display to serve it), or nothing.
    std::optional<std::filesystem::path> offeredFile(std::uint64_t id) const;
    nlohmann::json requests() const;

    // Back to a fresh process's state (tests).
    void reset();

  private:
    Application() = default;
    void addRequest(nlohmann::json request);

    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    InterfaceOrientation deviceOrientation_ = InterfaceOrientation::Portrait;
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
    bool receivingRemoteControl_ = false;
    std::function<std::optional<std::string>(const nlohmann::json&)> systemHandler_;
    std::vector<ShortcutItem> shortcutItems_;
    nlohmann::json nowPlaying_ = nlohmann::json::object();
    nlohmann::json requests_ = nlohmann::json::array();
    std::map<std::uint64_t, std::filesystem::path> offers_;
    std::uint64_t nextRequest_ = 1;
    std::uint64_t generation_ = 0;  // reset() makes a check still under way answer nobody
};

}  // namespace sondrift::ui

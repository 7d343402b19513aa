#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

class AlertController;

// The phone's one window, 375 x 667 points: the root screen, the screens presented over it
// (alerts among them), and overlays (progress overlay, pop-ups) above everything.
//
// describe() gives the whole visible state:
//   {"revision", "size": {"width","height"}, "statusBar": {"hidden","style": "default"|"light"},
//    "orientation": n, "root": <view>|null, "modals": [<view>...], "alerts": [<alert>...],
//    "overlays": [<view>...], "keyboard": {"visible", "view"},
//    "quickActions": [{"type","title"}...], "nowPlaying": {...},
//    "requests": [{"id","type": "openURL"|"download", ...}]}
// handleInput() delivers one input from the display; it refuses views that are hidden,
// covered by a screen or overlay above them, or disabled.
//
// Main thread only, except revision().
class Window {
  public:
    static constexpr double kWidth = 375;
    static constexpr double kHeight = 667;

    static Window& main();

    Rect bounds() const { return Rect(0, 0, kWidth, kHeight); }
    Size size() const { return {kWidth, kHeight}; }

    // The root screen appears (viewWillAppear now, viewDidAppear on the next loop turn).
    void setRootViewController(std::shared_ptr<ViewController> controller);
    ViewController* rootViewController() const { return root_.get(); }
    std::shared_ptr<ViewController> rootViewControllerShared() const { return root_; }

    // Presented screens, bottom to top (kept by ViewController::presentViewController).
    const std::vector<std::shared_ptr<ViewController>>& presentedControllers() const {
        return presented_;
    }
    bool isPresented(const ViewController* controller) const;
    bool isOnScreen(const ViewController* controller) const;
    // The topmost screen that covers the whole window: the last full-screen presented one,
    // else the root.
    ViewController* topFullScreenController() const;
    // The topmost presented screen that is not an alert, else the root.
    ViewController* topViewController() const;
    void addPresented(std::shared_ptr<ViewController> controller);
    void removePresentedFrom(const ViewController* controller);

    // Alerts and action sheets on screen, bottom to top.
    std::vector<AlertController*> alerts() const;
    AlertController* topAlert() const;

    // Overlays: views above every screen. One that blocks input takes every input below it.
    View* addOverlay(std::unique_ptr<View> view, bool blocksInput = true);
    std::unique_ptr<View> removeOverlay(const View* view);
    std::vector<View*> overlays() const;

    // The view being edited (the keyboard shows while there is one).
    View* firstResponder() const;
    void setFirstResponder(View* view);

    View* findView(std::uint64_t id) const;
    void setNeedsLayout();
    void layoutIfNeeded();

    nlohmann::json describe();
    std::uint64_t revision() const;
    void setChangeListener(std::function<void(std::uint64_t revision)> listener);
    std::optional<std::string> handleInput(std::uint64_t viewId, const std::string& action,
                                           const nlohmann::json& value);
    std::optional<std::vector<std::uint8_t>> renderedPNG(std::uint64_t viewId);

    // Drops every screen and overlay (tests, and a restart of the interface).
    void reset();

  private:
    Window() = default;
    // The layer of a view: 0 the root, 1.. the presented screens, then the overlays; -1 none.
    int layerOf(const View* view) const;
    int topBlockingLayer() const;
    std::vector<View*> layerRoots() const;

    struct Overlay {
        std::unique_ptr<View> view;
        bool blocksInput = true;
    };

    std::shared_ptr<ViewController> root_;
    std::vector<std::shared_ptr<ViewController>> presented_;
    std::vector<Overlay> overlays_;
    std::uint64_t firstResponder_ = 0;
};

}  // namespace sondrift::ui

#pragma once

#include <memory>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

// A stack of screens with a bar on top. Pushes and pops change the stack at once; the
// appearance calls (will at once, did when the transition is over) and the removal of the
// covered view follow after kTransitionSeconds on the clock when animated, on the next loop
// turn otherwise. A transition that is still running when the next one starts is finished
// first, so the appearance calls always pair up.
class NavigationController : public ViewController {
  public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    // The top screen, with its own class (callers may dynamic_cast it).
    ViewController* topViewController() const {
        return stack_.empty() ? nullptr : stack_.back().get();
    }
    std::shared_ptr<ViewController> topViewControllerShared() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    // What is on screen: a screen presented over the stack, else the top.
    ViewController* visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Pops the top (never the root); answers the popped screen.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const ViewController* controller, bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated);

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // The edge-swipe back gesture of the phone; kept as a setting for the screens that ask.
    bool isInteractivePopGestureEnabled() const { return popGesture_; }
    void setInteractivePopGestureEnabled(bool enabled) { popGesture_ = enabled; }

    // The height the bar and the status bar cover at the top of the screens.
    double topLayoutHeight() const;

    void loadView() override;

  protected:
    std::vector<ViewController*> appearanceChildren() const override;

  private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                    std::vector<std::shared_ptr<ViewController>> removed, bool push, bool animated);
    void finishTransition();
    void updateBar();
    bool onScreen() const;

    struct Transition {
        std::shared_ptr<ViewController> from, to;
        std::vector<std::shared_ptr<ViewController>> removed;
        bool appearanceCalls = false;
        core::TimerId timer = 0;
    };

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::unique_ptr<Transition> pending_;
    View* container_ = nullptr;
    NavigationBar* bar_ = nullptr;
    bool barHidden_ = false;
    bool popGesture_ = true;
};

}  // namespace sondrift::ui

/*
 * Keeps a stack of child screens, shows the top one in a container under the bar, and moves
 * between screens through at most one pending transition. Every push, pop and stack change first
 * finishes any pending transition. It then changes stack_, embeds the new top, refreshes the bar
 * and records a Transition. A main-queue timer, kTransitionSeconds later when animated and with no
 * delay otherwise, ends that transition: it unembeds the old top, releases a popped old top and
 * closes the appearance calls begun at its start. The bar's back action holds the controller
 * weakly and pops one screen.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {

// The navigation controller's own view: the screens' container below, the bar on top, placed
// under the status bar when that shows.
class NavigationView : public View {
  public:
    using View::View;
    void layoutSubviews() override {
        // The container is subview 0 and the bar subview 1, in the order loadView adds them; only
        // the bar is placed here.
        if (subviews().size() < 2) return;
        // The bar sits below the status bar unless the status bar is hidden.
        double top = Application::shared().isStatusBarHidden() ? 0 : Application::kStatusBarHeight;
        View* bar = subviews()[1].get();
        bar->setFrame(Rect(0, top, frame().width(), NavigationBar::kHeight));
    }
};

}  // namespace

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) setViewControllers({std::move(root)}, false);
}

NavigationController::~NavigationController() {
    // A pending timer is cancelled so that its finish does not run after this point.
    if (pending_ && pending_->timer) core::MainQueue::cancel(pending_->timer);
    // The stack goes before the bar (which lives in the view): let go of their items first.
    if (bar_) bar_->showItem(nullptr, nullptr, {});
}

void NavigationController::loadView() {
    auto root = std::make_unique<NavigationView>(Window::main().bounds());
    root->setBackgroundColor(Color::whiteColor());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    container_ = root->add<View>(root->bounds());
    container_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    bar_ = root->add<NavigationBar>();
    bar_->setFrame(Rect(0, 0, root->frame().width(), NavigationBar::kHeight));
    bar_->setHidden(barHidden_);
    setView(std::move(root));
    // A stack that was set before the view loaded is embedded now.
    if (auto top = topViewControllerShared()) {
        top->view()->setFrame(container_->bounds());
        top->embedView(container_);
    }
    updateBar();
}

NavigationBar* NavigationController::navigationBar() {
    // view() loads the view if needed, so bar_ is set before it is returned.
    view();
    return bar_;
}

ViewController* NavigationController::visibleViewController() const {
    if (auto* presented = presentedViewController()) {
        // Walks the chain of presented controllers to its end; a controller that presents itself
        // stops the walk.
        while (presented->presentedViewController() &&
               presented->presentedViewController() != presented) {
            auto* next = presented->presentedViewController();
            if (next == presented) break;
            presented = next;
        }
        return presented;
    }
    return topViewController();
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    if (auto* top = topViewController()) return {top};
    return {};
}

bool NavigationController::onScreen() const {
    return appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
}

double NavigationController::topLayoutHeight() const {
    double status = Application::shared().isStatusBarHidden() ? 0 : Application::kStatusBarHeight;
    // The status bar's height, plus 44 while the bar shows.
    return status + (barHidden_ ? 0 : NavigationBar::kHeight);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    (void)animated;  // the bar takes its end state at once; nothing waits for it
    barHidden_ = hidden;
    // Before the view loads bar_ is null; barHidden_ is kept and applied in loadView.
    if (bar_) bar_->setHidden(hidden);
}

void NavigationController::updateBar() {
    if (!bar_) return;
    ViewController* top = topViewController();
    const NavigationItem* below =
        stack_.size() > 1 ? &stack_[stack_.size() - 2]->navigationItem() : nullptr;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Weak, so the bar's back action does not keep the controller alive.
    bar_->showItem(top ? &top->navigationItem() : nullptr, below, [weak] {
        if (auto self = std::dynamic_pointer_cast<NavigationController>(weak.lock())) {
            self->popViewController(true);
        }
    });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
    core::assertMainThread("pushViewController");
    if (!controller) return;
    // A controller already in the stack, parented elsewhere or presented is refused with a log
    // line.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() ||
        controller->parentViewController() || controller->presentingViewController()) {
        core::logLine("Pushing a screen that is already on screen is not supported; ignored");
        return;
    }
    // Finishing first makes the current top final before it becomes from.
    finishTransition();
    auto from = topViewControllerShared();
    addChildViewController(controller);
    stack_.push_back(controller);
    transition(from, controller, {}, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    core::assertMainThread("popViewController");
    // The root is never popped; null is returned.
    if (stack_.size() < 2) return nullptr;
    finishTransition();
    auto from = stack_.back();
    stack_.pop_back();
    // from stays a child until the transition finishes, as it is passed in removed.
    transition(from, stack_.back(), {from}, false, animated);
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](auto& vc) { return vc.get() == controller; });
    // An unknown controller, or one already on top, pops nothing and returns an empty list.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    finishTransition();
    // The popped screens are returned in stack order, lowest first.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, stack_.back(), popped, false, animated);
    return popped;
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    // Null entries are dropped before the stack is replaced.
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr),
                      controllers.end());
    finishTransition();
    auto from = topViewControllerShared();
    std::vector<std::shared_ptr<ViewController>> removed;
    // removed holds the old screens that are not in the new list.
    for (auto& vc : stack_) {
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end())
            removed.push_back(vc);
    }
    for (auto& vc : controllers) {
        // Screens that are already children here are not added again.
        if (vc->parentViewController() != this) addChildViewController(vc);
    }
    stack_ = std::move(controllers);
    auto to = topViewControllerShared();
    // With the same top there is nothing to animate: removed screens leave at once.
    if (from == to) {
        for (auto& vc : removed) {
            vc->unembedView();
            vc->removeFromParentViewController();
        }
        updateBar();
        return;
    }
    // A push unless the old top was removed: [A, B] becoming [A, B, C] pushes C; [A] becoming [C]
    // is a pop, since A is removed.
    bool push = !from || std::find(removed.begin(), removed.end(), from) == removed.end();
    transition(from, to, removed, push, animated);
}

void NavigationController::transition(std::shared_ptr<ViewController> from,
                                      std::shared_ptr<ViewController> to,
                                      std::vector<std::shared_ptr<ViewController>> removed,
                                      bool push, bool animated) {
    if (isViewLoaded() && to) {
        // The new top goes above the old one on a push and below it on a pop, so the screen
        // on its way out stays visible until the transition has finished.
        to->view()->setFrame(container_->bounds());
        std::optional<size_t> index;
        // On a pop the new top is embedded at the old top's index, which puts it below the old
        // top.
        if (!push && from && from->isViewLoaded()) index = container_->indexOf(from->view());
        to->embedView(container_, index);
    }
    updateBar();
    // Screens popped from under the top never showed: they leave at once.
    for (auto& vc : removed) {
        // The old top stays in place until finishTransition removes it.
        if (vc == from) continue;
        vc->unembedView();
        vc->removeFromParentViewController();
    }
    // Only the old top, if it was removed, is left for finishTransition to release.
    removed.erase(
        std::remove_if(removed.begin(), removed.end(), [&](auto& vc) { return vc != from; }),
        removed.end());
    auto t = std::make_unique<Transition>();
    t->from = from;
    t->to = to;
    t->removed = std::move(removed);
    // Appearance calls are made only while the controller is on screen, and whether they were is
    // recorded so they are closed in pairs.
    t->appearanceCalls = onScreen();
    if (t->appearanceCalls) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    pending_ = std::move(t);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto finish = [weak] {
        if (auto self = std::dynamic_pointer_cast<NavigationController>(weak.lock())) {
            // The timer has fired, so clearing it keeps finishTransition from cancelling it.
            if (self->pending_) self->pending_->timer = 0;
            self->finishTransition();
        }
    };
    // weak_from_this is empty during construction, so the transition is finished at once.
    if (weak.expired()) {
        // Not yet shared (a stack set up in the constructor): nothing can be on screen.
        finishTransition();
        return;
    }
    pending_->timer = animated ? core::MainQueue::asyncAfter(kTransitionSeconds, finish)
                               : core::MainQueue::asyncAfter(0, finish);
}

void NavigationController::finishTransition() {
    if (!pending_) return;
    std::unique_ptr<Transition> t = std::move(pending_);
    if (t->timer) core::MainQueue::cancel(t->timer);
    // An old top that is the top again keeps its view.
    if (t->from && t->from != topViewControllerShared()) t->from->unembedView();
    // removed holds at most the old top, which leaves its parent only now.
    for (auto& vc : t->removed) vc->removeFromParentViewController();
    if (t->appearanceCalls) {
        // The appearance calls begun in transition are closed in the same order, from first and
        // then to.
        if (t->from) t->from->endAppearanceTransition();
        if (t->to) t->to->endAppearanceTransition();
    }
}

}  // namespace sondrift::ui

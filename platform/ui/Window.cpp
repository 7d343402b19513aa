/*
 * Keeps the window's stack of layers and answers the display's queries against it. The stack is
 * the root controller, then presented controllers from bottom to top, then overlays. The order of
 * layerRoots sets the layer numbers used by findView, which searches from the top, and by the
 * input check, which compares layerOf with topBlockingLayer. Each change to the stack, the
 * overlays or the first responder calls ScreenRevision::bump. The first responder is stored as a
 * view id and resolved through findView each time, so a view that has gone yields null.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/core/MainQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScreenRevision.h"

namespace sondrift::ui {
namespace {
// Only these actions are passed on to views. Any other action is refused before a view is looked
// up.
const char* const kActions[] = {"tap",    "value", "text", "return",
                                "scroll", "swipe", "load", "pinch"};
}

Window& Window::main() {
    // Never destroyed: screens may still hold timers and posted work while the process ends.
    static Window* window = new Window();
    return *window;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    core::assertMainThread("Window::setRootViewController");
    // Setting the same controller again does nothing, so its appearance calls are not repeated.
    if (controller == root_) return;
    auto old = root_;
    root_ = controller;
    if (old) {
        // The old root both begins and ends disappearing at once. root_ already points to the new
        // controller during these calls.
        old->beginAppearanceTransition(false, false);
        old->endAppearanceTransition();
    }
    if (controller) {
        // The new root is sized to the window before its appearance begins.
        controller->view()->setFrame(bounds());
        controller->beginAppearanceTransition(true, false);
        // The weak pointer skips viewDidAppear if the controller is released before the next loop
        // turn.
        std::weak_ptr<ViewController> weak = controller;
        core::MainQueue::async([weak] {
            if (auto vc = weak.lock()) vc->endAppearanceTransition();
        });
    }
    ScreenRevision::bump();
}

bool Window::isPresented(const ViewController* controller) const {
    return std::any_of(presented_.begin(), presented_.end(),
                       [&](auto& vc) { return vc.get() == controller; });
}

bool Window::isOnScreen(const ViewController* controller) const {
    return controller && (controller == root_.get() || isPresented(controller));
}

ViewController* Window::topFullScreenController() const {
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it) {
        // Presented controllers in any other style are passed over, so the search falls through to
        // the root.
        if ((*it)->modalPresentationStyle() == ModalPresentationStyle::FullScreen) return it->get();
    }
    return root_.get();
}

ViewController* Window::topViewController() const {
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it) {
        // Alerts are recognised by their type and skipped.
        if (!dynamic_cast<AlertController*>(it->get())) return it->get();
    }
    return root_.get();
}

void Window::addPresented(std::shared_ptr<ViewController> controller) {
    // A null controller and one already in the stack are both ignored.
    if (!controller || isPresented(controller.get())) return;
    presented_.push_back(std::move(controller));
    ScreenRevision::bump();
}

void Window::removePresentedFrom(const ViewController* controller) {
    auto it = std::find_if(presented_.begin(), presented_.end(),
                           [&](auto& vc) { return vc.get() == controller; });
    if (it == presented_.end()) return;
    // Keep them alive until the vector is consistent again: their destructors may call back.
    std::vector<std::shared_ptr<ViewController>> leaving(it, presented_.end());
    presented_.erase(it, presented_.end());
    if (View* responder = firstResponder()) {
        for (auto& vc : leaving) {
            // The keyboard's view is dropped if it lies inside a leaving screen. The bump below
            // reports that change together with the removal.
            if (vc->isViewLoaded() && responder->isDescendantOf(vc->view())) firstResponder_ = 0;
        }
    }
    ScreenRevision::bump();
}

std::vector<AlertController*> Window::alerts() const {
    std::vector<AlertController*> list;
    for (auto& vc : presented_) {
        if (auto* alert = dynamic_cast<AlertController*>(vc.get())) list.push_back(alert);
    }
    return list;
}

AlertController* Window::topAlert() const {
    auto list = alerts();
    // The last alert is the topmost, since presented_ runs from bottom to top.
    return list.empty() ? nullptr : list.back();
}

View* Window::addOverlay(std::unique_ptr<View> view, bool blocksInput) {
    core::assertMainThread("Window::addOverlay");
    if (!view) return nullptr;
    View* raw = view.get();
    // A later overlay lies above earlier ones. The returned pointer stays usable while the window
    // owns the view.
    overlays_.push_back(Overlay{std::move(view), blocksInput});
    ScreenRevision::bump();
    return raw;
}

std::unique_ptr<View> Window::removeOverlay(const View* view) {
    auto it = std::find_if(overlays_.begin(), overlays_.end(),
                           [&](auto& o) { return o.view.get() == view; });
    if (it == overlays_.end()) return nullptr;
    // Ownership goes back to the caller. A view that is not an overlay gives null.
    auto owned = std::move(it->view);
    overlays_.erase(it);
    ScreenRevision::bump();
    return owned;
}

std::vector<View*> Window::overlays() const {
    std::vector<View*> list;
    for (auto& o : overlays_) list.push_back(o.view.get());
    return list;
}

View* Window::firstResponder() const {
    return firstResponder_ ? findView(firstResponder_) : nullptr;
}

void Window::setFirstResponder(View* view) {
    std::uint64_t id = view ? view->id() : 0;
    // Setting the same view again does not bump the revision.
    if (id == firstResponder_) return;
    firstResponder_ = id;
    ScreenRevision::bump();
}

std::vector<View*> Window::layerRoots() const {
    std::vector<View*> roots;
    // Each layer gets one entry, even an unloaded one, so the indices equal layer numbers.
    // Presented controller i is at 1+i, and overlay j is at 1 + presented count + j.
    roots.push_back(root_ && root_->isViewLoaded() ? root_->view() : nullptr);
    for (auto& vc : presented_) roots.push_back(vc->isViewLoaded() ? vc->view() : nullptr);
    for (auto& o : overlays_) roots.push_back(o.view.get());
    return roots;
}

View* Window::findView(std::uint64_t id) const {
    auto roots = layerRoots();
    // The search runs from the top, so a view in a higher layer is found first.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it) {
            if (View* found = (*it)->findView(id)) return found;
        }
    }
    return nullptr;
}

int Window::layerOf(const View* view) const {
    auto roots = layerRoots();
    for (size_t i = 0; i < roots.size(); ++i) {
        // The first layer whose root contains the view gives the answer; if none does, the result
        // is -1.
        if (roots[i] && view->isDescendantOf(roots[i])) return static_cast<int>(i);
    }
    return -1;
}

int Window::topBlockingLayer() const {
    int top = 0;
    // Every presented screen takes the input of what lies below it.
    top = static_cast<int>(presented_.size());
    for (size_t i = 0; i < overlays_.size(); ++i) {
        if (overlays_[i].blocksInput && overlays_[i].view->isVisibleInTree()) {
            top = static_cast<int>(1 + presented_.size() + i);
        }
    }
    return top;
}

void Window::setNeedsLayout() {
    for (View* root : layerRoots()) {
        if (root) root->setNeedsLayout();
    }
}

void Window::layoutIfNeeded() {
    for (View* root : layerRoots()) {
        if (root) root->layoutIfNeeded();
    }
}

nlohmann::json Window::describe() {
    core::assertMainThread("Window::describe");
    // Layout runs first so that the descriptions carry the current frames.
    layoutIfNeeded();
    Application& app = Application::shared();
    bool statusHidden = app.isStatusBarHidden();
    if (ViewController* top = topFullScreenController()) {
        // The top full-screen controller's own preference overrides the application's flag; giving
        // none keeps the flag.
        if (auto prefers = top->prefersStatusBarHidden()) statusHidden = *prefers;
    }
    nlohmann::json out;
    out["revision"] = revision();
    out["size"] = {{"width", kWidth}, {"height", kHeight}};
    out["statusBar"] = {
        {"hidden", statusHidden},
        {"style",
         app.statusBarStyle() == Application::StatusBarStyle::LightContent ? "light" : "default"}};
    out["orientation"] = static_cast<int>(app.statusBarOrientation());
    out["root"] =
        root_ && root_->isViewLoaded() ? root_->view()->describe() : nlohmann::json(nullptr);
    nlohmann::json modals = nlohmann::json::array();
    nlohmann::json alerts = nlohmann::json::array();
    for (auto& vc : presented_) {
        // Alerts get their own list. A non-alert controller whose view is not loaded is left out.
        if (auto* alert = dynamic_cast<AlertController*>(vc.get())) {
            alerts.push_back(alert->describeAlert());
        } else if (vc->isViewLoaded()) {
            modals.push_back(vc->view()->describe());
        }
    }
    out["modals"] = std::move(modals);
    out["alerts"] = std::move(alerts);
    nlohmann::json overlays = nlohmann::json::array();
    for (auto& o : overlays_) overlays.push_back(o.view->describe());
    out["overlays"] = std::move(overlays);
    View* responder = firstResponder();
    out["keyboard"] = {
        {"visible", responder != nullptr},
        {"view", responder ? nlohmann::json(responder->id()) : nlohmann::json(nullptr)}};
    nlohmann::json quickActions = nlohmann::json::array();
    for (const auto& item : app.shortcutItems())
        quickActions.push_back({{"type", item.type}, {"title", item.title}});
    out["quickActions"] = std::move(quickActions);
    out["nowPlaying"] = app.nowPlaying();
    out["requests"] = app.requests();
    return out;
}

std::uint64_t Window::revision() const {
    return ScreenRevision::current();
}

void Window::setChangeListener(std::function<void(std::uint64_t)> listener) {
    ScreenRevision::setListener(std::move(listener));
}

std::optional<std::string> Window::handleInput(std::uint64_t viewId, const std::string& action,
                                               const nlohmann::json& value) {
    core::assertMainThread("Window::handleInput");
    if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
        return "unknown action \"" + action + "\"";
    }
    View* view = findView(viewId);
    // A web view's page may finish loading just after its screen went; the display's report
    // of that load has nothing left to tell, as one for a replaced load.
    if (!view && action == "load") return std::nullopt;
    if (!view) return "no view with id " + std::to_string(viewId);
    // Layout runs before the checks below, because they rely on frames.
    layoutIfNeeded();
    if (layerOf(view) < topBlockingLayer()) return "the view is covered by another screen";
    if (!view->isVisibleInTree()) return "the view is not visible";
    // A later sibling (of the view or of an ancestor) that blocks input covers it.
    Point spot = view->frameInWindow().center();
    for (const View* v = view; v->superview(); v = v->superview()) {
        const auto& siblings = v->superview()->subviews();
        auto index = v->superview()->indexOf(v);
        for (size_t i = index.value_or(siblings.size()) + 1; i < siblings.size(); ++i) {
            const View* above = siblings[i].get();
            if (above->blocksInputBelow() && above->isVisibleInTree() &&
                above->frameInWindow().contains(spot)) {
                return "the view is covered by another view";
            }
        }
    }
    // This walk starts at the view itself, so a disabled view or any disabled ancestor refuses the
    // input.
    for (const View* v = view; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) return "the view does not take input";
    }
    InputResult result = view->handleInput(action, value);
    if (result.kind == InputResult::Kind::Error) return result.message;
    if (result.kind == InputResult::Kind::Handled) return std::nullopt;
    // Any other unhandled action is an error; only taps and pinches bubble up.
    if (action != "tap" && action != "pinch") return "the view does not take \"" + action + "\"";
    // A tap (or a pinch) on a view that does not take it goes to the nearest ancestor that
    // does (a label inside a cell selects the cell); on the background it does nothing.
    for (View* v = view->superview(); v; v = v->superview()) {
        InputResult up = v->handleInput(action, value);
        if (up.kind == InputResult::Kind::Error) return up.message;
        if (up.kind == InputResult::Kind::Handled) return std::nullopt;
    }
    // If no ancestor takes the tap or pinch, it is quietly accepted.
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Window::renderedPNG(std::uint64_t viewId) {
    core::assertMainThread("Window::renderedPNG");
    View* view = findView(viewId);
    if (!view) return std::nullopt;
    return view->renderedPNG();
}

void Window::reset() {
    core::assertMainThread("Window::reset");
    // Moving the members out empties the window before any controller is destroyed, so a
    // destructor that calls back into the window finds it empty.
    auto presented = std::move(presented_);
    presented_.clear();
    auto root = std::move(root_);
    root_.reset();
    overlays_.clear();
    firstResponder_ = 0;
    // The screens are released only here, after the window's own state is cleared.
    presented.clear();
    root.reset();
    ScreenRevision::resetPending();
    ScreenRevision::bump();
}

}  // namespace sondrift::ui

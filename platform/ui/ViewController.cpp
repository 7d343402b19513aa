/*
 * Lazily builds each controller's root view and tracks who owns it: the controller holds it in
 * ownedView_ while it sits in no container, and a container view holds it after embedView, with
 * view_ pointing to it in both cases. Controllers form a containment tree through parent_ and
 * children_. Presentation links (presented_ and presenting_) are kept only on the outermost
 * container, and each new screen is stacked on the topmost screen already presented. Presenting
 * and dismissing begin the appearance transitions at once and end them, along with the completion,
 * in a block posted to the main queue. Segues look up a storyboard entry, build the destination
 * and then push or present it.
 */
#include "platform/ui/ViewController.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {

ViewController::ViewController() {
    core::assertMainThread("ViewController");
}

ViewController::~ViewController() {
    navigationItem_.setChangeHook({});
    // Children whose views sit inside this controller's view take them back first, so a child
    // that outlives this controller never holds a destroyed view.
    for (auto& child : children_) {
        if (child->view_ && !child->ownedView_ && view_ && child->view_->isDescendantOf(view_)) {
            child->unembedView();
        }
        // Each child loses its back-pointer, so a later removeFromParentViewController or
        // navigationController walk from that child stops before reaching this controller.
        child->parent_ = nullptr;
    }
    if (presented_) presented_->presenting_ = nullptr;
    if (view_) view_->controller_ = nullptr;
    if (view_ && !ownedView_) {
        // Embedded in a container that outlives this controller: take the view out of it.
        auto self = view_->removeFromSuperview();
    }
}

View* ViewController::view() {
    // The loading_ flag guards against re-entry: a loadView or viewDidLoad that calls view() gets
    // the current, possibly null, pointer instead of starting a second load.
    if (view_ || loading_) return view_;
    core::assertMainThread("ViewController::view");
    loading_ = true;
    loadView();
    // An override that sets no view falls back to the base version, which always installs a view,
    // so view() returns a loaded view once loading is done.
    if (!view_) ViewController::loadView();
    viewDidLoad();
    loading_ = false;
    return view_;
}

void ViewController::loadView() {
    auto root = std::make_unique<View>(Window::main().bounds());
    root->setBackgroundColor(Color::whiteColor());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setView(std::move(root));
}

// A null view is ignored and the current one is kept. The old view loses its controller
// back-pointer. If a container held it, it is taken out and dropped here; if this controller owned
// it, the assignment to ownedView_ below destroys it.
void ViewController::setView(std::unique_ptr<View> view) {
    if (!view) return;
    if (view_) {
        view_->controller_ = nullptr;
        if (!ownedView_) view_->removeFromSuperview();
    }
    ownedView_ = std::move(view);
    view_ = ownedView_.get();
    view_->controller_ = this;
}

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Null, this controller itself and a controller that is already a child are ignored. A child
    // of another parent is detached first, so it appears in exactly one children_ list.
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    parent_ = nullptr;
    auto& list = parent->children_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            auto keep = std::move(*it);  // keeps this controller alive until the erase is done
            list.erase(it);
            return;
        }
    }
}

NavigationController* ViewController::navigationController() const {
    // The search starts with this controller itself, so a NavigationController asking this returns
    // itself.
    for (const ViewController* vc = this; vc; vc = vc->parent_) {
        if (auto* nav = dynamic_cast<const NavigationController*>(vc)) {
            return const_cast<NavigationController*>(nav);
        }
    }
    return nullptr;
}

ViewController* ViewController::rootAncestor() {
    ViewController* vc = this;
    while (vc->parent_) vc = vc->parent_;
    return vc;
}

ViewController* ViewController::presentedViewController() const {
    // Presentation links live on the outermost container, so a child inside a navigation stack
    // reports what its container presents.
    const ViewController* root = const_cast<ViewController*>(this)->rootAncestor();
    return root->presented_.get();
}

ViewController* ViewController::presentingViewController() const {
    const ViewController* root = const_cast<ViewController*>(this)->rootAncestor();
    return root->presenting_;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

std::vector<ViewController*> ViewController::appearanceChildren() const {
    std::vector<ViewController*> list;
    for (auto& child : children_) list.push_back(child.get());
    return list;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A second appearing call made while Appearing or Appeared returns before any hook runs or
        // any child is told. The view is loaded before viewWillAppear, but a disappearing call
        // never loads it.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
        animatedTransition_ = animated;
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared)
            return;
        appearance_ = Appearance::Disappearing;
        animatedTransition_ = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* child : appearanceChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    // The end call acts only from a transition state and replays the animated flag saved at the
    // begin call. In a settled state it returns without forwarding to the children.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animatedTransition_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animatedTransition_);
    } else {
        return;
    }
    for (ViewController* child : appearanceChildren()) child->endAppearanceTransition();
}

void ViewController::embedView(View* container, std::optional<size_t> index) {
    if (!container) return;
    view();
    // Ownership comes from ownedView_ when the controller holds the view, or from its current
    // container otherwise. Afterwards ownedView_ is null, which marks the view as embedded.
    std::unique_ptr<View> owned = ownedView_ ? std::move(ownedView_) : view_->removeFromSuperview();
    if (!owned) return;
    // Without an index the view goes last; for example, a container with 3 subviews receives it at
    // index 3, on top of the others.
    container->insertSubview(std::move(owned), index.value_or(container->subviews().size()));
}

void ViewController::unembedView() {
    // Does nothing when there is no view or the controller already owns it.
    if (!view_ || ownedView_) return;
    ownedView_ = view_->removeFromSuperview();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    core::assertMainThread("presentViewController");
    if (!controller || controller.get() == this) return;
    if (controller->presenting_ || controller->parent_ ||
        Window::main().isPresented(controller.get())) {
        core::logLine("Attempt to present a screen that is already on screen; ignored");
        return;
    }
    // The presenter is the top of the stack. For example, if A presents B and B presents C, a call
    // from a child of A presents from C.
    ViewController* presenter = rootAncestor();
    while (presenter->presented_) presenter = presenter->presented_.get();
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    presenter->finishPresentation(std::move(controller), animated, std::move(completion));
}

void ViewController::finishPresentation(std::shared_ptr<ViewController> presented, bool animated,
                                        std::function<void()> completion) {
    Window& window = Window::main();
    // Only a FullScreen presentation covers anything. The covered screen is asked for before the
    // new one is added to the window.
    ViewController* covered =
        presented->modalPresentationStyle() == ModalPresentationStyle::FullScreen
            ? window.topFullScreenController()
            : nullptr;
    presented->view()->setFrame(window.bounds());
    window.addPresented(presented);
    presented->beginAppearanceTransition(true, animated);
    // The covered controller receives disappear calls only if some shared_ptr owns it. The hold
    // keeps it alive until the posted block runs.
    std::shared_ptr<ViewController> coveredHold =
        covered ? covered->weak_from_this().lock() : nullptr;
    if (coveredHold) coveredHold->beginAppearanceTransition(false, animated);
    auto finish = [presented, coveredHold, completion = std::move(completion)] {
        presented->endAppearanceTransition();
        if (coveredHold) coveredHold->endAppearanceTransition();
        if (completion) completion();
    };
    // When animated, the end calls run after kTransitionSeconds (0.3 s); otherwise they run on the
    // next main-queue turn. In both cases the completion never runs inside this call.
    if (animated) {
        core::MainQueue::asyncAfter(kTransitionSeconds, std::move(finish));
    } else {
        core::MainQueue::async(std::move(finish));
    }
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    core::assertMainThread("dismiss");
    ViewController* root = rootAncestor();
    // The cases in order: the root presents something, so that is dismissed; the root is itself
    // presented, so its presenter dismisses it together with anything above it; the window shows
    // the root with no presenter, so it is removed directly; otherwise only the completion is
    // posted.
    if (root->presented_) {
        root->dismissPresented(animated, std::move(completion));
    } else if (root->presenting_) {
        root->presenting_->dismissPresented(animated, std::move(completion));
    } else if (Window::main().isPresented(root)) {
        // The presenter is gone; the screen leaves the window by itself.
        Window::main().removePresentedFrom(root);
        if (completion) core::MainQueue::async(std::move(completion));
    } else if (completion) {
        core::MainQueue::async(std::move(completion));
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    Window& window = Window::main();
    std::shared_ptr<ViewController> first = presented_;
    if (!first) return;
    // Everything presented from here upwards leaves together.
    std::vector<std::shared_ptr<ViewController>> chain;
    // The chain runs upward from the first presented screen. For example, if this presents B and B
    // presents C, the chain is [B, C].
    for (auto vc = first; vc; vc = vc->presented_) chain.push_back(vc);
    bool uncovers = false;
    for (auto& vc : chain) {
        // A screen underneath is revealed only if at least one leaving screen was FullScreen.
        if (vc->modalPresentationStyle() == ModalPresentationStyle::FullScreen) uncovers = true;
        vc->beginAppearanceTransition(false, animated);
    }
    window.removePresentedFrom(first.get());
    for (auto& vc : chain) {
        if (vc->presenting_ && vc->presenting_->presented_ == vc)
            vc->presenting_->presented_.reset();
        vc->presenting_ = nullptr;
    }
    presented_.reset();
    // The revealed screen is looked up after the chain has left the window, so it is the screen
    // now on top. It receives appear calls only while it is still on screen.
    ViewController* revealed = uncovers ? window.topFullScreenController() : nullptr;
    std::shared_ptr<ViewController> revealedHold =
        revealed ? revealed->weak_from_this().lock() : nullptr;
    if (revealedHold && window.isOnScreen(revealedHold.get())) {
        revealedHold->beginAppearanceTransition(true, animated);
    } else {
        revealedHold.reset();
    }
    auto finish = [chain, revealedHold, completion = std::move(completion)] {
        // Disappearances end top-first (C, then B), before the revealed screen finishes appearing.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
        if (revealedHold) revealedHold->endAppearanceTransition();
        if (completion) completion();
    };
    if (animated) {
        core::MainQueue::asyncAfter(kTransitionSeconds, std::move(finish));
    } else {
        core::MainQueue::async(std::move(finish));
    }
}

void ViewController::performSegue(const std::string& identifier, std::any sender) {
    core::assertMainThread("performSegue");
    if (!shouldPerformSegue(identifier, sender)) return;
    // A controller not made from a storyboard uses the storyboard named "Main". The segue is
    // looked up by this controller's storyboard identifier together with the segue identifier.
    Storyboard& board = storyboard_ ? *storyboard_ : Storyboard::named("Main");
    auto info = board.segue(storyboardIdentifier_, identifier);
    if (!info) {
        core::logLine("Storyboard \"%s\" has no segue with identifier '%s'", board.name().c_str(),
                      identifier.c_str());
        return;
    }
    auto destination = board.instantiateViewController(info->destination);
    if (!destination) return;  // logged by the storyboard
    StoryboardSegue segue{identifier, info->kind, this, destination};
    auto self = weak_from_this().lock();  // prepareForSegue may drop the last other owner
    prepareForSegue(segue, sender);
    // A Push with no navigation controller above falls through to a modal presentation. A Custom
    // segue without a perform callback is also presented modally.
    switch (info->kind) {
        case SegueKind::Push:
            if (auto* nav = navigationController()) {
                nav->pushViewController(destination, true);
                break;
            }
            [[fallthrough]];
        case SegueKind::Modal:
            presentViewController(destination, true);
            break;
        case SegueKind::Custom:
            if (info->perform) {
                info->perform(segue);
            } else {
                presentViewController(destination, true);
            }
            break;
    }
}

}  // namespace sondrift::ui

#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class NavigationController;
class Storyboard;
struct StoryboardSegue;

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
// FullScreen covers the presenter, which disappears; OverFullScreen (alerts, sheets) leaves
// it on screen underneath.
enum class ModalPresentationStyle { FullScreen, OverFullScreen };

// A screen: its view (made on first use by loadView, then viewDidLoad), its lifecycle, its
// place among containers (a navigation controller's stack) and presented screens.
//
// Controllers are shared (std::shared_ptr): a navigation stack, the window and a presenter
// hold them. Their back-pointers (parent, presenter) are plain pointers that the owning side
// clears, so they never dangle. Main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    // Seconds a push, pop, presentation or dismissal takes when animated.
    static constexpr double kTransitionSeconds = 0.3;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first use.
    View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Lifecycle hooks (the base versions do nothing).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }

    // Set when the controller was made from a storyboard.
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    Storyboard* storyboard() const { return storyboard_; }

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    // The nearest navigation controller among this controller and its ancestors.
    NavigationController* navigationController() const;

    // Modal presentation. A presentation starts from the outermost container of this
    // controller; when that already presents a screen, from the screen on top of it. The
    // completion is posted once the transition is over.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, itself.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const;
    ViewController* presentingViewController() const;
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }

    // Segues from the storyboard this controller came from ("Main" otherwise). A segue whose
    // destination is not registered logs a line and does nothing (prepareForSegue included).
    void performSegue(const std::string& identifier, std::any sender = {});
    // Asked before a segue is performed; a screen refuses one by answering false (nothing
    // then happens, prepareForSegue included).
    virtual bool shouldPerformSegue(const std::string& identifier, const std::any& sender) {
        (void)identifier;
        (void)sender;
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& segue, const std::any& sender) {
        (void)segue;
        (void)sender;
    }

    // Rotation and status bar answers.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const {
        return OrientationMask::AllButUpsideDown;
    }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::Portrait;
    }
    // Nothing: the application's status bar setting stands.
    virtual std::optional<bool> prefersStatusBarHidden() const { return std::nullopt; }
    InterfaceOrientation interfaceOrientation() const;

    // Where the appearance stands: between viewWillAppear and viewDidAppear it is Appearing.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appeared; }

    // For containers and the window: run the appearance hooks (once per state change; a
    // repeated call is ignored), forwarding them to the children that are on screen.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // For containers: moves the root view into a container view (which then owns it), and
    // takes it back (the controller owns it again).
    void embedView(View* container, std::optional<size_t> index = std::nullopt);
    void unembedView();
    // Replaces the root view (for loadView overrides).
    void setView(std::unique_ptr<View> view);

    // The outermost container of this controller (itself when it has no parent).
    ViewController* rootAncestor();

  protected:
    // The children that receive this controller's appearance calls (all by default).
    virtual std::vector<ViewController*> appearanceChildren() const;

  private:
    friend class Storyboard;
    friend class Window;
    void finishPresentation(std::shared_ptr<ViewController> presented, bool animated,
                            std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);

    View* view_ = nullptr;             // the root view, wherever it is owned
    std::unique_ptr<View> ownedView_;  // set while the view sits in no container
    std::string title_;
    NavigationItem navigationItem_;
    std::string storyboardIdentifier_;
    Storyboard* storyboard_ = nullptr;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    Appearance appearance_ = Appearance::Disappeared;
    bool animatedTransition_ = false;
    bool loading_ = false;
};

}  // namespace sondrift::ui

/*
 * Exercises NavigationController, modal presentation, the navigation bar, storyboards and rotation
 * through TestScreen, whose clock the tests advance by hand so they can check lifecycle calls
 * before, during and after a transition. RecordingScreen appends "name event" lines to a vector
 * owned by the test, and most tests compare the exact order of those lines. The fixture installs a
 * navigation controller with a recording root as the window's root, lets it settle, and then
 * clears the log so that each test sees only its own calls. Animated transitions here finish at
 * 0.3 seconds, as the 0.29 and 0.01 steps check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// A screen that records its lifecycle calls into a shared log.
class RecordingScreen : public ViewController {
  public:
    // The title is set to the name, so the bar shows it, and the screen above can fall back to it
    // for its back button.
    RecordingScreen(std::string name, std::vector<std::string>* log)
        : name_(std::move(name)), log_(log) {
        setTitle(name_);
    }
    void viewDidLoad() override { record("didLoad"); }
    void viewWillAppear(bool) override { record("willAppear"); }
    void viewDidAppear(bool) override { record("didAppear"); }
    void viewWillDisappear(bool) override { record("willDisappear"); }
    void viewDidDisappear(bool) override { record("didDisappear"); }
    // Records the segue identifier and the destination's storyboard identifier, so a test can tell
    // both that prepareForSegue ran and which screen it was handed.
    void prepareForSegue(StoryboardSegue& segue, const std::any&) override {
        record("prepare " + segue.identifier + " -> " + segue.destination->storyboardIdentifier());
    }

  private:
    void record(const std::string& what) {
        // A null log turns recording off; tests that check only the bar's layout use this.
        if (log_) log_->push_back(name_ + " " + what);
    }
    std::string name_;
    std::vector<std::string>* log_;
};

// Adds nothing but a distinct dynamic type, so tests can check that the exact pushed or
// storyboard-made object sits on the stack.
class OtherScreen : public RecordingScreen {
  public:
    using RecordingScreen::RecordingScreen;
};

struct NavigationFixture : ::testing::Test {
    TestScreen screen;
    std::vector<std::string> log;
    // Members are initialized in declaration order: log before root, because root keeps &log, and
    // root before nav, because nav takes root.
    std::shared_ptr<RecordingScreen> root = std::make_shared<RecordingScreen>("root", &log);
    std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(root);

    void SetUp() override {
        Window::main().setRootViewController(nav);
        screen.runUntilIdle();
        log.clear();
    }
};

}  // namespace

// Uses its own log. didLoad and willAppear run inside setRootViewController itself, while
// didAppear waits until the screen runs idle.
TEST_F(NavigationFixture, RootAppearsWhenTheWindowShowsIt) {
    std::vector<std::string> fresh;
    auto first = std::make_shared<RecordingScreen>("first", &fresh);
    Window::main().setRootViewController(std::make_shared<NavigationController>(first));
    EXPECT_EQ(fresh, (std::vector<std::string>{"first didLoad", "first willAppear"}));
    screen.runUntilIdle();
    EXPECT_EQ(fresh.back(), "first didAppear");
}

TEST_F(NavigationFixture, AnimatedPushChangesTheStackAtOnceAndAppearsAfterTheTransition) {
    auto next = std::make_shared<OtherScreen>("next", &log);
    // An animated push changes the stack at once and sends the will-calls at once; the did-calls
    // wait for the transition to end.
    nav->pushViewController(next, true);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), next.get());
    EXPECT_NE(dynamic_cast<OtherScreen*>(nav->topViewController()), nullptr);
    EXPECT_EQ(typeid(*nav->topViewController()), typeid(OtherScreen));
    EXPECT_EQ(log,
              (std::vector<std::string>{"next didLoad", "root willDisappear", "next willAppear"}));

    // At 0.29 seconds nothing more has been logged, and the old view is still in the hierarchy.
    screen.advance(0.29);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_TRUE(root->view()->superview() != nullptr)
        << "the old screen stays during the transition";
    // The extra 0.01 reaches 0.3: root's didDisappear comes before next's didAppear, and root's
    // view leaves the hierarchy.
    screen.advance(0.01);
    EXPECT_EQ(log,
              (std::vector<std::string>{"next didLoad", "root willDisappear", "next willAppear",
                                        "root didDisappear", "next didAppear"}));
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->navigationController(), nav.get());
}

TEST_F(NavigationFixture, PopAndPopToRootReturnTheScreensAndPairTheirCalls) {
    auto a = std::make_shared<RecordingScreen>("a", &log);
    auto b = std::make_shared<RecordingScreen>("b", &log);
    nav->pushViewController(a, false);
    nav->pushViewController(b, false);  // finishes the first push before starting
    screen.runUntilIdle();
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    log.clear();

    // The popped controller is returned and the new top is set at once, before the animation runs.
    auto popped = nav->popViewController(true);
    EXPECT_EQ(popped, b);
    EXPECT_EQ(nav->topViewController(), a.get());
    screen.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"b willDisappear", "a willAppear", "b didDisappear",
                                             "a didAppear"}));
    // A popped screen no longer has the navigation controller as its parent.
    EXPECT_EQ(b->parentViewController(), nullptr);

    nav->pushViewController(b, false);
    screen.runUntilIdle();
    // Both screens above the root are returned, and the stack shrinks to the root alone.
    auto all = nav->popToRootViewController(false);
    ASSERT_EQ(all.size(), 2u);
    screen.runUntilIdle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(nav->popViewController(true), nullptr) << "the root never pops";
}

TEST_F(NavigationFixture, BackButtonOfTheBarPopsAndBarButtonsWork) {
    auto next = std::make_shared<RecordingScreen>("next", &log);
    int imports = 0;
    next->navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle("Import", BarButtonItem::Style::Done, [&] { ++imports; }));
    // The back button on the screen above takes its title from this item on the screen below, not
    // from next.
    root->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle(""));
    nav->pushViewController(next, false);
    screen.runUntilIdle();

    NavigationBar* bar = nav->navigationBar();
    EXPECT_EQ(bar->titleLabel()->text(), "next");
    ASSERT_NE(bar->backButton(), nullptr);
    EXPECT_EQ(bar->backButton()->currentTitle(), "")
        << "the screen below asked for an empty back title";
    // buttonForItem maps a bar item to the Button that the bar made for it.
    Button* import = bar->buttonForItem(next->navigationItem().rightBarButtonItem().get());
    ASSERT_NE(import, nullptr);
    // A nullopt result means the tap was accepted, and the item's action ran once.
    EXPECT_EQ(screen.tap(import), std::nullopt);
    EXPECT_EQ(imports, 1);

    // After disabling, the button is looked up again before it is tapped.
    next->navigationItem().rightBarButtonItem()->setEnabled(false);
    import = bar->buttonForItem(next->navigationItem().rightBarButtonItem().get());
    EXPECT_TRUE(screen.tap(import).has_value()) << "a disabled item refuses the tap";
    EXPECT_EQ(imports, 1);

    // Tapping back pops with animation; at 0.3 seconds root is on top, and the bar drops its back
    // button because nothing lies below root.
    EXPECT_EQ(screen.tap(bar->backButton()), std::nullopt);
    screen.advance(0.3);
    EXPECT_EQ(nav->topViewController(), root.get());
    EXPECT_EQ(bar->backButton(), nullptr);
}

TEST_F(NavigationFixture, ABackTitleGivesWayToTheScreensTitleButTheChevronStays) {
    // Back title asked for, the top screen's title, a right button: what the back button shows.
    struct Case {
        const char* backTitle;  // nullptr: the screen below's own title ("below")
        const char* title;
        const char* rightButton;  // nullptr: none
        const char* shown;
    };
    // As the title needs more room, the back button falls from the asked title (or the title of
    // the screen below) to "Back", and then to the chevron alone.
    const Case cases[] = {
        {nullptr, "Next", nullptr, "below"},
        {"Settings and Info", "How To Use This App", nullptr, "Back"},
        {"Voice Changer", "Saved Files", "Cancel", "Back"},
        {"", "Player", nullptr, ""},
        {"Settings and Info", "How To Use This App Today", nullptr, ""},
        {"Library", "A Title Longer Than The Whole Bar Could Ever Hold In One Line", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Every case builds a fresh stack with unlogged screens and installs it as the window's
        // root.
        auto below = std::make_shared<RecordingScreen>("below", nullptr);
        if (c.backTitle) below->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle(c.backTitle));
        auto top = std::make_shared<RecordingScreen>(c.title, nullptr);
        if (c.rightButton)
            top->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(c.rightButton));
        auto stack = std::make_shared<NavigationController>(below);
        Window::main().setRootViewController(stack);
        stack->pushViewController(top, false);
        screen.runUntilIdle();

        NavigationBar* bar = stack->navigationBar();
        Button* back = bar->backButton();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->currentTitle(), c.shown);
        // backTitle reports the title that was asked for, even when the button shows less.
        EXPECT_EQ(bar->backTitle(), c.backTitle ? c.backTitle : "below");
        // The chevron's room is always there, and a chevron alone is still a finger wide.
        EXPECT_EQ(back->contentEdgeInsets().left, 18);
        EXPECT_GE(back->frame().width(), 36);
        // The title stands clear of the buttons and, unless no bar could hold it, whole.
        const Rect title = bar->titleLabel()->frame();
        EXPECT_GE(title.x(), back->frame().maxX());
        const double needed = bar->titleFont().widthOf(c.title);
        // Only a title measuring under 300 must be shown whole; the last, very long title is
        // exempt.
        if (needed < 300) {
            EXPECT_GE(title.width(), needed) << "the title is cut";
        }
        if (c.rightButton) {
            Button* right = bar->buttonForItem(top->navigationItem().rightBarButtonItem().get());
            // With a right button, the title must end before that button begins.
            EXPECT_LE(title.maxX(), right->frame().x());
        }
        // The button still goes back.
        EXPECT_EQ(screen.tap(back), std::nullopt);
        screen.advance(0.3);
        EXPECT_EQ(stack->topViewController(), below.get());
    }
}

TEST_F(NavigationFixture, HiddenBarAndAppearanceForBarsMadeAfterwards) {
    nav->setNavigationBarHidden(true, true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());

    // These appearance values are read when a bar is created: the existing bar keeps its look, and
    // a bar made later takes all three.
    NavigationBar::appearance().barTintColor = Color::rgb255(0, 42, 69);
    NavigationBar::appearance().titleColor = Color::whiteColor();
    NavigationBar::appearance().titleFont = Font::named("STHeitiTC-Medium", 18);
    EXPECT_NE(nav->navigationBar()->barTintColor(), Color::rgb255(0, 42, 69))
        << "an existing bar keeps its look";

    auto later = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    NavigationBar* bar = later->navigationBar();
    EXPECT_EQ(bar->barTintColor(), Color::rgb255(0, 42, 69));
    EXPECT_EQ(bar->titleColor(), Color::whiteColor());
    EXPECT_EQ(bar->titleFont().family, "STHeitiTC-Medium");
    EXPECT_EQ(bar->titleFont().size, 18);
}

TEST_F(NavigationFixture, StoryboardMakesRegisteredScreensAndSkipsMissingOnes) {
    Storyboard& board = Storyboard::named("Main");
    // registerScreen maps an identifier to a factory, and registerSegue maps a segue name to a
    // destination identifier and a kind.
    board.registerScreen("Known", [this] { return std::make_shared<OtherScreen>("known", &log); });
    board.registerSegue("Sondrift", "Known", SegueKind::Push);
    board.registerSegue("Nowhere", "NotBuiltYet", SegueKind::Push);

    // LogCapture collects log output, so the test can check that the missing screen is reported by
    // name.
    core::LogCapture capture;
    EXPECT_EQ(board.instantiateViewController("NotBuiltYet"), nullptr);
    EXPECT_TRUE(capture.contains("NotBuiltYet"));

    // Neither a segue whose destination was never registered nor an unknown segue changes
    // anything, even after a full second.
    root->performSegue("Nowhere");
    root->performSegue("NoSuchSegue");
    screen.advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "a missing screen changes nothing";
    EXPECT_TRUE(log.empty()) << "not even prepareForSegue runs";

    // prepareForSegue runs immediately, before the push animates.
    root->performSegue("Sondrift");
    EXPECT_EQ(log.front(), "root prepare Sondrift -> Known");
    screen.advance(0.3);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto known = std::dynamic_pointer_cast<OtherScreen>(nav->viewControllers().back());
    ASSERT_NE(known, nullptr);
    // A screen made by the storyboard knows its identifier and the storyboard that made it.
    EXPECT_EQ(known->storyboardIdentifier(), "Known");
    EXPECT_EQ(known->storyboard(), &board);
}

TEST_F(NavigationFixture, PresentationCoversAndUncoversWithCompletionsOnTheClock) {
    auto modal = std::make_shared<RecordingScreen>("modal", &log);
    int presented = 0, dismissed = 0;
    // The completion runs only when the 0.3-second transition ends, not when the call returns.
    root->presentViewController(modal, true, [&] { ++presented; });
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), nav.get()) << "the outermost container presents";
    EXPECT_EQ(Window::main().topViewController(), modal.get());
    screen.advance(0.29);
    EXPECT_EQ(presented, 0);
    screen.advance(0.01);
    EXPECT_EQ(presented, 1);
    // Unlike a push, the covered screen's didDisappear comes after the modal's didAppear.
    EXPECT_EQ(log,
              (std::vector<std::string>{"modal didLoad", "modal willAppear", "root willDisappear",
                                        "modal didAppear", "root didDisappear"}));

    // Input to the covered screen is refused.
    auto* label = root->view()->add<Label>(Rect(0, 100, 100, 20), "under");
    label->onTap = [] {};
    EXPECT_TRUE(screen.tap(label).has_value());

    log.clear();
    // Dismissal empties the window's list of presented controllers at once; the completion and the
    // did-calls wait for 0.3 seconds, after which the label accepts taps again.
    modal->dismiss(true, [&] { ++dismissed; });
    EXPECT_EQ(Window::main().presentedControllers().size(), 0u);
    screen.advance(0.3);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"modal willDisappear", "root willAppear",
                                             "modal didDisappear", "root didAppear"}));
    EXPECT_EQ(screen.tap(label), std::nullopt);
}

TEST_F(NavigationFixture, RotationFollowsTheScreenInCharge) {
    // Passes both rotation questions on to whichever screen is on top.
    class PortraitOnly : public NavigationController {
      public:
        using NavigationController::NavigationController;
        bool shouldAutorotate() const override { return topViewController()->shouldAutorotate(); }
        unsigned supportedInterfaceOrientations() const override {
            return topViewController()->supportedInterfaceOrientations();
        }
    };
    class Portrait : public ViewController {
      public:
        unsigned supportedInterfaceOrientations() const override {
            return OrientationMask::Portrait | OrientationMask::PortraitUpsideDown;
        }
    };
    class Landscape : public ViewController {
      public:
        unsigned supportedInterfaceOrientations() const override {
            return OrientationMask::Landscape;
        }
    };
    auto portraitNav = std::make_shared<PortraitOnly>(std::make_shared<Portrait>());
    Window::main().setRootViewController(portraitNav);
    Application& app = Application::shared();
    // While a portrait-only screen is on top, a landscape device turn leaves the status bar in
    // portrait.
    app.setDeviceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
    portraitNav->pushViewController(std::make_shared<Landscape>(), false);
    // With the landscape screen on top, the next device turn is followed.
    app.setDeviceOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
}

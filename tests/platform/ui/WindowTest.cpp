/*
 * Tests the window as a whole. describe() is checked as one JSON tree with absolute frames, and
 * the revision counter is checked to notify once per loop turn. handleInput is checked to route
 * ids and actions to views and to refuse input that cannot apply. Values set from code are checked
 * to fire no user actions, and alerts to run their handlers only after closing. The tests also
 * cover clock-driven animations, system actions through Application, and the host checks that
 * guard openURL. The fixture makes a navigation controller with a plain root its root controller.
 * findById walks the description tree to find one view's node.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/TextField.h"
#include "platform/core/WebAddress.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// The root is wrapped in a navigation controller so tests add views to root->view() inside a real
// controller stack.
struct WindowFixture : ::testing::Test {
    TestScreen screen;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(root);

    void SetUp() override {
        Window::main().setRootViewController(nav);
        screen.runUntilIdle();
    }
};

// Depth-first search through the "children" arrays of the described tree. It returns a pointer
// into that tree, so the JSON it came from must outlive the result. It returns null when no node
// has the id.
const nlohmann::json* findById(const nlohmann::json& node, std::uint64_t id) {
    if (node.is_object() && node.contains("id") && node["id"] == id) return &node;
    if (node.is_object() && node.contains("children")) {
        for (auto& child : node["children"]) {
            if (auto* found = findById(child, id)) return found;
        }
    }
    return nullptr;
}

}  // namespace

// The status bar settings are changed first, so describe() has to show values other than the
// defaults.
TEST_F(WindowFixture, DescribeGivesTheWholeStateWithAbsoluteFrames) {
    Application::shared().setStatusBarHidden(true);
    Application::shared().setStatusBarStyle(Application::StatusBarStyle::LightContent);
    auto* box = root->view()->add<View>(Rect(10, 100, 200, 200));
    box->setBackgroundColor(Color::rgb255(47, 161, 217));
    auto* label = box->add<Label>(Rect(5, 6, 100, 20), "Hello");
    label->setFont(Font::boldSystem(24));

    nlohmann::json state = Window::main().describe();
    for (const char* key :
         {"revision", "size", "statusBar", "root", "modals", "alerts", "overlays"}) {
        EXPECT_TRUE(state.contains(key)) << key;
    }
    EXPECT_EQ(state["size"]["width"], 375);
    EXPECT_EQ(state["size"]["height"], 667);
    EXPECT_EQ(state["statusBar"]["hidden"], true);
    EXPECT_EQ(state["statusBar"]["style"], "light");
    const nlohmann::json* boxJson = findById(state["root"], box->id());
    ASSERT_NE(boxJson, nullptr);
    EXPECT_EQ((*boxJson)["kind"], "view");
    // 47, 161 and 217 written as two hex digits each, in upper case, give #2FA1D9.
    EXPECT_EQ((*boxJson)["background"], "#2FA1D9");
    const nlohmann::json* labelJson = findById(state["root"], label->id());
    ASSERT_NE(labelJson, nullptr);
    EXPECT_EQ((*labelJson)["kind"], "label");
    EXPECT_EQ((*labelJson)["text"], "Hello");
    // Frames are absolute: the box's origin (10, 100) plus the label's (5, 6) gives (15, 106).
    EXPECT_EQ((*labelJson)["frame"]["x"], 15);
    EXPECT_EQ((*labelJson)["frame"]["y"], 106);
    EXPECT_EQ((*labelJson)["font"]["size"], 24);
    EXPECT_EQ((*labelJson)["font"]["bold"], true);
    EXPECT_EQ((*labelJson)["hidden"], false);
}

// The add and the two text changes each raise the revision at once. The listener hears them
// together, once, on the next turn, with the latest revision.
TEST_F(WindowFixture, RevisionGrowsAndTheListenerHearsOncePerTurn) {
    std::vector<std::uint64_t> heard;
    Window::main().setChangeListener([&](std::uint64_t revision) { heard.push_back(revision); });
    auto before = Window::main().revision();
    auto* label = root->view()->add<Label>(Rect(0, 0, 10, 10), "a");
    label->setText("b");
    label->setText("c");
    EXPECT_GT(Window::main().revision(), before);
    screen.runUntilIdle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], Window::main().revision());
    // Setting the same text again does not raise the revision, so the next turn has nothing to
    // announce.
    label->setText("c");  // no change, no news
    screen.runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);
    Window::main().setChangeListener(nullptr);
}

TEST_F(WindowFixture, InputIsRefusedForUnknownHiddenDisabledAndMalformed) {
    auto* button = root->view()->add<Button>(Rect(0, 100, 100, 44));
    int taps = 0;
    button->onTap = [&] { ++taps; };
    auto* field = root->view()->add<TextField>(Rect(0, 200, 100, 30));
    Window& window = Window::main();

    struct Case {
        std::uint64_t id;
        std::string action;
        nlohmann::json value;
        bool error;
    };
    // The error flag expects a refusal for an unknown id, an unknown action, an action the view
    // does not take, and a value of the wrong type. Only the one tap and the one string text are
    // accepted.
    std::vector<Case> cases = {
        {button->id(), "tap", nullptr, false},     {999999999, "tap", nullptr, true},
        {button->id(), "explode", nullptr, true},  {button->id(), "value", 3, true},
        {field->id(), "text", 42, true},           {field->id(), "text", "typed", false},
        {field->id(), "scroll", {{"x", 0}}, true},
    };
    for (const auto& c : cases) {
        auto answer = window.handleInput(c.id, c.action, c.value);
        EXPECT_EQ(answer.has_value(), c.error) << c.action << " " << c.value.dump();
    }
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(field->text(), "typed");

    // A view is refused while it is disabled, while it is hidden, or while an ancestor has user
    // interaction turned off. Each state is undone before the next is tried.
    button->setEnabled(false);
    EXPECT_TRUE(screen.tap(button).has_value());
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_TRUE(screen.tap(button).has_value());
    button->setHidden(false);
    root->view()->setUserInteractionEnabled(false);
    EXPECT_TRUE(screen.tap(button).has_value());
    EXPECT_EQ(taps, 1);
}

TEST_F(WindowFixture, ValuesSetFromCodeFireNoActions) {
    auto* button = root->view()->add<Button>(Rect(0, 100, 100, 44));
    auto* field = root->view()->add<TextField>(Rect(0, 200, 100, 30));
    auto* bar = root->view()->add<TabBar>(Rect(0, 618, 375, 49));
    int taps = 0, edits = 0, selections = 0;
    button->onTap = [&] { ++taps; };
    field->onTextChanged = [&] { ++edits; };
    auto saved = std::make_shared<TabBarItem>("Saved", nullptr, 1);
    auto play = std::make_shared<TabBarItem>("Play", nullptr, 2);
    // The middle item has an empty title and tag 0. Only the item tagged 2 is ever tapped.
    bar->setItems({saved, std::make_shared<TabBarItem>("", nullptr, 0), play});
    bar->onSelectItem = [&](TabBarItem& item) {
        ++selections;
        EXPECT_EQ(item.tag, 2);
    };

    // Selection, text and tab choice set from code change state but run none of the handlers.
    button->setSelected(true);
    field->setText("from code");
    bar->setSelectedItem(play.get());
    EXPECT_EQ(taps + edits + selections, 0);

    // The selection is cleared first, so that the tap has to select the "Play" item again rather
    // than land on a tab already selected.
    bar->setSelectedItem(nullptr);
    EXPECT_EQ(screen.tap(bar->buttonForItem(2)), std::nullopt);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(bar->selectedItem(), play.get());
    EXPECT_TRUE(bar->buttonForItem(2)->isSelected());
    // Typing through input counts as an edit. It also makes the field first responder, which
    // describe() shows as a visible keyboard.
    EXPECT_EQ(screen.input(field, "text", "typed"), std::nullopt);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(Window::main().describe()["keyboard"]["visible"], true);
}

TEST_F(WindowFixture, ButtonShowsTheValuesOfItsState) {
    Button button(Rect(0, 0, 43, 43));
    button.setTitle("Play");
    button.setTitle("Stop", Button::State::Selected);
    button.setTitleColor(Color::darkGray());
    EXPECT_EQ(button.currentTitle(), "Play");
    button.setSelected(true);
    EXPECT_EQ(button.currentTitle(), "Stop");
    // No colour is set for the selected state, so the normal one is used.
    EXPECT_EQ(button.currentTitleColor(), Color::darkGray()) << "falls back to the normal state";
    button.setEnabled(false);
    button.setSelected(false);
    // The disabled state has no title of its own either, so the normal "Play" shows.
    EXPECT_EQ(button.currentTitle(), "Play");
}

TEST_F(WindowFixture, AlertWithTextFieldIsDescribedAndItsActionRunsAfterItCloses) {
    std::string typed;
    bool cancelled = false;
    auto alert = AlertController::make("Save", "Enter a name", AlertController::Style::Alert);
    alert->addTextField([](TextField& field) { field.setPlaceholder("name"); });
    alert->addAction("Cancel", AlertController::Action::Style::Cancel,
                     [&](AlertController&) { cancelled = true; });
    alert->addAction("OK", AlertController::Action::Style::Default,
                     [&](AlertController& a) { typed = a.textFields()[0]->text(); });
    root->presentViewController(alert, true);

    nlohmann::json state = Window::main().describe();
    ASSERT_EQ(state["alerts"].size(), 1u);
    const auto& a = state["alerts"][0];
    EXPECT_EQ(a["style"], "alert");
    EXPECT_EQ(a["title"], "Save");
    EXPECT_EQ(a["message"], "Enter a name");
    ASSERT_EQ(a["textFields"].size(), 1u);
    EXPECT_EQ(a["textFields"][0]["placeholder"], "name");
    ASSERT_EQ(a["actions"].size(), 2u);
    EXPECT_EQ(a["actions"][0]["title"], "Cancel");
    EXPECT_EQ(a["actions"][0]["style"], "cancel");
    // A presented alert appears under "alerts" only, not among the modal controllers.
    EXPECT_TRUE(state["modals"].empty()) << "alerts are listed apart";

    Window& window = Window::main();
    // The ids are taken from the description, as a client of describe() would take them, and the
    // text field and OK action are driven through them.
    EXPECT_EQ(window.handleInput(a["textFields"][0]["id"].get<std::uint64_t>(), "text", "My take"),
              std::nullopt);
    EXPECT_EQ(window.handleInput(a["actions"][1]["id"].get<std::uint64_t>(), "tap", nullptr),
              std::nullopt);
    EXPECT_EQ(screen.alert(), nullptr) << "the alert closes at once";
    // The action's handler is queued. It reads the typed text only on the next loop turn, after
    // the alert is gone.
    EXPECT_EQ(typed, "") << "the handler runs after the alert has gone";
    screen.runUntilIdle();
    EXPECT_EQ(typed, "My take");
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Window::main().describe()["keyboard"]["visible"], false);
}

TEST_F(WindowFixture, TextAlertOpensEditingItsFieldAndReturnPerformsTheDefaultAction) {
    std::string typed;
    bool cancelled = false;
    auto alert = AlertController::make("Save", "Enter a name", AlertController::Style::Alert);
    TextField* field = alert->addTextField();
    alert->addAction("Cancel", AlertController::Action::Style::Cancel,
                     [&](AlertController&) { cancelled = true; });
    alert->addAction("OK", AlertController::Action::Style::Default,
                     [&](AlertController& a) { typed = a.textFields()[0]->text(); });
    // Showing the alert makes its only text field first responder at once, without any tap.
    alert->show(true);

    Window& window = Window::main();
    EXPECT_EQ(window.firstResponder(), field);
    EXPECT_EQ(window.describe()["keyboard"]["visible"], true);
    EXPECT_EQ(window.handleInput(field->id(), "text", "My take"), std::nullopt);
    // "return" in the field performs the Default action, OK, and not Cancel.
    EXPECT_EQ(window.handleInput(field->id(), "return", nullptr), std::nullopt);
    EXPECT_EQ(screen.alert(), nullptr);
    screen.runUntilIdle();
    EXPECT_EQ(typed, "My take");
    EXPECT_FALSE(cancelled);
}

TEST_F(WindowFixture, ActionSheetShowsOverTheTopScreenAndKeepsItOnScreen) {
    int chosen = -1;
    auto sheet = AlertController::make("Import", "", AlertController::Style::ActionSheet);
    sheet->addAction("Cancel", AlertController::Action::Style::Cancel);
    sheet->addAction("Music", AlertController::Action::Style::Default,
                     [&](AlertController&) { chosen = 0; });
    sheet->addAction("Saved files", AlertController::Action::Style::Default,
                     [&](AlertController&) { chosen = 1; });
    sheet->show();
    // Advancing 0.3 seconds lets the sheet finish appearing before the screen below it is checked.
    screen.advance(0.3);
    EXPECT_TRUE(root->isVisible()) << "a sheet does not make the screen below disappear";
    EXPECT_EQ(screen.tapAlertAction("Saved files"), std::nullopt);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(sheet->isShowing());
}

// The label has no tap handler, so the tap goes up to the panel that has one.
TEST_F(WindowFixture, TapOnALabelGoesToTheNearestViewThatTakesIt) {
    auto* panel = root->view()->add<View>(Rect(0, 0, 200, 200));
    int taps = 0;
    panel->onTap = [&] { ++taps; };
    auto* label = panel->add<Label>(Rect(0, 0, 100, 20), "inside");
    EXPECT_EQ(screen.tap(label), std::nullopt);
    EXPECT_EQ(taps, 1);
    auto* plain = root->view()->add<Label>(Rect(0, 300, 100, 20), "background");
    EXPECT_EQ(screen.tap(plain), std::nullopt)
        << "a tap on the background does nothing, without error";
}

TEST_F(WindowFixture, AnimationsFinishOnTheClock) {
    auto* view = root->view()->add<View>(Rect(0, 0, 10, 10));
    bool done = false;
    // The animation block's end state applies at once. Only the completion waits for the duration,
    // which here ends at exactly 0.5 seconds.
    View::animate(
        0.5, [&] { view->setAlpha(0); }, [&](bool finished) { done = finished; });
    EXPECT_EQ(view->alpha(), 0) << "the end state shows at once";
    screen.advance(0.49);
    EXPECT_FALSE(done);
    screen.advance(0.01);
    EXPECT_TRUE(done);

    // The second number is the delay. The view becomes hidden at 1.0 seconds, not at 0.3 or 1.3.
    View::animate(0.3, 1.0, [&] { view->setHidden(true); }, {});
    screen.advance(0.99);
    EXPECT_FALSE(view->isHidden()) << "a delayed animation starts after its delay";
    screen.advance(0.01);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(WindowFixture, SystemActionsGoToTheHandlerAndReturnToTheEditedField) {
    Application& app = Application::shared();
    // With no handler set, a system action is refused.
    EXPECT_TRUE(
        app.performSystemAction({{"action", "quickAction"}, {"type", ".First"}}).has_value())
        << "no handler yet";
    nlohmann::json seen;
    app.setSystemActionHandler([&](const nlohmann::json& action) -> std::optional<std::string> {
        seen = action;
        return std::nullopt;
    });
    EXPECT_EQ(app.performSystemAction({{"action", "quickAction"}, {"type", ".First"}}),
              std::nullopt);
    EXPECT_EQ(seen["type"], ".First");
    // A system action that is not a JSON object is refused even when a handler is set.
    EXPECT_TRUE(app.performSystemAction("not an object").has_value());

    auto* field = root->view()->add<TextField>(Rect(0, 200, 100, 30));
    int returns = 0;
    field->onReturn = [&] { ++returns; };
    field->becomeFirstResponder();
    // "return" goes to whichever field is first responder and runs its onReturn.
    EXPECT_EQ(app.performSystemAction({{"action", "return"}}), std::nullopt);
    EXPECT_EQ(returns, 1);

    app.setNowPlaying({{"title", "Song"}});
    app.openURL("https://example.org/");
    // openURL records its request only after the host check, which runs on a later turn.
    screen.runUntilIdle();  // once the host is known to be public
    nlohmann::json state = Window::main().describe();
    EXPECT_EQ(state["nowPlaying"]["title"], "Song");
    ASSERT_EQ(state["requests"].size(), 1u);
    EXPECT_EQ(state["requests"][0]["type"], "openURL");
}

TEST_F(WindowFixture, AWebAddressThatLeadsHereIsNotOpenedAndAnAlertSaysWhy) {
    // The resolver gives a loopback answer, no answer, or an address that passes. Each case below
    // depends on one of these.
    core::WebAddress::setResolver([](const std::string& host) {
        using Addresses = std::optional<std::vector<std::string>>;
        if (host == "lvh.me") return Addresses(std::vector<std::string>{"127.0.0.1"});
        if (host == "offline.example.org") return Addresses();
        return Addresses(std::vector<std::string>{"203.0.113.10"});
    });
    Application& app = Application::shared();
    struct Case {
        std::string url;
        std::string words;  // "" when it is opened
    };
    // The words are those expected in the alert. An empty value means the address should open and
    // be recorded as a request. localhost gets different words because no "leads to" address is
    // named.
    const std::vector<Case> cases = {
        {"http://lvh.me:8080/", "lvh.me leads to 127.0.0.1"},
        {"https://offline.example.org/", "offline.example.org cannot be found. You may be offline."},
        {"http://localhost/", "localhost is on this computer or its local network"},
        {"https://www.example.org/about", ""},
        {"mailto:someone@example.org?subject=Hi", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The request count before the call shows whether this address added a request.
        const std::size_t before = app.requests().size();
        app.openURL(c.url);
        screen.runUntilIdle();
        AlertController* alert = Window::main().topAlert();
        if (c.words.empty()) {
            EXPECT_EQ(alert, nullptr);
            ASSERT_EQ(app.requests().size(), before + 1);
            EXPECT_EQ(app.requests().back()["url"], c.url);
            continue;
        }
        EXPECT_EQ(app.requests().size(), before);
        ASSERT_NE(alert, nullptr);
        EXPECT_NE(alert->message().find(c.words), std::string::npos) << alert->message();
        // Tapping the first action and advancing the clock closes the alert, so the next case
        // starts with no alert showing.
        alert->tapAction(0);
        screen.advance(1);
        EXPECT_EQ(Window::main().topAlert(), nullptr);
    }
}

/*
 * Gives headless UI tests a TestEnvironment plus freshly reset UI singletons, and helpers to send
 * input and search the view tree. env_ is built before the constructor body, so resetAll runs on
 * top of the new home and clock. In destruction, the loop is drained and the UI is reset before
 * env_ itself is destroyed. All input goes through Window::main().handleInput by view id. findAll
 * builds a list of roots ordered topmost first and walks each one.
 */
#include "tests/support/TestScreen.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
void resetAll() {
    ProgressHUD::reset();
    Window::main().reset();
    Application::shared().reset();
    NavigationBar::resetAppearance();
    Storyboard::named("Main").clear();
}

// Pre-order walk: a view is tested before its subviews, which are visited in subviews() order.
void collect(View* view, const std::function<bool(View&)>& match, std::vector<View*>& out) {
    if (match(*view)) out.push_back(view);
    for (auto& child : view->subviews()) collect(child.get(), match, out);
}
}  // namespace

TestScreen::TestScreen(core::TestEnvironment::ClockKind clock) : env_(clock) {
    resetAll();
}

TestScreen::~TestScreen() {
    env_.runUntilIdle();
    resetAll();
}

std::optional<std::string> TestScreen::tap(const View* view) {
    return input(view, "tap", nullptr);
}

std::optional<std::string> TestScreen::input(const View* view, const std::string& action,
                                             const nlohmann::json& value) {
    // A null view answers "no view" without reaching the window.
    if (!view) return "no view";
    return Window::main().handleInput(view->id(), action, value);
}

nlohmann::json TestScreen::describe() {
    return Window::main().describe();
}

std::vector<View*> TestScreen::findAll(const std::function<bool(View&)>& match) const {
    Window& window = Window::main();
    std::vector<View*> roots;
    // Inserting at the front reverses the overlay list: overlays A, B become roots B, A. After
    // them come presented controllers, last presented first, then the root controller. Views that
    // are not loaded are skipped.
    for (View* overlay : window.overlays()) roots.insert(roots.begin(), overlay);
    auto& presented = window.presentedControllers();
    for (auto it = presented.rbegin(); it != presented.rend(); ++it) {
        if ((*it)->isViewLoaded()) roots.push_back((*it)->view());
    }
    if (auto* root = window.rootViewController(); root && root->isViewLoaded())
        roots.push_back(root->view());
    std::vector<View*> found;
    for (View* root : roots) collect(root, match, found);
    return found;
}

View* TestScreen::findText(const std::string& text) const {
    auto found = findAll([&](View& v) {
        if (!v.isVisibleInTree()) return false;
        if (auto* label = dynamic_cast<Label*>(&v)) return label->text() == text;
        if (auto* button = dynamic_cast<Button*>(&v)) return button->currentTitle() == text;
        if (auto* field = dynamic_cast<TextField*>(&v)) return field->text() == text;
        return false;
    });
    // Because of findAll's order, the match in the topmost layer wins.
    return found.empty() ? nullptr : found.front();
}

AlertController* TestScreen::alert() const {
    return Window::main().topAlert();
}

std::optional<std::string> TestScreen::tapAlertAction(const std::string& title) {
    AlertController* shown = alert();
    if (!shown) return "no alert";
    auto index = shown->indexOfAction(title);
    if (!index) return "no action \"" + title + "\"";
    auto error = tap(shown->buttonForAction(*index));
    // The loop runs even when the tap reported an error, so that work it queued, such as the
    // alert's dismissal, is done before returning.
    runUntilIdle();
    return error;
}

}  // namespace sondrift::ui

#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class AlertController;

// For tests that drive screens headlessly: a test environment (temporary home, manual clock)
// plus a clean window, application state, bar appearance and storyboard "Main"; and helpers
// that send input the way the display does and find what is on screen. Destroying it drops
// every screen before the environment goes away.
class TestScreen {
  public:
    explicit TestScreen(
        core::TestEnvironment::ClockKind clock = core::TestEnvironment::ClockKind::Manual);
    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;

    core::TestEnvironment& env() { return env_; }
    void advance(double seconds) { env_.advance(seconds); }
    void runUntilIdle() { env_.runUntilIdle(); }

    // Input through Window::handleInput, as the display sends it; answers its error.
    std::optional<std::string> tap(const View* view);
    std::optional<std::string> input(const View* view, const std::string& action,
                                     const nlohmann::json& value);
    nlohmann::json describe();

    // Views on screen (root, presented screens, overlays), topmost layer first.
    std::vector<View*> findAll(const std::function<bool(View&)>& match) const;
    // The first visible view showing the text: a label's text, a button's title, a text field's.
    View* findText(const std::string& text) const;
    AlertController* alert() const;
    // Taps the action of the topmost alert by title and runs the loop; an error when absent.
    std::optional<std::string> tapAlertAction(const std::string& title);

  private:
    core::TestEnvironment env_;
};

}  // namespace sondrift::ui

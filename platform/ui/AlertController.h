#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

// An alert or an action sheet: a title, a message, text fields and actions. A tapped action
// closes the alert at once; its handler runs on the next loop turn, after the alert has gone,
// and receives the alert (to read its text fields). It is presented over the screen below,
// which stays on screen (no disappearance calls).
class AlertController : public ViewController {
  public:
    enum class Style { Alert, ActionSheet };
    struct Action {
        enum class Style { Default, Cancel, Destructive };
        std::string title;
        Style style = Style::Default;
        std::function<void(AlertController&)> handler;
        bool enabled = true;
    };

    static std::shared_ptr<AlertController> make(std::string title, std::string message,
                                                 Style style = Style::Alert);
    AlertController(std::string title, std::string message, Style style);

    Style style() const { return style_; }
    const std::string& alertTitle() const { return alertTitle_; }
    void setAlertTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);

    // Answers the action's index.
    size_t addAction(std::string title, Action::Style style = Action::Style::Default,
                     std::function<void(AlertController&)> handler = {});
    const std::vector<Action>& actions() const { return actions_; }
    void setActionEnabled(size_t index, bool enabled);
    std::optional<size_t> indexOfAction(const std::string& title) const;
    Button* buttonForAction(size_t index) const;

    TextField* addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<TextField*>& textFields() const { return fields_; }

    // Presents the alert over the window's top screen.
    void show(bool animated = true);
    // Does what a tap on the action does (nothing for a disabled or unknown action).
    void tapAction(size_t index);
    bool isShowing() const;

    nlohmann::json describeAlert();
    void loadView() override;

  private:
    void focusFirstField();
    void layout();

    Style style_;
    std::string alertTitle_;
    std::string message_;
    std::vector<Action> actions_;
    std::vector<TextField*> fields_;
    std::vector<Button*> buttons_;
    View* box_ = nullptr;
    Label* titleLabel_ = nullptr;
    Label* messageLabel_ = nullptr;
    bool tapped_ = false;
};

}  // namespace sondrift::ui

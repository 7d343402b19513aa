#pragma once

#include "platform/ui/Control.h"

namespace sondrift::ui {

// On or off. The display sends "value" (a bool) or a tap (which flips it); both fire
// onValueChanged. setOn from code fires nothing.
class Switch : public Control {
  public:
    Switch();
    explicit Switch(const Rect& frame);
    std::string kind() const override { return "switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    const std::optional<Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);

    std::function<void()> onValueChanged;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

}  // namespace sondrift::ui

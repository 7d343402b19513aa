#pragma once

#include "platform/ui/View.h"

namespace sondrift::ui {

// A view that takes part in the user's input: enabled, selected and highlighted states.
// Setting a value from code never fires the control's action; only input from the display
// does (so a slider moved by playback does not seek).
class Control : public View {
  public:
    using View::View;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

  protected:
    void describeContent(nlohmann::json& out) const override;
    // The error answered to input while the control is disabled, or nothing.
    std::optional<InputResult> refuseWhenDisabled() const;
    virtual void stateDidChange() {}

  private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace sondrift::ui

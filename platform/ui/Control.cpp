/*
 * Implements the Control state setters, which each store a changed value, call the subclass hook
 * stateDidChange and then changed(), and do nothing when the value is unchanged. describeContent
 * and refuseWhenDisabled report the enabled state.
 */
#include "platform/ui/Control.h"

namespace sondrift::ui {

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // The subclass hook runs before changed(), so it can update the view before the change is
    // reported.
    stateDidChange();
    changed();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
    changed();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
    changed();
}

void Control::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    // The description shows the control as enabled only when user interaction is also enabled on
    // the view.
    out["enabled"] = enabled_ && isUserInteractionEnabled();
    out["selected"] = selected_;
    if (highlighted_) out["highlighted"] = true;
}

std::optional<InputResult> Control::refuseWhenDisabled() const {
    if (!enabled_) return InputResult::error("the control is disabled");
    return std::nullopt;
}

}  // namespace sondrift::ui

/*
 * Holds an on/off state and turns the display's "value" and "tap" input into state changes that
 * fire onValueChanged; setOn by itself only calls changed(). describeContent writes the state and
 * the on tint, with a fixed green as the default.
 */
#include "platform/ui/Switch.h"

namespace sondrift::ui {

Switch::Switch() : Control(Rect(0, 0, 51, 31)) {}

Switch::Switch(const Rect& frame) : Control(frame) {}

void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    changed();
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    changed();
}

InputResult Switch::handleInput(const std::string& action, const nlohmann::json& value) {
    bool next;
    if (action == "value") {
        if (!value.is_boolean())
            return InputResult::error("\"value\" of a switch needs true or false");
        next = value.get<bool>();
    } else if (action == "tap") {
        next = !on_;
    } else {
        return Control::handleInput(action, value);
    }
    // Checked after parsing, so a non-boolean "value" is reported as an error even when the switch
    // is disabled.
    if (auto refused = refuseWhenDisabled()) return *refused;
    // Input that leaves the state as it is succeeds without calling the handler, as when "value":
    // true arrives at a switch already on.
    if (next == on_) return InputResult::handled();
    setOn(next);
    if (onValueChanged) {
        // Copied so the handler may reassign onValueChanged while it runs.
        auto handler = onValueChanged;
        handler();
    }
    return InputResult::handled();
}

void Switch::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["value"] = on_;
    out["onTint"] = onTint_.value_or(Color::rgb255(76, 217, 100)).hex();
}

}  // namespace sondrift::ui

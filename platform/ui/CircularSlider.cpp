/*
 * Keeps a slider's value inside its minimum and maximum, clamping it again whenever a bound
 * changes, and turns it into the filled fraction that the display draws. Each setter that changes
 * something calls changed(); setting the value from code calls no handlers. handleInput accepts
 * the display's "value" action, updates the touch state and sets the clamped value. It then calls
 * onValueChanged, and on the final message of a drag also calls onDragEnded. describeContent
 * reports the values, colours and touch state.
 */
#include "platform/ui/CircularSlider.h"

#include <algorithm>
#include <cmath>

namespace sondrift::ui {

CircularSlider::CircularSlider(const Rect& frame) : Control(frame) {}

double CircularSlider::clamp(double value) const {
    // Non-finite input maps to the minimum. The upper bound is max(min, max), so an inverted range
    // such as min 5, max 2 pins every value to 5.
    if (!std::isfinite(value)) return min_;
    return std::clamp(value, min_, std::max(min_, max_));
}

void CircularSlider::setMinimumValue(double value) {
    // Non-finite bounds are ignored, and an unchanged bound returns without calling changed().
    if (!std::isfinite(value) || value == min_) return;
    min_ = value;
    value_ = clamp(value_);
    changed();
}

void CircularSlider::setMaximumValue(double value) {
    if (!std::isfinite(value) || value == max_) return;
    max_ = value;
    value_ = clamp(value_);
    changed();
}

void CircularSlider::setCurrentValue(double value) {
    value = clamp(value);
    // Compares after clamping: setting 7 when the maximum is 1 and the value is already 1 changes
    // nothing.
    if (value == value_) return;
    value_ = value;
    changed();
}

double CircularSlider::filledFraction() const {
    // An empty range (a file of no length) fills nothing rather than dividing by zero.
    if (!(max_ > min_)) return 0;
    // With min 0, max 200 and value 50, the result is 0.25.
    return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

void CircularSlider::setLineWidth(double width) {
    // Negative or non-finite widths are ignored.
    if (!std::isfinite(width) || width < 0 || width == lineWidth_) return;
    lineWidth_ = width;
    changed();
}

void CircularSlider::setHandleType(HandleType type) {
    if (type == handleType_) return;
    handleType_ = type;
    changed();
}

double CircularSlider::handleSize() const {
    // The big circle is 5 points wider than the line; the others are as wide as it.
    return handleType_ == HandleType::BigCircle ? lineWidth_ + 5 : lineWidth_;
}

void CircularSlider::setHandleColor(const Color& color) {
    handleColor_ = color;
    changed();
}

void CircularSlider::setUnfilledColor(const Color& color) {
    unfilledColor_ = color;
    changed();
}

void CircularSlider::setFilledColor(const Color& color) {
    filledColor_ = color;
    changed();
}

InputResult CircularSlider::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action != "value") return Control::handleInput(action, value);
    double v = 0;
    bool ended = false;
    // Accepts a bare number, or an object with a numeric "value" and an optional boolean "ended";
    // anything else is an error and changes nothing.
    if (value.is_number()) {
        v = value.get<double>();
    } else if (value.is_object() && value.contains("value") && value["value"].is_number()) {
        v = value["value"].get<double>();
        if (value.contains("ended")) {
            if (!value["ended"].is_boolean())
                return InputResult::error("\"ended\" of a circular slider needs true or false");
            ended = value["ended"].get<bool>();
        }
    } else {
        return InputResult::error(
            "\"value\" of a circular slider needs a number or {\"value\": number}");
    }
    // Checked after parsing, so malformed input reports its format error even on a disabled
    // slider.
    if (auto refused = refuseWhenDisabled()) return *refused;
    // Set before the handlers run, so they see the touch as inside during a drag and as outside on
    // its ended message.
    touchInside_ = !ended;
    setCurrentValue(v);
    // Copies: a handler may replace this slider.
    auto changedHandler = onValueChanged, endHandler = onDragEnded;
    // Fires for every accepted message, even when clamping leaves the value unchanged.
    if (changedHandler) changedHandler();
    if (ended) {
        touchInside_ = false;
        if (endHandler) endHandler();
    }
    return InputResult::handled();
}

void CircularSlider::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["min"] = min_;
    out["max"] = max_;
    out["value"] = value_;
    out["fraction"] = filledFraction();
    out["lineWidth"] = lineWidth_;
    out["handleSize"] = handleSize();
    out["handleColor"] = handleColor_.hex();
    out["unfilledColor"] = unfilledColor_.hex();
    out["filledColor"] = filledColor_.hex();
    out["touchInside"] = touchInside_;
}

}  // namespace sondrift::ui

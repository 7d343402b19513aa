/*
 * Keeps two handle values inside a minimum-to-maximum range with the left one never above the
 * right, and turns the display's "value" input into stored values plus handle callbacks. The code
 * setters clamp each value and cap it by the other handle before calling changed(). handleInput
 * validates the JSON, clamps both numbers, swaps a crossed pair, stores it, then fires
 * onHandlesMoved and, on "ended", onDragEnded. The strip image is the custom drawing, and the
 * range, handles and handle colour go into the description.
 */
#include "platform/ui/RangeSlider.h"

#include <algorithm>
#include <cmath>

namespace sondrift::ui {

RangeSlider::RangeSlider(const Rect& frame) : Control(frame) {}

double RangeSlider::clamp(double value) const {
    // Infinities and NaN map to the minimum, since NaN would otherwise slip through std::clamp;
    // relies on min_ <= max_, which setRange keeps.
    if (!std::isfinite(value)) return min_;
    return std::clamp(value, min_, max_);
}

void RangeSlider::setRange(double minimum, double maximum) {
    // Non-finite bounds are ignored entirely, leaving the old range and handles.
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
    min_ = minimum;
    // A reversed pair collapses to an empty range at the minimum: setRange(5, 2) gives minimum 5
    // and maximum 5.
    max_ = std::max(minimum, maximum);
    // Clamping is monotone, so re-clamping both handles with the same bounds keeps left <= right
    // inside the new range.
    left_ = clamp(left_);
    right_ = clamp(right_);
    changed();
}

void RangeSlider::setLeftValue(double value) {
    // Clamped into range, then capped at the right handle: with the right handle at 0.6,
    // setLeftValue(0.9) stores 0.6.
    value = std::min(clamp(value), right_);
    if (value == left_) return;
    left_ = value;
    changed();
}

void RangeSlider::setRightValue(double value) {
    // Mirror of setLeftValue: with the left handle at 0.4, setRightValue(0.1) stores 0.4.
    value = std::max(clamp(value), left_);
    if (value == right_) return;
    right_ = value;
    changed();
}

void RangeSlider::setStripImage(ImagePtr image) {
    strip_ = std::move(image);
    // Only a redraw is requested, not changed(), because the strip is custom drawing and does not
    // appear in describeContent.
    setNeedsDisplay();
}

void RangeSlider::setHandleColor(std::optional<Color> color) {
    handleColor_ = color;
    changed();
}

InputResult RangeSlider::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action != "value") return Control::handleInput(action, value);
    if (!value.is_object() || !value.contains("left") || !value.contains("right") ||
        !value["left"].is_number() || !value["right"].is_number())
        return InputResult::error(
            "\"value\" of a range slider needs {\"left\": number, \"right\": number}");
    if (value.contains("ended") && !value["ended"].is_boolean())
        return InputResult::error("\"ended\" of a range slider needs true or false");
    // Checked after validation, so malformed input is reported as an error even on a disabled
    // slider.
    if (auto refused = refuseWhenDisabled()) return *refused;
    double left = clamp(value["left"].get<double>());
    double right = clamp(value["right"].get<double>());
    // Handles that crossed in the display are reordered rather than rejected: left 0.8 and right
    // 0.3 are stored as 0.3 and 0.8.
    if (right < left) std::swap(left, right);
    const bool ended = value.value("ended", false);
    // The callbacks below fire even when nothing changed, so a final "ended" message at the same
    // position still reaches onDragEnded.
    if (left != left_ || right != right_) {
        left_ = left;
        right_ = right;
        changed();
    }
    // Copies: a handler may replace this slider.
    auto moved = onHandlesMoved, end = onDragEnded;
    if (moved) moved(left, right);
    if (ended && end) end(left, right);
    return InputResult::handled();
}

void RangeSlider::draw(cairo_t* cr, const Rect& bounds) {
    // Without a strip nothing is drawn, and hasCustomDrawing reports false then.
    if (strip_) strip_->draw(cr, bounds);
}

void RangeSlider::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["min"] = min_;
    out["max"] = max_;
    out["left"] = left_;
    out["right"] = right_;
    // An unset handle colour is filled from effectiveTintColor() each time the slider is
    // described.
    out["handleColor"] = handleColor_.value_or(effectiveTintColor()).hex();
}

}  // namespace sondrift::ui

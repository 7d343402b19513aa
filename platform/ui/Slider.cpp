/*
 * Keeps a value between a minimum and a maximum, clamping on every write and calling changed() so
 * the display updates. handleInput validates the display's "value" number and wraps setValue in
 * onTouchDown, onValueChanged and onTouchUp. describeContent writes the value, range, track
 * colours and the name of a bundled thumb image.
 */
#include "platform/ui/Slider.h"

#include <cmath>

namespace sondrift::ui {

Slider::Slider() = default;

Slider::Slider(const Rect& frame) : Control(frame) {}

double Slider::clamp(double value) const {
    // NaN goes to the minimum, while infinities clamp to the nearer end, so +infinity gives the
    // maximum; std::max keeps hi from falling below lo.
    if (std::isnan(value)) return min_;
    return std::clamp(value, min_, std::max(min_, max_));
}

void Slider::setValue(double value, bool) {
    value = clamp(value);
    // An unchanged clamped value skips changed(), so repeated writes at a limit are quiet.
    if (value == value_) return;
    value_ = value;
    changed();
}

void Slider::setMinimumValue(double value) {
    // Non-finite bounds are ignored. A minimum above the maximum drags the maximum with it: a
    // range of 0 to 1 after setMinimumValue(3) becomes 3 to 3, with the value 3.
    if (!std::isfinite(value)) return;
    min_ = value;
    if (max_ < min_) max_ = min_;
    value_ = clamp(value_);
    changed();
}

void Slider::setMaximumValue(double value) {
    if (!std::isfinite(value)) return;
    max_ = value;
    // Mirror of setMinimumValue: on a range of 2 to 5, setMaximumValue(1) leaves 1 to 1 and the
    // value 1.
    if (min_ > max_) min_ = max_;
    value_ = clamp(value_);
    changed();
}

void Slider::setMinimumTrackTintColor(std::optional<Color> color) {
    minTint_ = color;
    changed();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> color) {
    maxTint_ = color;
    changed();
}

void Slider::setThumbImage(ImagePtr image) {
    thumb_ = std::move(image);
    changed();
}

InputResult Slider::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action != "value") return Control::handleInput(action, value);
    if (!value.is_number()) return InputResult::error("\"value\" of a slider needs a number");
    // Checked after validation, so a non-number is reported as an error even on a disabled slider.
    if (auto refused = refuseWhenDisabled()) return *refused;
    // Copies: a handler may destroy the slider (its row reloads).
    auto down = onTouchDown, changedHandler = onValueChanged, up = onTouchUp;
    if (down) down();
    // Goes through setValue, so the number is clamped, and onValueChanged below fires even when
    // the clamped value equals the old one.
    setValue(value.get<double>());
    if (changedHandler) changedHandler();
    if (up) up();
    return InputResult::handled();
}

void Slider::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["value"] = value_;
    out["min"] = min_;
    out["max"] = max_;
    out["minimumTrackTint"] = minTint_.value_or(effectiveTintColor()).hex();
    // An unset maximum-track tint falls back to the same light white that ProgressView uses for
    // its track.
    out["maximumTrackTint"] = maxTint_.value_or(Color::white(0.72)).hex();
    // Only bundle images are described, by name; any other thumb image is left out of the
    // description.
    if (thumb_ && thumb_->isBundleImage()) out["thumbImage"] = thumb_->name();
}

}  // namespace sondrift::ui

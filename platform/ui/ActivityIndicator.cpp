/*
 * Shows a spinner as a view: starting unhides it, stopping hides it again while hidesWhenStopped
 * holds, and describeContent reports the animating flag, colour and size.
 */
#include "platform/ui/ActivityIndicator.h"

namespace sondrift::ui {

// The large style is 37 points square and the others 20; only Gray is gray, and the view starts
// hidden because it starts stopped.
ActivityIndicator::ActivityIndicator(Style style)
    : View(style == Style::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)),
      style_(style),
      color_(style == Style::Gray ? Color::gray() : Color::whiteColor()) {
    setHidden(true);
}

void ActivityIndicator::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    changed();
}

void ActivityIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    changed();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

void ActivityIndicator::setColor(const Color& color) {
    color_ = color;
    changed();
}

void ActivityIndicator::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["animating"] = animating_;
    out["color"] = color_.hex();
    out["large"] = style_ == Style::WhiteLarge;
}

}  // namespace sondrift::ui

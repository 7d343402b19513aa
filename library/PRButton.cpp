#include "library/PRButton.h"

namespace sondrift::library {

PRButton::PRButton(const ui::Rect& frame) : ui::Button(frame) {
    setupUI();
}

void PRButton::setupUI() {
    setTitleAlignment(ui::TextAlignment::Center);
    setTitleFont(ui::Font::named("HelveticaNeue-Light", 20));
    setTitleKern(1.0);
    setTitleColor(ui::Color::whiteColor(), State::Normal);
    setBackgroundColor(ui::Color::clear());
    setBorderWidth(1.0);
    setBorderColor(ui::Color::whiteColor());
    setCornerRadius(4.0);
}

void PRButton::stateDidChange() {
    ui::Button::stateDidChange();
    // The dimmed alpha is the single-precision 0.4, as the button has always drawn it.
    setAlpha(isEnabled() ? 1.0 : static_cast<double>(0.4f));
}

}  // namespace sondrift::library

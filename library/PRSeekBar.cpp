/*
 * Applies the seek bar's colors, handle type and line width; the player calls it after each
 * duration change.
 */
#include "library/PRSeekBar.h"

namespace sondrift::library {

void PRSeekBar::setupUI() {
    setHandleType(HandleType::BigCircle);
    setHandleColor(ui::Color::whiteColor());
    setUnfilledColor(ui::Color::clear());
    setFilledColor(ui::Color(0.17, 0.74, 0.95, 1.0));
    setLineWidth(6);
}

}  // namespace sondrift::library

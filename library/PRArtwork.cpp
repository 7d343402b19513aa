/*
 * Setup, run by the constructor, clips the view to corners of half its width, rounded.
 */
#include "library/PRArtwork.h"

#include <cmath>

namespace sondrift::library {

PRArtwork::PRArtwork(const ui::Rect& frame) : ui::ImageView(frame) {
    setup();
}

void PRArtwork::setup() {
    setCornerRadius(std::round(frame().width() / 2));
    setClipsToBounds(true);
}

}  // namespace sondrift::library

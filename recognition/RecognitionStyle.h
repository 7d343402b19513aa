#pragma once

#include "kit/ListScreen.h"
#include "platform/ui/Color.h"

namespace sondrift::recognition {

// The look the recognition screens share (what their storyboard scenes fix): the dark blue
// background and the panel colour of the rows and the results, those of the kit's lists.
struct RecognitionStyle {
    static constexpr ui::Color kBackground = kit::ListScreen::kBackground;
    static constexpr ui::Color kCellBackground = kit::ListScreen::kPanelColor;
};

}  // namespace sondrift::recognition

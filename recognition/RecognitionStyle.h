#pragma once

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace sondrift::recognition {

// The look the recognition screens share (what their storyboard scenes fix): the dark blue
// background and the panel colour of the rows and the results.
struct RecognitionStyle {
    static constexpr double kBarHeight = 64;
    static constexpr ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
    static constexpr ui::Color kCellBackground = ui::Color::rgb255(40, 60, 74);

    // A title and a "Back" button along the top; answers the button.
    static ui::Button* addTitleBar(ui::View& root, const std::string& title);
    // A new row: unlimited white text on the panel colour, no selection highlight.
    static void styleCell(ui::TableViewCell& cell);
};

}  // namespace sondrift::recognition

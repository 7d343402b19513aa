#pragma once

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace sondrift::ui {

// The walkthrough's theme values, evaluated at each call. Fonts scale with the screen's
// height against the 568-point screen they were chosen for.
class WalkthroughDefinitions {
  public:
    // The colour kept under "CDWALKTROUGHT_THEME_COLOR" by the last configuration.
    static ui::Color themeColor();
    static ui::Color textColor();
    static ui::Color indicatorActiveColor();
    static ui::Color indicatorInactiveColor();
    static double aspect();
    static ui::Font titleLabelFont();
    static ui::Font detailLabelFont();
    static ui::Font skipButtonTitleFont();
    static std::string skipButtonTitle();
    // The width of the Skip title in its font plus 50, at most 100.
    static double skipButtonTitleWidth();
    static double skipButtonWidthForTextWidth(double textWidth);
};

}  // namespace sondrift::ui

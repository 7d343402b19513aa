/*
 * Theme values for the walkthrough, recomputed at each call. The theme colour is read from user
 * defaults as a hex string and converted by the design helper. Fonts and the Skip button width are
 * derived from the screen height through aspect().
 */
#include "platform/ui/WalkthroughDefinitions.h"

#include <algorithm>

#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/CoDesignHelper.h"
#include "platform/ui/WalktroughConfig.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {

ui::Color WalkthroughDefinitions::themeColor() {
    return CoDesignHelper::colorFromHex(
        core::UserDefaults::standard().stringForKey(WalktroughConfig::kThemeColorKey));
}

ui::Color WalkthroughDefinitions::textColor() {
    return ui::Color::whiteColor();
}

ui::Color WalkthroughDefinitions::indicatorActiveColor() {
    return ui::Color::whiteColor();
}

ui::Color WalkthroughDefinitions::indicatorInactiveColor() {
    // White at alpha 100/255, about 0.39.
    return ui::Color::white(1, 100.0 / 255.0);
}

double WalkthroughDefinitions::aspect() {
    // For example, a window height of 667 gives an aspect of about 1.17, so the title font is
    // about 28.2 points.
    return ui::Window::kHeight / 568.0;
}

ui::Font WalkthroughDefinitions::titleLabelFont() {
    return ui::Font::named("Helvetica Neue", 24 * aspect());
}

ui::Font WalkthroughDefinitions::detailLabelFont() {
    return ui::Font::named("Helvetica Neue", 13 * aspect());
}

ui::Font WalkthroughDefinitions::skipButtonTitleFont() {
    return ui::Font::named("Helvetica Neue", 14 * aspect());
}

std::string WalkthroughDefinitions::skipButtonTitle() {
    return core::localizedString("Skip");
}

double WalkthroughDefinitions::skipButtonTitleWidth() {
    return skipButtonWidthForTextWidth(skipButtonTitleFont().widthOf(skipButtonTitle()));
}

double WalkthroughDefinitions::skipButtonWidthForTextWidth(double textWidth) {
    // The text width plus 50 margin points, capped at 100: 38-point text gives 88, and 60-point
    // text gives 100.
    return std::min(textWidth + 50, 100.0);
}

}  // namespace sondrift::ui

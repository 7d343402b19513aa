/*
 * Places a raised square button over one item of a tab bar and turns each tap into a flip between
 * its closed and opened pictures, calling onPressMainButton and then sending the ordinary button
 * tap.
 */
#include "platform/ui/TabBarCenterButton.h"

#include "platform/ui/TabBar.h"

namespace sondrift::ui {

TabBarCenterButton* TabBarCenterButton::install(TabBar& bar, size_t itemIndex) {
    // Layout runs first so the bar's frame and the item buttons' centres are current before the
    // square is placed.
    bar.layoutIfNeeded();
    auto* button = bar.add<TabBarCenterButton>();
    double side = bar.frame().height();
    Point center{bar.frame().width() / 2, side / 2};
    // An index with no item button gives null, so the square stays centred on the bar: a 375×49
    // bar puts it at x 163 to 212.
    if (Button* item = bar.buttonForItem(itemIndex)) center = item->center();
    button->setFrame(Rect(center.x - side / 2, center.y - side / 2, side, side));
    return button;
}

TabBarCenterButton::TabBarCenterButton() : Button(Type::Custom) {}

void TabBarCenterButton::setClosedImage(ImagePtr image) {
    setImage(std::move(image));
}

void TabBarCenterButton::setOpenedImage(ImagePtr image) {
    setImage(std::move(image), State::Selected);
}

InputResult TabBarCenterButton::handleInput(const std::string& action,
                                            const nlohmann::json& value) {
    if (action != "tap") return Button::handleInput(action, value);
    if (auto refused = refuseWhenDisabled()) return *refused;
    // The press flips the button; with no options to fan out it is at once ready again.
    setSelected(!isSelected());
    if (onPressMainButton) {
        // A copy is called so the handler stays alive even if the call replaces onPressMainButton.
        auto press = onPressMainButton;
        press();
    }
    sendTap();
    return InputResult::handled();
}

}  // namespace sondrift::ui

/*
 * Builds the editors' styled buttons and labels, and fills a format string with one value.
 */
#include "extraction/EditorStyle.h"

namespace sondrift::extraction {

std::unique_ptr<ui::Button> EditorStyle::actionButton(const ui::Rect& frame,
                                                      const std::string& title) {
    auto button = std::make_unique<ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    // Disabled buttons keep white titles at 0.4 opacity.
    button->setTitleColor(ui::Color::white(1, 0.4), ui::Button::State::Disabled);
    button->setBackgroundColor(kAccent);
    button->setCornerRadius(6);
    return button;
}

std::unique_ptr<ui::Label> EditorStyle::textLabel(const ui::Rect& frame, double size) {
    auto label = std::make_unique<ui::Label>(frame);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::system(size));
    return label;
}

std::string EditorStyle::formatted(std::string format, const std::string& value) {
    // Only the first "%@" is replaced: "Current %@" with "0:05" gives "Current 0:05", while
    // "Duration" gives "Duration 0:05".
    const auto at = format.find("%@");
    if (at == std::string::npos) return format + " " + value;
    return format.replace(at, 2, value);
}

}  // namespace sondrift::extraction

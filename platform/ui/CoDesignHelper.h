#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// Colour conversions of the walkthrough's theme and its plain background view.
class CoDesignHelper {
  public:
    // Reads the text as a hexadecimal number, skipping "#" characters: red, green and blue
    // from its three low bytes, alpha 1. A text without hexadecimal digits gives black.
    static ui::Color colorFromHex(const std::string& text);
    // Six upper-case hexadecimal digits of the colour's red, green and blue. Components are
    // clamped to 0 … 1 first (a grey is its level on all three); no colour gives "000000".
    static std::string hexFromColor(const std::optional<ui::Color>& color);
    // A plain view filled with the colour; the caller sizes it.
    static std::unique_ptr<ui::View> getFlatViewWithColor(const ui::Color& color);
};

}  // namespace sondrift::ui

#include "platform/ui/CoDesignHelper.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sondrift::ui {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

long component255(double value) {
    // NaN and out-of-range components would format as garbage or more than two digits.
    if (!(value > 0)) return 0;
    if (value > 1) value = 1;
    return std::lround(static_cast<float>(value) * 255.0f);
}

}  // namespace

ui::Color CoDesignHelper::colorFromHex(const std::string& text) {
    std::size_t i = 0;
    // A scanner skips the "#" characters (and blanks) before the number.
    while (i < text.size() && (text[i] == '#' || text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        any = true;
        // Like the scanner, an overlong number stays at the largest 32-bit value.
        value = std::min<std::uint64_t>(value * 16 + hexDigit(text[i]), 0xFFFFFFFFull);
    }
    if (!any) return ui::Color::black();
    auto c = static_cast<std::uint32_t>(value);
    return ui::Color(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1);
}

std::string CoDesignHelper::hexFromColor(const std::optional<ui::Color>& color) {
    if (!color) return "000000";
    char text[16];
    std::snprintf(text, sizeof text, "%02lX%02lX%02lX", component255(color->red),
                  component255(color->green), component255(color->blue));
    return text;
}

std::unique_ptr<ui::View> CoDesignHelper::getFlatViewWithColor(const ui::Color& color) {
    auto view = std::make_unique<ui::View>();
    view->setBackgroundColor(color);
    return view;
}

}  // namespace sondrift::ui

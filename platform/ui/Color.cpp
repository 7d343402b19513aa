/*
 * Converts colours to and from hex text. fromHex accepts 3, 6 or 8 hex digits and expands or pads
 * them to RGBA bytes. hex() clamps and rounds each component to a byte with byteOf.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sondrift::ui {
namespace {
int byteOf(double component) {
    // The negated test catches negative values and NaN alike, since any comparison with NaN is
    // false.
    if (!(component >= 0)) return 0;  // also NaN
    // Values above 1 clamp to 255; 0.5 gives 127.5, which lround makes 128.
    return static_cast<int>(std::lround(std::min(component, 1.0) * 255.0));
}
}  // namespace

std::optional<Color> Color::fromHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        // '#' is skipped wherever it appears, not only at the front.
        if (c == '#') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() == 3) {
        // Short form: "#f0a" becomes "ff00aa".
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    unsigned long value = std::stoul(digits, nullptr, 16);
    // Six digits get an opaque alpha byte: "ff8000" becomes 0xff8000ff.
    if (digits.size() == 6) value = (value << 8) | 0xFF;
    return Color(((value >> 24) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0,
                 ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
}

std::string Color::hex() const {
    char text[16];
    // Alpha rounds to a byte first, so 0.999 counts as opaque and prints in the six-digit form.
    if (byteOf(alpha) >= 255) {
        std::snprintf(text, sizeof text, "#%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue));
    } else {
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byteOf(red), byteOf(green),
                      byteOf(blue), byteOf(alpha));
    }
    return text;
}

}  // namespace sondrift::ui

#pragma once

#include <optional>
#include <string>

namespace sondrift::ui {

// A colour in device RGB with components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1)
        : red(r), green(g), blue(b), alpha(a) {}

    // Components out of 255, alpha from 0 to 1.
    static constexpr Color rgb255(double r, double g, double b, double a = 1) {
        return Color(r / 255.0, g / 255.0, b / 255.0, a);
    }
    // A grey of the given white level.
    static constexpr Color white(double level, double a = 1) {
        return Color(level, level, level, a);
    }
    // "RRGGBB", "#RRGGBB", "RRGGBBAA" or "#RGB"; nothing for other text.
    static std::optional<Color> fromHex(const std::string& text);

    static constexpr Color black() { return Color(0, 0, 0); }
    static constexpr Color whiteColor() { return Color(1, 1, 1); }
    static constexpr Color clear() { return Color(0, 0, 0, 0); }
    static constexpr Color darkGray() { return white(1.0 / 3.0); }
    static constexpr Color lightGray() { return white(2.0 / 3.0); }
    static constexpr Color gray() { return white(0.5); }
    static constexpr Color red255() { return Color(1, 0, 0); }
    static constexpr Color orange() { return Color(1, 0.5, 0); }
    // The system's default tint (the blue of plain buttons and bar items).
    static constexpr Color systemBlue() { return Color(0, 122 / 255.0, 1); }

    Color withAlpha(double a) const { return Color(red, green, blue, a); }
    bool isClear() const { return alpha <= 0; }
    // "#RRGGBB" for opaque colours, "#RRGGBBAA" otherwise (components rounded and clamped).
    std::string hex() const;

    bool operator==(const Color&) const = default;
};

}  // namespace sondrift::ui

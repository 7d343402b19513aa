#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace sondrift::ui {

// A font by family name and size in points. Names such as "STHeitiTC-Medium" or
// "HelveticaNeue-Bold" keep their family for the display; a "-Bold"/"-Medium" style suffix
// sets the weight. The system font is the family "System".
struct Font {
    std::string family = "System";
    double size = 17;
    bool bold = false;

    static Font system(double size) { return Font{"System", size, false}; }
    static Font boldSystem(double size) { return Font{"System", size, true}; }
    static Font named(const std::string& name, double size);

    // The size of one line of text drawn in this font (cairo's measure with the nearest
    // installed family; the browser may differ by a few per cent).
    Size measure(const std::string& text) const;
    double widthOf(const std::string& text) const { return measure(text).width; }
    double lineHeight() const;

    // Loads the font machinery for these fonts on a background queue: fontconfig's
    // configuration and caches and each font's face, which the first measure would otherwise
    // load on the main thread. Any thread; returns at once.
    static void warmUp(std::vector<Font> fonts);

    // Selects the font on a cairo context (for views that draw text themselves).
    void apply(cairo_t* cr) const;

    nlohmann::json describe() const;
    bool operator==(const Font&) const = default;
};

}  // namespace sondrift::ui

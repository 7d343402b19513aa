#include "platform/ui/Font.h"

#include <cairo.h>

#include <mutex>

#include "platform/core/DispatchQueue.h"

namespace sondrift::ui {
namespace {

// The installed family closest to a name; fontconfig resolves the rest.
std::string cairoFamily(const std::string& family) {
    if (family == "System" || family.empty()) return "sans-serif";
    std::string base = family;
    auto dash = base.find('-');
    if (dash != std::string::npos) base = base.substr(0, dash);
    return base;
}

bool hasBoldSuffix(const std::string& name) {
    auto dash = name.find('-');
    if (dash == std::string::npos) return false;
    std::string style = name.substr(dash + 1);
    return style == "Bold" || style == "Medium" || style == "Semibold" || style == "Heavy" ||
           style == "Black";
}

}  // namespace

Font Font::named(const std::string& name, double size) {
    return Font{name, size, hasBoldSuffix(name)};
}

void Font::apply(cairo_t* cr) const {
    cairo_select_font_face(cr, cairoFamily(family).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

Size Font::measure(const std::string& text) const {
    // One scratch context for every measure; cairo contexts are not shared between threads.
    static std::mutex mutex;
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    std::lock_guard lock(mutex);
    apply(cr);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    return {extents.x_advance, font.height};
}

void Font::warmUp(std::vector<Font> fonts) {
    core::DispatchQueue::global(core::DispatchQueue::Priority::Low)
        ->async([fonts = std::move(fonts)] {
            for (const Font& font : fonts) font.measure("Ag");
        });
}

double Font::lineHeight() const {
    return measure("Ag").height;
}

nlohmann::json Font::describe() const {
    return {{"family", family}, {"size", size}, {"bold", bold}};
}

}  // namespace sondrift::ui

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which cairo asks for fonts, keeps its caches for the life of the process; the
// leak checker of sanitizer builds would report them at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

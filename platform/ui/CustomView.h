#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace sondrift::ui {

// A view that draws itself with cairo (wave curves, progress rings, tiles). Subclasses
// override draw(); others set onDraw. Call setNeedsDisplay() when the drawing changes: the
// display then fetches the new PNG.
class CustomView : public View {
  public:
    using View::View;
    std::string kind() const override { return "custom"; }

    std::function<void(cairo_t* cr, const Rect& bounds)> onDraw;

    bool hasCustomDrawing() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override {
        if (onDraw) onDraw(cr, bounds);
    }
};

}  // namespace sondrift::ui

/*
 * Draws the playback progress ring with cairo. setProgress keeps the value within 0 ... 1 and asks
 * for a redraw, and draw then strokes a faint full circle and a bright arc over the part still to
 * be played. The circle's radius is half the smaller side of the bounds less the inset, so the
 * ring stays round in a view of any shape.
 */
#include "voice/CircleProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>

namespace sondrift::voice {

CircleProgressView::CircleProgressView(const ui::Rect& frame, std::int32_t type)
    : ui::CustomView(frame), type_(type) {}

void CircleProgressView::setProgress(float progress) {
    // The comparison is negated so that NaN lands here too, because every comparison with NaN is
    // false.
    if (!(progress > 0.0f))
        progress_ = 0.0f;
    else if (progress > 1.0f)
        progress_ = 1.0f;
    else
        progress_ = progress;
    setNeedsDisplay();
}

void CircleProgressView::draw(cairo_t* cr, const ui::Rect& bounds) {
    // Only type 0 has a drawing; a view of any other type stays empty.
    if (type_ != 0) return;
    const double w = bounds.width();
    const double h = bounds.height();
    const double radius = std::min(w, h) / 2 - kInset;
    // A view too small for the inset draws nothing: 10 × 20 gives a radius of 10 / 2 − 7 = −2.
    if (!(radius > 0)) return;
    const double cx = w / 2;
    const double cy = h / 2;
    const double degrees = std::numbers::pi / 180.0;

    cairo_set_line_width(cr, kLineWidth);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.25);
    cairo_stroke(cr);

    // From the top, counterclockwise on the screen, to the current position: the part of the
    // circle still to be played.
    const double start = -90 * degrees;
    // With progress 0.25 the end is 0°, and the negative arc from −90° turns back through 180° to
    // 0°, which covers three quarters of the ring.
    const double end = (static_cast<double>(progress_) * 360 - 90) * degrees;
    cairo_new_path(cr);
    cairo_arc_negative(cr, cx, cy, radius, start, end);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_stroke(cr);
}

}  // namespace sondrift::voice

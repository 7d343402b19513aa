/*
 * Draws a round gauge with cairo that fills with water up to a percentage, with two centred labels
 * above the drawing. setPercent, setWaveColor and startWave only change state and ask for a
 * redraw. draw reads percent_, phase_ and waveColor_ to paint the vessel first and then the water.
 * The surface moves only when startWave bumps phase_, so each start shifts the sine by a fixed
 * step.
 */
#include "platform/ui/WaveProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace sondrift::ui {

WaveProgressView::WaveProgressView(const Rect& frame) : CustomView(frame) {
    setBackgroundColor(Color::clear());
    caption_ = add<Label>();
    caption_->setTextAlignment(TextAlignment::Center);
    caption_->setFont(Font::system(16));
    percentLabel_ = add<Label>();
    percentLabel_->setTextAlignment(TextAlignment::Center);
    percentLabel_->setFont(Font::boldSystem(22));
    percentLabel_->setTextColor(Color::whiteColor());
    // setPercent writes into percentLabel_, so it must come after the labels are added; it gives
    // the starting "0%" text.
    setPercent(0);
    layoutSubviews();
}

void WaveProgressView::setPercent(int percent) {
    // Clamping keeps the water inside the vessel: 150 becomes 100 and -5 becomes 0.
    percent_ = std::clamp(percent, 0, 100);
    percentLabel_->setText(std::to_string(percent_) + "%");
    setNeedsDisplay();
}

void WaveProgressView::setWaveColor(const Color& color) {
    waveColor_ = color;
    setNeedsDisplay();
}

void WaveProgressView::startWave() {
    waving_ = true;
    ++phase_;
    setNeedsDisplay();
}

void WaveProgressView::stopWave() {
    waving_ = false;
}

void WaveProgressView::layoutSubviews() {
    const double w = frame().width();
    const double h = frame().height();
    // The caption ends 6 points above the centre and the percentage starts at the centre. In a
    // view 200 points high, the caption spans y 70 to 94 and the percentage spans y 100 to 128.
    caption_->setFrame(Rect(0, h / 2 - 30, w, 24));
    percentLabel_->setFrame(Rect(0, h / 2, w, 28));
}

void WaveProgressView::draw(cairo_t* cr, const Rect& bounds) {
    const double w = bounds.width();
    const double h = bounds.height();
    // Two points are kept back so the 2-point outline stays inside the bounds. A zero or negative
    // size gives no positive radius, and the negated test also stops on NaN.
    const double radius = std::min(w, h) / 2 - 2;
    if (!(radius > 0)) return;
    const double cx = w / 2;
    const double cy = h / 2;

    // The vessel.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_set_source_rgba(cr, waveColor_.red, waveColor_.green, waveColor_.blue, 0.15);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, waveColor_.red, waveColor_.green, waveColor_.blue, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);

    // At 0 percent only the empty vessel is drawn.
    if (percent_ <= 0) return;
    // The water, clipped to the vessel, with a sine surface at the level of the percentage.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_clip(cr);
    // The level rises from the circle's bottom by that share of the diameter. With cy 100 and
    // radius 98, 50% gives y 100 and 100% gives y 2, the top.
    const double level = cy + radius - 2 * radius * percent_ / 100.0;
    // A full vessel has a flat surface. Otherwise the swing is at most 6 points and shrinks for
    // small vessels: radius 40 gives 5.
    const double amplitude = percent_ >= 100 ? 0 : std::min(6.0, radius / 8);
    const double shift = phase_ * 0.9;
    cairo_new_path(cr);
    cairo_move_to(cr, 0, h);
    // The surface has 1.5 periods across the width, sampled every 2 points, and each start moves
    // it 0.9 radians. The path is closed along the bottom edge, and the clip keeps the fill round.
    for (double x = 0; x <= w; x += 2)
        cairo_line_to(cr, x,
                      level + amplitude * std::sin(x / w * 2 * std::numbers::pi * 1.5 + shift));
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, waveColor_.red, waveColor_.green, waveColor_.blue, 0.75);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace sondrift::ui

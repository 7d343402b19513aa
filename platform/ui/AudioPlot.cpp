/*
 * Draws a waveform with cairo from points_, which holds either a copy of the last sample buffer or
 * a rolling history of root-mean-square values, one per update. Every setter that changes what is
 * drawn calls setNeedsDisplay so the page fetches a new drawing. draw spreads the points evenly
 * from the left to the right edge, clamps each to −1 … 1 and scales it by half the height times
 * the gain about the centre line.
 */
#include "platform/ui/AudioPlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace sondrift::ui {

AudioPlot::AudioPlot() = default;

AudioPlot::AudioPlot(const Rect& frame) : View(frame) {}

// Buffer samples and rolling averages do not mix, so a change of type starts from nothing.
void AudioPlot::setPlotType(PlotType type) {
    if (plotType_ == type) return;
    plotType_ = type;
    points_.clear();
    setNeedsDisplay();
}

void AudioPlot::setShouldFill(bool fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    setNeedsDisplay();
}

void AudioPlot::setShouldMirror(bool mirror) {
    if (mirror_ == mirror) return;
    mirror_ = mirror;
    setNeedsDisplay();
}

void AudioPlot::setColor(const Color& color) {
    color_ = color;
    setNeedsDisplay();
}

void AudioPlot::setGain(double gain) {
    gain_ = gain;
    setNeedsDisplay();
}

// At least 1. In rolling mode a shorter length keeps the newest values: 128 values cut to 32 drops
// the oldest 96.
void AudioPlot::setRollingHistoryLength(int length) {
    rollingHistoryLength_ = std::max(1, length);
    if (plotType_ == PlotType::Rolling &&
        static_cast<int>(points_.size()) > rollingHistoryLength_) {
        points_.erase(points_.begin(),
                      points_.end() - static_cast<std::ptrdiff_t>(rollingHistoryLength_));
        setNeedsDisplay();
    }
}

// A null buffer or a length of zero or less clears the plot.
void AudioPlot::updateBuffer(const float* samples, int length) {
    if (!samples || length <= 0) {
        clear();
        return;
    }
    if (plotType_ == PlotType::Buffer) {
        points_.assign(samples, samples + length);
    } else {
        // Summed in double. Example: samples 0.5 and −0.5 give sum 0.5, mean 0.25, value 0.5.
        double sum = 0;
        for (int i = 0; i < length; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        points_.push_back(static_cast<float>(std::sqrt(sum / length)));
        // One value is added per update, so one removal from the front keeps the history at its
        // length.
        if (static_cast<int>(points_.size()) > rollingHistoryLength_)
            points_.erase(points_.begin());
    }
    setNeedsDisplay();
}

// No redraw is asked for when nothing was shown.
void AudioPlot::clear() {
    if (points_.empty()) return;
    points_.clear();
    setNeedsDisplay();
}

void AudioPlot::draw(cairo_t* cr, const Rect& bounds) {
    const double width = bounds.width();
    const double height = bounds.height();
    if (points_.empty() || width <= 0 || height <= 0) return;
    const double mid = height / 2;
    // Example: height 100, gain 1: mid 50, a value of 1 reaches y 0 and −1 reaches y 100; with
    // gain 2, 0.5 already reaches the edge.
    const double scale = mid * gain_;
    const size_t n = points_.size();
    // Points go from x 0 to x width: 5 points over 200 give a step of 50.
    const double step = n > 1 ? width / static_cast<double>(n - 1) : 0;
    auto yAt = [&](size_t i, double side) {
        const double v = std::clamp(static_cast<double>(points_[i]), -1.0, 1.0);
        return mid - side * v * scale;
    };

    cairo_save(cr);
    cairo_set_source_rgba(cr, color_.red, color_.green, color_.blue, color_.alpha);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (n == 1) {
        // One value: a flat line at its level across the width.
        cairo_move_to(cr, 0, yAt(0, 1));
        cairo_line_to(cr, width, yAt(0, 1));
        if (mirror_) {
            cairo_move_to(cr, 0, yAt(0, -1));
            cairo_line_to(cr, width, yAt(0, -1));
        }
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    // Mirrored, the outline runs along the curve left to right and back along its reflection right
    // to left, filling the band between; otherwise it closes down to the centre line at the right
    // edge.
    if (fill_) {
        // From the centre line (or the reflection) up to the curve and back.
        cairo_move_to(cr, 0, mirror_ ? yAt(0, -1) : mid);
        for (size_t i = 0; i < n; ++i) cairo_line_to(cr, static_cast<double>(i) * step, yAt(i, 1));
        if (mirror_) {
            for (size_t i = n; i-- > 0;)
                cairo_line_to(cr, static_cast<double>(i) * step, yAt(i, -1));
        } else {
            cairo_line_to(cr, width, mid);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, 0, yAt(0, 1));
        for (size_t i = 1; i < n; ++i) cairo_line_to(cr, static_cast<double>(i) * step, yAt(i, 1));
        if (mirror_) {
            cairo_move_to(cr, 0, yAt(0, -1));
            for (size_t i = 1; i < n; ++i)
                cairo_line_to(cr, static_cast<double>(i) * step, yAt(i, -1));
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void AudioPlot::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    // Only the count of points is described; the values reach the page through the drawing.
    out["points"] = points_.size();
    out["fill"] = fill_;
    out["mirror"] = mirror_;
    out["plotType"] = plotType_ == PlotType::Buffer ? "buffer" : "rolling";
    out["color"] = color_.hex();
}

}  // namespace sondrift::ui

/*
 * Stores a bar's progress and its two colours; each setter calls changed() so the display hears of
 * it, and describeContent writes the value and both colours as the display reads them.
 */
#include "platform/ui/ProgressView.h"

#include <cmath>

namespace sondrift::ui {

ProgressView::ProgressView() : View(Rect(0, 0, 150, 2)) {}

ProgressView::ProgressView(const Rect& frame) : View(frame) {}

void ProgressView::setProgress(double progress, bool) {
    // NaN fails every comparison, so std::clamp alone would pass it through; it becomes 0 first.
    // For example, 1.4 is stored as 1 and -0.2 as 0.
    progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    // Compared after clamping, so setting 1.0 again, or 3.0 while already at 1, calls changed() no
    // second time.
    if (progress == progress_) return;
    progress_ = progress;
    changed();
}

void ProgressView::setProgressTintColor(std::optional<Color> color) {
    tint_ = color;
    changed();
}

void ProgressView::setTrackTintColor(const Color& color) {
    track_ = color;
    changed();
}

void ProgressView::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["value"] = progress_;
    // An unset tint is filled from effectiveTintColor() each time the view is described rather
    // than stored.
    out["tint"] = tint_.value_or(effectiveTintColor()).hex();
    out["trackTint"] = track_.hex();
}

}  // namespace sondrift::ui

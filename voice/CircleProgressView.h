#pragma once

#include <cstdint>

#include "platform/ui/CustomView.h"

namespace sondrift::voice {

// The voice changer's playback progress: a grey circle with a white arc over the part still
// to be played, from the current position back to the top, which shrinks as the progress
// grows. Drawn with cairo. The drawing type is fixed when the view is made; type 0 is the
// ring (the only type the application makes).
//
// Main thread only.
class CircleProgressView : public ui::CustomView {
  public:
    static constexpr double kLineWidth = 4;
    static constexpr double kInset = 7;

    CircleProgressView(const ui::Rect& frame, std::int32_t type);

    std::int32_t type() const { return type_; }
    float progress() const { return progress_; }
    // 0 for values not above 0 (and for not-a-number), 1 for values above 1; then a redraw.
    void setProgress(float progress);

    void draw(cairo_t* cr, const ui::Rect& bounds) override;

  private:
    std::int32_t type_;
    float progress_ = 0;
};

}  // namespace sondrift::voice

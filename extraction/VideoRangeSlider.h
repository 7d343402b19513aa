#pragma once

#include <filesystem>
#include <memory>

#include "platform/core/BackgroundJob.h"
#include "platform/ui/RangeSlider.h"

namespace sondrift::extraction {

class VideoRangeSlider;

// What the range slider tells the screen that holds it, with both handles' positions in
// seconds: while a handle moves, and once more when the drag ends.
class VideoRangeSliderDelegate {
  public:
    virtual ~VideoRangeSliderDelegate() = default;
    virtual void rangeSliderDidMove(VideoRangeSlider& slider, double left, double right) {
        (void)slider;
        (void)left;
        (void)right;
    }
    virtual void rangeSliderDidEndDrag(VideoRangeSlider& slider, double left, double right) {
        (void)slider;
        (void)left;
        (void)right;
    }
};

// The range slider of a video: a strip of the video's frames side by side with a left and a
// right handle over it, whose positions are times from 0 to the video's duration. The strip
// is made in the background once the slider exists.
//
// Main thread only. The delegate is held weakly in spirit: the screen that owns the slider
// clears it (setDelegate(nullptr)) before it goes.
class VideoRangeSlider : public ui::RangeSlider {
  public:
    VideoRangeSlider(const ui::Rect& frame, const std::filesystem::path& video, double duration);
    ~VideoRangeSlider() override;

    void setDelegate(VideoRangeSliderDelegate* delegate) { delegate_ = delegate; }
    VideoRangeSliderDelegate* delegate() const { return delegate_; }
    // Moves a handle to a time (fires nothing).
    void setLeftPosition(double seconds) { setLeftValue(seconds); }
    void setRightPosition(double seconds) { setRightValue(seconds); }
    double leftPosition() const { return leftValue(); }
    double rightPosition() const { return rightValue(); }

    bool hasStrip() const { return stripImage() != nullptr; }

  private:
    void makeStrip(const std::filesystem::path& video, double duration);

    VideoRangeSliderDelegate* delegate_ = nullptr;
    core::JobOwner jobs_;
};

}  // namespace sondrift::extraction

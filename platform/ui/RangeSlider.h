#pragma once

#include <functional>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace sondrift::ui {

// A range slider: a strip (a picture, such as a movie's frames side by side) with a left and
// a right handle whose positions are values between a minimum and a maximum. The left handle
// never passes the right one.
//
// The display draws the strip (a custom drawing) and the two handles and sends, while a
// handle is dragged, {"left": L, "right": R} as the view's "value", and once more with
// "ended": true when the drag ends. Each fires onHandlesMoved, and the last one onDragEnded
// as well. Moving a handle from code fires nothing. Main thread only.
class RangeSlider : public Control {
  public:
    explicit RangeSlider(const Rect& frame = Rect());
    std::string kind() const override { return "rangeSlider"; }

    double minimumValue() const { return min_; }
    double maximumValue() const { return max_; }
    void setRange(double minimum, double maximum);
    double leftValue() const { return left_; }
    double rightValue() const { return right_; }
    void setLeftValue(double value);
    void setRightValue(double value);

    const ImagePtr& stripImage() const { return strip_; }
    void setStripImage(ImagePtr image);
    // The picture behind the handles; empty until set.
    const std::optional<Color>& handleColor() const { return handleColor_; }
    void setHandleColor(std::optional<Color> color);

    std::function<void(double left, double right)> onHandlesMoved;
    std::function<void(double left, double right)> onDragEnded;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;
    bool hasCustomDrawing() const override { return strip_ != nullptr; }
    void draw(cairo_t* cr, const Rect& bounds) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    double clamp(double value) const;

    double min_ = 0;
    double max_ = 1;
    double left_ = 0;
    double right_ = 1;
    ImagePtr strip_;
    std::optional<Color> handleColor_;
};

}  // namespace sondrift::ui

#pragma once

#include <functional>

#include "platform/ui/Control.h"

namespace sondrift::ui {

// A circular slider: a value between a minimum and a maximum shown as an arc filled clockwise
// from the top of a circle, with a handle at the arc's end that the user drags round.
//
// The display draws it and, while the handle is dragged, sends the value under the pointer's
// angle as the view's "value" ({"value": V}, the newest replacing an unsent one), and once
// more with "ended": true when the drag ends. Each fires onValueChanged; the last one
// onDragEnded as well. isTouchInside() is true from the first value of a drag until its end.
// Setting the value from code fires nothing. Main thread only.
class CircularSlider : public Control {
  public:
    enum class HandleType {
        SemiTransparentWhiteCircle,
        SemiTransparentBlackCircle,
        DoubleCircle,
        BigCircle
    };

    explicit CircularSlider(const Rect& frame = Rect());
    std::string kind() const override { return "circularSlider"; }

    double minimumValue() const { return min_; }
    void setMinimumValue(double value);
    double maximumValue() const { return max_; }
    void setMaximumValue(double value);
    double currentValue() const { return value_; }
    void setCurrentValue(double value);
    // The filled part of the circle, 0 … 1; 0 when the range is empty (a maximum of 0).
    double filledFraction() const;

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    HandleType handleType() const { return handleType_; }
    void setHandleType(HandleType type);
    // The handle's diameter in points.
    double handleSize() const;
    const Color& handleColor() const { return handleColor_; }
    void setHandleColor(const Color& color);
    const Color& unfilledColor() const { return unfilledColor_; }
    void setUnfilledColor(const Color& color);
    const Color& filledColor() const { return filledColor_; }
    void setFilledColor(const Color& color);

    bool isTouchInside() const { return touchInside_; }

    std::function<void()> onValueChanged;
    std::function<void()> onDragEnded;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    double clamp(double value) const;

    double min_ = 0;
    double max_ = 1;
    double value_ = 0;
    double lineWidth_ = 5;
    HandleType handleType_ = HandleType::SemiTransparentWhiteCircle;
    Color handleColor_ = Color(1, 1, 1, 0.7);
    Color unfilledColor_ = Color(0.2, 0.2, 0.2, 1);
    Color filledColor_ = Color(1, 0, 0, 1);
    bool touchInside_ = false;
};

}  // namespace sondrift::ui

#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace sondrift::ui {

// A value between a minimum and a maximum. The display sends the value where the user's drag
// ended ("value", a number): that fires onTouchDown, onValueChanged and onTouchUp in turn.
// setValue from code fires nothing (a slider moved by playback does not seek).
class Slider : public Control {
  public:
    Slider();
    explicit Slider(const Rect& frame);
    std::string kind() const override { return "slider"; }

    double value() const { return value_; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double value);
    double maximumValue() const { return max_; }
    void setMaximumValue(double value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    const std::optional<Color>& minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> color);
    const std::optional<Color>& maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> color);
    const ImagePtr& thumbImage() const { return thumb_; }
    void setThumbImage(ImagePtr image);

    std::function<void()> onValueChanged;
    std::function<void()> onTouchDown;
    std::function<void()> onTouchUp;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    double clamp(double value) const;

    double value_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool continuous_ = true;
    std::optional<Color> minTint_, maxTint_;
    ImagePtr thumb_;
};

}  // namespace sondrift::ui

#pragma once

#include "platform/ui/View.h"

namespace sondrift::ui {

// A bar that fills from the left with a progress from 0 to 1.
class ProgressView : public View {
  public:
    ProgressView();
    explicit ProgressView(const Rect& frame);
    std::string kind() const override { return "progress"; }

    double progress() const { return progress_; }
    // Clamped to 0 ... 1; not-a-number counts as 0.
    void setProgress(double progress, bool animated = false);
    const std::optional<Color>& progressTintColor() const { return tint_; }
    void setProgressTintColor(std::optional<Color> color);
    const Color& trackTintColor() const { return track_; }
    void setTrackTintColor(const Color& color);

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    double progress_ = 0;
    std::optional<Color> tint_;
    Color track_ = Color::white(0.72);
};

}  // namespace sondrift::ui

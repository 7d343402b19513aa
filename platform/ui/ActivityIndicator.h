/*
 * Declares a view of kind "activity" with three styles, an animating flag, a hide-when-stopped
 * flag that starts true, and a colour; visibility follows these through startAnimating,
 * stopAnimating and setHidesWhenStopped.
 */
#pragma once

#include "platform/ui/View.h"

namespace sondrift::ui {

// A spinning indicator of work under way.
class ActivityIndicator : public View {
  public:
    enum class Style { White, WhiteLarge, Gray };
    explicit ActivityIndicator(Style style = Style::WhiteLarge);
    std::string kind() const override { return "activity"; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    const Color& color() const { return color_; }
    void setColor(const Color& color);

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    Style style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    Color color_;
};

}  // namespace sondrift::ui

#pragma once

#include "platform/ui/Control.h"

namespace sondrift::ui {

// A row of dots, one per page, the current one highlighted. The display may send "value" (a
// page index), which fires onValueChanged; setting the page from code fires nothing.
class PageControl : public Control {
  public:
    PageControl();
    explicit PageControl(const Rect& frame);
    std::string kind() const override { return "pageControl"; }

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    // Clamped to the pages (0 when there are none).
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool hides);
    const Color& pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(const Color& color);
    const Color& currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(const Color& color);

    std::function<void()> onValueChanged;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSingle_ = false;
    Color tint_ = Color::white(1, 0.2);
    Color currentTint_ = Color::whiteColor();
};

}  // namespace sondrift::ui

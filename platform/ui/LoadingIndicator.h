#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/BackgroundJob.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// A screen-sized cover with a spinner and a title over a blurred background, for work that
// the user waits for. showWhileExecuting shows it at once, runs the work on the global queue
// 0.4 s later, hides itself on the main queue when the work has returned and runs the
// completion on the main queue 0.4 s after that. While it shows, the views below it take no
// input and a second showWhileExecuting is refused. When the indicator is destroyed, work not
// yet started never starts, work under way still finishes, and the completion does not run
// (its screen is gone). The work is a background job of the indicator's own.
class LoadingIndicator : public View {
  public:
    static constexpr double kDelaySeconds = 0.4;

    explicit LoadingIndicator(const Rect& frame);
    ~LoadingIndicator() override;
    std::string kind() const override { return "loading"; }

    const std::string& title() const { return title_->text(); }
    void setTitle(std::string title);
    void setTitleFont(const Font& font);
    bool isBlurred() const { return blurred_; }
    void setBlurred(bool blurred);

    // False (and nothing happens) while it already shows.
    bool showWhileExecuting(std::function<void()> work, std::function<void()> completion);
    bool isShowing() const { return !isHidden(); }
    // Shows or hides it without work (for callers that manage their own).
    void show();
    void hide();

    bool blocksInputBelow() const override { return isShowing(); }
    void layoutSubviews() override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    // The work and the delays: they end with the indicator.
    core::JobOwner jobs_;
    ActivityIndicator* spinner_;
    Label* title_;
    bool blurred_ = true;
};

}  // namespace sondrift::ui

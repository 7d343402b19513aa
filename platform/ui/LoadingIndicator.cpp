/*
 * A half-transparent white overlay that stretches with its superview, with a spinner and a centred
 * title under it; it starts hidden. showWhileExecuting shows it at once, starts the work on a
 * global queue after a delay, hides it when the work ends, and calls the completion after a second
 * delay. jobs_ schedules these delayed and background steps.
 */
#include "platform/ui/LoadingIndicator.h"

#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

LoadingIndicator::LoadingIndicator(const Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setBackgroundColor(Color::white(1, 0.7));
    spinner_ = add<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
    spinner_->setColor(Color::darkGray());
    spinner_->setHidesWhenStopped(false);
    title_ = add<Label>();
    title_->setTextAlignment(TextAlignment::Center);
    title_->setTextColor(Color::darkGray());
    title_->setFont(Font::system(26));
    setHidden(true);
}

LoadingIndicator::~LoadingIndicator() = default;

void LoadingIndicator::setTitle(std::string title) {
    title_->setText(std::move(title));
    setNeedsLayout();
}

void LoadingIndicator::setTitleFont(const Font& font) {
    title_->setFont(font);
    setNeedsLayout();
}

void LoadingIndicator::setBlurred(bool blurred) {
    blurred_ = blurred;
    // Without blur the view has no background colour at all, rather than a clear one.
    setBackgroundColor(blurred ? std::optional<Color>(Color::white(1, 0.7)) : std::nullopt);
}

void LoadingIndicator::show() {
    // Raised above its siblings so that it covers them.
    if (superview()) superview()->bringSubviewToFront(this);
    spinner_->startAnimating();
    setHidden(false);
}

void LoadingIndicator::hide() {
    spinner_->stopAnimating();
    setHidden(true);
}

bool LoadingIndicator::showWhileExecuting(std::function<void()> work,
                                          std::function<void()> completion) {
    core::assertMainThread("LoadingIndicator::showWhileExecuting");
    // While the overlay is showing, the call is refused with false and its work never runs.
    if (isShowing()) return false;
    show();
    jobs_.after(kDelaySeconds,
                [this, work = std::move(work), completion = std::move(completion)]() mutable {
                    jobs_.start<core::Done>(
                        core::DispatchQueue::global(),
                        [work = std::move(work)](core::JobContext&) {
                            if (work) work();
                            // The work returns nothing, so the job always reports success.
                            return core::Result<>::success();
                        },
                        {},
                        [this, completion = std::move(completion)](core::Result<>) {
                            hide();
                            jobs_.after(kDelaySeconds, [completion] {
                                if (completion) completion();
                            });
                        });
                });
    return true;
}

void LoadingIndicator::layoutSubviews() {
    double w = frame().width(), h = frame().height();
    // The spinner sits 20 points above the centre and the title starts 10 below it: a
    // 300-point-high overlay puts the spinner's centre at 130 and the title's top at 160.
    spinner_->setCenter({w / 2, h / 2 - 20});
    // The title gets the full width and the height the label measures for it.
    Size title = title_->sizeThatFits(Size{w, 0});
    title_->setFrame(Rect(0, h / 2 + 10, w, title.height));
}

void LoadingIndicator::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["title"] = title_->text();
    out["blurred"] = blurred_;
}

}  // namespace sondrift::ui

/*
 * Builds a pop-up as a mask view that covers the window, holding one box in which the caller's
 * views are stacked as the theme sets. present() lays them out and moves the mask into the window
 * as an overlay. dismiss() takes it back through removeOverlay, so mask_ owns it only while it is
 * off screen, while maskView_ points at it throughout. onWillPresent runs before the overlay is
 * added. The did-present and did-dismiss callbacks run later on the main queue, after
 * animationSeconds when animated. The callbacks reach the controller through a weak pointer, so
 * they do nothing once it is gone.
 */
#include "platform/ui/PopupController.h"

#include "platform/core/MainQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
// Only gives the mask its own kind in the display's description.
class PopupMask : public View {
  public:
    using View::View;
    std::string kind() const override { return "popup"; }
};
}  // namespace

PopupController::PopupController(std::vector<std::unique_ptr<View>> contents) {
    mask_ = std::make_unique<PopupMask>(Window::main().bounds());
    maskView_ = mask_.get();
    box_ = mask_->add<View>();
    for (auto& view : contents) {
        // Null entries are skipped, so contents() may be shorter than the vector given.
        if (view) contents_.push_back(box_->addSubview(std::move(view)));
    }
    // A tap inside the box must not reach the mask behind it.
    box_->onTap = [] {};
}

PopupController::~PopupController() {
    // While presented, the window holds the mask; it is taken off the window here so it does not
    // stay on screen after the controller is gone.
    if (presented_) Window::main().removeOverlay(maskView_);
}

bool PopupController::isPresented() const {
    return presented_;
}

void PopupController::layout() {
    maskView_->setBackgroundColor(theme_.maskColor);
    box_->setBackgroundColor(theme_.backgroundColor);
    box_->setCornerRadius(theme_.cornerRadius);
    // Sizes come from the window constants, not from the mask's bounds.
    double windowWidth = Window::kWidth, windowHeight = Window::kHeight;
    double width = theme_.style == Style::Centered
                       ? std::min(theme_.maxWidth, windowWidth - 2 * theme_.padding)
                       : windowWidth;
    double inner = width - 2 * theme_.padding;
    double y = theme_.padding;
    // Views stack down from the padding, with spacing only between them: with padding 12, spacing
    // 12 and heights 20 and 40, they land at y 12 and 44, and the box is 44 + 40 + 12 = 96 tall.
    for (size_t i = 0; i < contents_.size(); ++i) {
        View* view = contents_[i];
        double height = view->frame().height();
        // Labels are measured at the inner width, so wrapped text sets their height; anything
        // still without a height gets 40.
        if (auto* label = dynamic_cast<Label*>(view))
            height = label->sizeThatFits(Size{inner, 0}).height;
        if (height <= 0) height = 40;
        // A view keeps its own width only if it is positive and narrower than the inner width, and
        // it is then centred: a 100-wide view with inner width 276 and padding 12 goes to x 100.
        double w = view->frame().width() > 0 && view->frame().width() < inner
                       ? view->frame().width()
                       : inner;
        view->setFrame(Rect(theme_.padding + (inner - w) / 2, y, w, height));
        y += height + (i + 1 < contents_.size() ? theme_.spacing : 0);
    }
    y += theme_.padding;
    double x = (windowWidth - width) / 2;
    switch (theme_.style) {
        case Style::Centered:
            box_->setFrame(Rect(x, (windowHeight - y) / 2, width, y));
            break;
        case Style::ActionSheet:
            box_->setFrame(Rect(0, windowHeight - y, width, y));
            break;
        case Style::FullScreen:
            // The full-screen box ignores the computed height, but its contents are still stacked
            // from the top.
            box_->setFrame(Rect(0, 0, windowWidth, windowHeight));
            break;
    }
}

void PopupController::present(bool animated) {
    core::assertMainThread("PopupController::present");
    // A second present does nothing, and so does a present when no mask is held.
    if (presented_ || !mask_) return;
    layout();
    std::weak_ptr<PopupController> weak = weak_from_this();
    // The tap handler is installed on each present and holds only a weak pointer, so the mask,
    // once owned by the window, does not keep the controller alive.
    maskView_->onTap = [weak] {
        if (auto self = weak.lock(); self && self->theme_.dismissOnBackgroundTap)
            self->dismiss(true);
    };
    if (onWillPresent) onWillPresent();
    Window::main().addOverlay(std::move(mask_), true);
    presented_ = true;
    // The check on presented_ means a dismiss that comes before this runs silences onDidPresent.
    auto done = [weak] {
        if (auto self = weak.lock(); self && self->presented_ && self->onDidPresent)
            self->onDidPresent();
    };
    if (animated) {
        core::MainQueue::asyncAfter(theme_.animationSeconds, done);
    } else {
        core::MainQueue::async(done);
    }
}

void PopupController::dismiss(bool animated) {
    core::assertMainThread("PopupController::dismiss");
    if (!presented_) return;
    presented_ = false;
    // The pop-up leaves the screen at once; the delegate hears of it when the slide is over.
    mask_ = Window::main().removeOverlay(maskView_);
    std::weak_ptr<PopupController> weak = weak_from_this();
    auto done = [weak] {
        if (auto self = weak.lock(); self && self->onDidDismiss) self->onDidDismiss();
    };
    if (animated) {
        core::MainQueue::asyncAfter(theme_.animationSeconds, done);
    } else {
        core::MainQueue::async(done);
    }
}

}  // namespace sondrift::ui

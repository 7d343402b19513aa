#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace sondrift::ui {

// A pop-up dialog: views stacked in a box over a dimmed window, centred (or at the bottom, as
// a sheet), sliding in when presented. The caller makes the contents (labels, buttons) and
// wires a button to dismiss(). The pop-up is an overlay: nothing below takes input while it
// shows; a tap on the dimmed background closes it unless told otherwise. Main thread only.
class PopupController : public std::enable_shared_from_this<PopupController> {
  public:
    enum class Style { Centered, ActionSheet, FullScreen };
    enum class Presentation {
        FadeIn,
        SlideInFromTop,
        SlideInFromBottom,
        SlideInFromLeft,
        SlideInFromRight
    };
    struct Theme {
        Style style = Style::Centered;
        Presentation presentation = Presentation::SlideInFromBottom;
        Color backgroundColor = Color::whiteColor();
        Color maskColor = Color::black().withAlpha(0.4);
        double cornerRadius = 4;
        double padding = 12;
        double spacing = 12;
        double maxWidth = 300;
        bool dismissOnBackgroundTap = true;
        double animationSeconds = 0.3;
    };

    explicit PopupController(std::vector<std::unique_ptr<View>> contents);
    ~PopupController();

    Theme& theme() { return theme_; }
    void present(bool animated);
    void dismiss(bool animated);
    bool isPresented() const;
    // The contents, in order (owned by the pop-up).
    const std::vector<View*>& contents() const { return contents_; }

    std::function<void()> onWillPresent;
    std::function<void()> onDidPresent;
    std::function<void()> onDidDismiss;

  private:
    void layout();

    Theme theme_;
    std::unique_ptr<View> mask_;  // owned here until presented, then by the window
    View* maskView_ = nullptr;
    View* box_ = nullptr;
    std::vector<View*> contents_;
    bool presented_ = false;
};

}  // namespace sondrift::ui

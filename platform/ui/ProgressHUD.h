#pragma once

#include <string>

#include "platform/ui/View.h"

namespace sondrift::ui {

// The progress overlay: one box in the middle of the window showing that work is under way
// (a spinner, or a progress bar), or how it ended (success, error, information), with a status
// text. Success, error and information close by themselves after displayDuration() on the
// clock. Everything here is static and main-thread only; there is one overlay at a time.
class ProgressHUD {
  public:
    enum class Mode { Loading, Progress, Success, Error, Info };
    // None lets the user go on using the screen; Clear and Black take every input while shown
    // (Black also dims the screen).
    enum class MaskType { None, Clear, Black };

    static void show();
    static void showWithStatus(const std::string& status);
    static void showProgress(double progress, const std::string& status = {});
    static void showSuccessWithStatus(const std::string& status);
    static void showErrorWithStatus(const std::string& status);
    static void showInfoWithStatus(const std::string& status);
    static void dismiss();
    static void dismissWithDelay(double seconds);

    static bool isVisible();
    static Mode mode();
    static std::string status();
    static double progress();
    // The overlay's view while it shows, else null.
    static View* view();

    static void setMaskType(MaskType mask);
    static MaskType maskType();
    // The shortest time a success, error or information stays (5 seconds unless set).
    static void setMinimumDismissTimeInterval(double seconds);
    // How long a text stays: 0.06 s a character plus half a second, at least the minimum.
    static double displayDuration(const std::string& status);

    // Back to the defaults with nothing shown (tests).
    static void reset();

  private:
    static void present(Mode mode, const std::string& status, double progress);
};

}  // namespace sondrift::ui

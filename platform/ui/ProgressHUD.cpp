/*
 * Keeps at most one progress box as an overlay of the main window, remembered only by its view id
 * in a function-local static State. Every query looks that id up again among the window's
 * overlays. present() reuses or adds the overlay, sets from the mask type whether it takes input,
 * then hands mode, status and clamped progress to the view, which rebuilds its box. Finished modes
 * schedule a delayed dismissal tagged with a generation number. Every present and dismiss bumps
 * that number, so an older timer finds it changed and does nothing.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "platform/core/MainQueue.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {

// Box size bounds and inner padding used by layoutBox.
constexpr double kBoxMinimum = 100;
constexpr double kBoxMaximumWidth = 260;
constexpr double kPadding = 16;

// The overlay: the box with its indicator and status text. The description adds the mode,
// status and progress, so the page may also draw it in its own way.
class HUDView : public View {
  public:
    HUDView() : View(Window::main().bounds()) {
        box = add<View>();
        // Opaque, as the phone's blurred box reads: nothing of the screen below shows
        // through its text.
        box->setBackgroundColor(Color::white(0.15, 1));
        box->setCornerRadius(14);
        spinner = box->add<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
        bar = box->add<ProgressView>(Rect(0, 0, 80, 4));
        bar->setProgressTintColor(Color::whiteColor());
        bar->setTrackTintColor(Color::white(1, 0.3));
        symbol = box->add<Label>();
        symbol->setFont(Font::boldSystem(34));
        symbol->setTextColor(Color::whiteColor());
        symbol->setTextAlignment(TextAlignment::Center);
        text = box->add<Label>();
        text->setFont(Font::system(15));
        text->setTextColor(Color::whiteColor());
        text->setTextAlignment(TextAlignment::Center);
        text->setNumberOfLines(0);
    }
    std::string kind() const override { return "progressHUD"; }

    // A black mask gives the full-window layer a half-transparent black; Clear and None leave it
    // transparent, and whether input is blocked is set by present().
    void update(ProgressHUD::Mode newMode, const std::string& newStatus, double newProgress,
                ProgressHUD::MaskType mask) {
        mode = newMode;
        status = newStatus;
        progress = newProgress;
        setBackgroundColor(mask == ProgressHUD::MaskType::Black
                               ? std::optional<Color>(Color::black().withAlpha(0.5))
                               : std::nullopt);
        bool loading = mode == ProgressHUD::Mode::Loading;
        if (loading) {
            spinner->startAnimating();
        } else {
            spinner->stopAnimating();
        }
        bar->setHidden(mode != ProgressHUD::Mode::Progress);
        bar->setProgress(progress);
        // Loading and Progress get an empty mark, which hides the symbol label below.
        const char* mark = mode == ProgressHUD::Mode::Success ? "\u2713"
                           : mode == ProgressHUD::Mode::Error ? "\u2715"
                           : mode == ProgressHUD::Mode::Info  ? "i"
                                                              : "";
        symbol->setText(mark);
        symbol->setHidden(*mark == '\0');
        text->setText(status);
        text->setHidden(status.empty());
        layoutBox();
        changed();
    }

    // Without status the box is 100 by 100 (16 + 40 + 16 = 72 is raised to the minimum) and the
    // indicator sits at top 30. With text measuring 200 by 36, the box is 232 by 116, and the text
    // starts at y 64.
    void layoutBox() {
        Size textSize =
            status.empty() ? Size{} : text->sizeThatFits(Size{kBoxMaximumWidth - 2 * kPadding, 0});
        double width = std::max(kBoxMinimum, textSize.width + 2 * kPadding);
        double indicator = 40;
        double height =
            std::max(kBoxMinimum,
                     kPadding + indicator + (status.empty() ? 0 : 8 + textSize.height) + kPadding);
        box->setFrame(
            Rect((frame().width() - width) / 2, (frame().height() - height) / 2, width, height));
        // Without text the indicator row is centred vertically; with text it starts at the
        // padding.
        double top = status.empty() ? (height - indicator) / 2 : kPadding;
        spinner->setCenter({width / 2, top + indicator / 2});
        // The 4-point bar sits centred on the indicator row's middle line.
        bar->setFrame(Rect((width - 80) / 2, top + indicator / 2 - 2, 80, 4));
        symbol->setFrame(Rect(0, top, width, indicator));
        text->setFrame(Rect(kPadding, top + indicator + 8, width - 2 * kPadding, textSize.height));
    }

    ProgressHUD::Mode mode = ProgressHUD::Mode::Loading;
    std::string status;
    double progress = 0;
    View* box;
    ActivityIndicator* spinner;
    ProgressView* bar;
    Label* symbol;
    Label* text;

  protected:
    void describeContent(nlohmann::json& out) const override {
        View::describeContent(out);
        // Indexed by the enum value, so the order must follow the declaration of Mode.
        static const char* const kModes[] = {"loading", "progress", "success", "error", "info"};
        out["mode"] = kModes[static_cast<int>(mode)];
        out["status"] = status;
        out["value"] = progress;
    }
};

// overlay 0 means nothing shown; generation tags delayed dismissals; minimumDismiss is the
// shortest time a finished state stays.
struct State {
    std::uint64_t overlay = 0;
    std::uint64_t generation = 0;
    ProgressHUD::MaskType mask = ProgressHUD::MaskType::None;
    double minimumDismiss = 5.0;
};

State& state() {
    static State s;
    return s;
}

// Finds the overlay by id each time; if the window no longer has it, the id is cleared so later
// calls add a fresh one.
HUDView* current() {
    if (!state().overlay) return nullptr;
    for (View* overlay : Window::main().overlays()) {
        // Only ids of overlays added by present() are stored, so the cast matches what was added.
        if (overlay->id() == state().overlay) return static_cast<HUDView*>(overlay);
    }
    state().overlay = 0;  // the window dropped it
    return nullptr;
}

}  // namespace

void ProgressHUD::present(Mode mode, const std::string& status, double progress) {
    core::assertMainThread("ProgressHUD");
    State& s = state();
    ++s.generation;  // a pending automatic dismissal belongs to an earlier showing
    HUDView* hud = current();
    bool blocks = s.mask != MaskType::None;
    if (!hud) {
        // The blocking flag given to addOverlay is that of the first showing; a later showing with
        // another mask reuses the overlay and changes only its interaction setting below.
        hud = static_cast<HUDView*>(Window::main().addOverlay(std::make_unique<HUDView>(), blocks));
        s.overlay = hud->id();
    }
    // Without a mask the user goes on using the screen: the page lets touches through the
    // overlay's transparent layer to what lies below it.
    hud->setUserInteractionEnabled(blocks);
    // NaN becomes 0 and the rest is clamped: 1.7 shows as 1 and -0.2 as 0.
    hud->update(mode, status, std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0), s.mask);
    // Loading and Progress stay until dismissed; showing them also outdates any dismissal still
    // pending from an earlier finished state.
    if (mode == Mode::Success || mode == Mode::Error || mode == Mode::Info) {
        // A 20-character status gives 20 × 0.06 + 0.5 = 1.7 s, raised to the 5-second default
        // minimum.
        dismissWithDelay(displayDuration(status));
    }
}

void ProgressHUD::show() {
    present(Mode::Loading, {}, 0);
}
void ProgressHUD::showWithStatus(const std::string& status) {
    present(Mode::Loading, status, 0);
}
void ProgressHUD::showProgress(double progress, const std::string& status) {
    present(Mode::Progress, status, progress);
}
void ProgressHUD::showSuccessWithStatus(const std::string& status) {
    present(Mode::Success, status, 1);
}
void ProgressHUD::showErrorWithStatus(const std::string& status) {
    present(Mode::Error, status, 0);
}
void ProgressHUD::showInfoWithStatus(const std::string& status) {
    present(Mode::Info, status, 0);
}

void ProgressHUD::dismiss() {
    core::assertMainThread("ProgressHUD::dismiss");
    ++state().generation;
    // The id is cleared even when the window had already dropped the overlay.
    if (HUDView* hud = current()) Window::main().removeOverlay(hud);
    state().overlay = 0;
}

void ProgressHUD::dismissWithDelay(double seconds) {
    std::uint64_t generation = state().generation;
    // The generation is captured now: if showSuccess schedules at generation 3 and showWithStatus
    // then makes it 4, the timer leaves the new box up.
    core::MainQueue::asyncAfter(seconds, [generation] {
        // Only the showing this dismissal was meant for; a newer one stays.
        if (state().generation == generation) dismiss();
    });
}

bool ProgressHUD::isVisible() {
    return current() != nullptr;
}

ProgressHUD::Mode ProgressHUD::mode() {
    HUDView* hud = current();
    // With nothing shown, the queries answer Loading, an empty status and 0.
    return hud ? hud->mode : Mode::Loading;
}

std::string ProgressHUD::status() {
    HUDView* hud = current();
    return hud ? hud->status : std::string();
}

double ProgressHUD::progress() {
    HUDView* hud = current();
    return hud ? hud->progress : 0;
}

View* ProgressHUD::view() {
    return current();
}

void ProgressHUD::setMaskType(MaskType mask) {
    state().mask = mask;
}
ProgressHUD::MaskType ProgressHUD::maskType() {
    return state().mask;
}

void ProgressHUD::setMinimumDismissTimeInterval(double seconds) {
    // Negative intervals become 0, leaving only the length-based time.
    state().minimumDismiss = std::max(0.0, seconds);
}

double ProgressHUD::displayDuration(const std::string& status) {
    // size() counts bytes, so characters written with more than one byte count more than once.
    return std::max(state().minimumDismiss, static_cast<double>(status.size()) * 0.06 + 0.5);
}

void ProgressHUD::reset() {
    if (current()) dismiss();
    // dismiss() clears the overlay first, then the mask, minimum and generation all go back to
    // their defaults.
    state() = State{};
}

}  // namespace sondrift::ui

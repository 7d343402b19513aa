/*
 * Builds and lays out a navigation bar: the right items packed inward from the right edge, the
 * back button and left items from the left, and the title in the room left between them. Its look
 * is copied from the shared appearance when it is constructed. rebuild tears down and recreates
 * every button from the shown item and sets change hooks on that item and on each bar item, so
 * that any change to them rebuilds the bar again. detachHooks clears those hooks when the item
 * changes or the bar goes. layoutSubviews picks the first back title, from the one asked for,
 * "Back" and none, that still lets the title sit centred at its full width.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sondrift::ui {
namespace {
// The margin at each bar edge, and the space on each side of a text button's title.
constexpr double kButtonPadding = 8;
// Image buttons take this fixed width whatever the image's size.
constexpr double kImageButtonWidth = 36;
// The back button's left part, where the display draws the chevron; the back title follows.
constexpr double kChevronRoom = 18;
// A back button that shows the chevron alone is still a finger wide.
constexpr double kChevronButtonWidth = 36;
// Text is measured here with cairo; the browser draws it up to a few per cent wider.
constexpr double kTextWidthMargin = 1.05;
// Added after the margin: a title measured at 100 wide is given ceil(105) + 4 = 109.
constexpr double kTextWidthSlack = 4;
}  // namespace

NavigationBar::Appearance& NavigationBar::appearance() {
    static Appearance settings;
    return settings;
}

void NavigationBar::resetAppearance() {
    // Only bars made later see the reset; existing bars keep the values they copied.
    appearance() = Appearance{};
}

NavigationBar::NavigationBar() : View(Rect(0, 0, 375, kHeight)) {
    const Appearance& a = appearance();
    // Only appearance values that are set override the member defaults; with no bar tint, the
    // background falls back to a light grey.
    barTint_ = a.barTintColor;
    if (a.tintColor) setTintColor(a.tintColor);
    if (a.titleColor) titleColor_ = *a.titleColor;
    if (a.titleFont) titleFont_ = *a.titleFont;
    if (a.barButtonFont) barButtonFont_ = *a.barButtonFont;
    setBackgroundColor(barTint_.value_or(Color::white(0.97)));
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    // The label has no width until layoutSubviews places it.
    titleLabel_ = add<Label>(Rect(0, 0, 0, kHeight));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
}

NavigationBar::~NavigationBar() {
    detachHooks();
}

// The hooks capture this bar; clearing them keeps the old item and its bar items from rebuilding a
// bar that no longer shows them.
void NavigationBar::detachHooks() {
    if (item_) item_->setChangeHook({});
    for (auto& [item, button] : left_) item->setChangeHook({});
    for (auto& [item, button] : right_) item->setChangeHook({});
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    barTint_ = color;
    setBackgroundColor(barTint_.value_or(Color::white(0.97)));
}

void NavigationBar::setTitleColor(const Color& color) {
    titleColor_ = color;
    titleLabel_->setTextColor(color);
}

void NavigationBar::setTitleFont(const Font& font) {
    titleFont_ = font;
    titleLabel_->setFont(font);
    setNeedsLayout();
}

void NavigationBar::setBarButtonFont(const Font& font) {
    barButtonFont_ = font;
    rebuild();
}

void NavigationBar::showItem(NavigationItem* item, const NavigationItem* below,
                             std::function<void()> onBack) {
    // Detached before the switch, while item_ and the button lists still name the old hooks.
    detachHooks();
    item_ = item;
    below_ = below;
    onBack_ = std::move(onBack);
    rebuild();
}

Button* NavigationBar::makeItemButton(const BarButtonItemPtr& item) {
    auto* button = add<Button>(Button::Type::System);
    if (item->image()) {
        button->setImage(item->image());
    } else {
        button->setTitle(item->title());
    }
    Font font = barButtonFont_;
    // Done items draw bold; only the copy is changed, so barButtonFont_ stays as it is.
    if (item->style() == BarButtonItem::Style::Done) font.bold = true;
    button->setTitleFont(font);
    button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setTag(item->tag());
    // Weak, so the button does not keep its bar item alive; once the item is gone, a tap does
    // nothing. isEnabled is checked again at tap time.
    std::weak_ptr<BarButtonItem> weak = item;
    button->onTap = [weak] {
        if (auto strong = weak.lock(); strong && strong->isEnabled() && strong->onTap) {
            // The handler is copied first, so it stays alive even if it replaces the item's onTap
            // while it runs.
            auto tap = strong->onTap;
            tap();
        }
    };
    // Any change to a bar item rebuilds the whole bar.
    item->setChangeHook([this] { rebuild(); });
    return button;
}

void NavigationBar::rebuild() {
    // Each rebuild starts from nothing: the old hooks are cleared and the old buttons removed
    // before new ones are made.
    for (auto& [item, button] : left_) {
        item->setChangeHook({});
        button->removeFromSuperview();
    }
    for (auto& [item, button] : right_) {
        item->setChangeHook({});
        button->removeFromSuperview();
    }
    left_.clear();
    right_.clear();
    if (backButton_) {
        backButton_->removeFromSuperview();
        backButton_ = nullptr;
    }
    titleLabel_->setText(item_ ? item_->title() : std::string());
    if (item_) {
        item_->setChangeHook([this] { rebuild(); });
        for (const auto& item : item_->leftBarButtonItems()) {
            // Null entries in the item's lists are skipped.
            if (item) left_.emplace_back(item, makeItemButton(item));
        }
        for (const auto& item : item_->rightBarButtonItems()) {
            if (item) right_.emplace_back(item, makeItemButton(item));
        }
        // The back button shows only with a screen below, no left items, and an item that does not
        // hide it.
        if (below_ && left_.empty() && !item_->hidesBackButton()) {
            // A back item on the screen below wins even with an empty title, which leaves the
            // chevron alone; else the screen's non-empty title is used, else "Back". Example: a
            // screen below titled "Settings" with no back item gives "Settings".
            backTitle_ = "Back";
            if (below_->backBarButtonItem()) {
                backTitle_ = below_->backBarButtonItem()->title();
            } else if (!below_->title().empty()) {
                backTitle_ = below_->title();
            }
            backButton_ = add<Button>(Button::Type::System);
            backButton_->setTitle(backTitle_);
            backButton_->setTitleFont(barButtonFont_);
            backButton_->setTitleAlignment(TextAlignment::Left);
            backButton_->setContentEdgeInsets(EdgeInsets{0, kChevronRoom, 0, 0});
            // onBack_ is copied before the call: popping calls showItem, which replaces onBack_
            // while it runs.
            backButton_->onTap = [this] {
                if (onBack_) {
                    auto back = onBack_;
                    back();
                }
            };
        }
    }
    // Laid out at once, so the frames are right as soon as rebuild returns.
    setNeedsLayout();
    layoutIfNeeded();
}

Button* NavigationBar::buttonForItem(const BarButtonItem* item) const {
    for (auto& [i, button] : left_) {
        if (i.get() == item) return button;
    }
    for (auto& [i, button] : right_) {
        if (i.get() == item) return button;
    }
    return nullptr;
}

double NavigationBar::buttonWidth(const Button* button) const {
    // Example: a title measured at 29.4 wide gives 30 + 2 × 8 = 46.
    if (button->currentImage()) return kImageButtonWidth;
    return std::ceil(button->titleFont().widthOf(button->currentTitle())) + 2 * kButtonPadding;
}

double NavigationBar::backButtonWidth(const std::string& title) const {
    if (title.empty()) return kChevronButtonWidth;
    // Example: a title measured at 50.2 wide gives 18 + 51 + 8 = 77.
    return kChevronRoom + std::ceil(barButtonFont_.widthOf(title)) + kButtonPadding;
}

void NavigationBar::layoutSubviews() {
    const double width = frame().width();
    double leftItems = 0;
    // The left items are summed first, because the back title chosen below depends on the room
    // they take.
    for (auto& [item, button] : left_) leftItems += buttonWidth(button);
    double right = width - kButtonPadding;
    // The right items are placed from the right edge inward, so the first one sits rightmost;
    // right ends at the left edge of the last one placed.
    for (auto& [item, button] : right_) {
        double w = buttonWidth(button);
        right -= w;
        button->setFrame(Rect(right, 0, w, kHeight));
    }
    const std::string& title = titleLabel_->text();
    const double titleWidth =
        title.empty() ? 0 : std::ceil(titleFont_.widthOf(title) * kTextWidthMargin) + kTextWidthSlack;
    // The title is centred in the bar; the room it gets is what the wider side leaves.
    auto centredRoom = [&](double leftEdge) {
        // Example: with width 375, left edge 90 and the right side 60 wide, the title gets 375 − 2
        // × 90 = 195.
        return width - 2 * std::max(leftEdge, width - right);
    };

    double x = kButtonPadding;
    if (backButton_) {
        // The back title as asked for, else "Back", else the chevron alone: the first that
        // leaves the screen's title its whole width.
        std::vector<std::string> choices{backTitle_};
        // "Back" is tried only when it differs from the asked title, and the chevron alone only
        // when the asked title is not already empty.
        if (!backTitle_.empty() && backTitle_ != "Back") choices.push_back("Back");
        if (!backTitle_.empty()) choices.push_back("");
        // If no choice fits, the last one, the chevron alone, is shown.
        std::string shown = choices.back();
        for (const std::string& choice : choices) {
            if (centredRoom(kButtonPadding + backButtonWidth(choice) + leftItems) >= titleWidth) {
                shown = choice;
                break;
            }
        }
        if (backButton_->currentTitle() != shown) backButton_->setTitle(shown);
        double w = backButtonWidth(shown);
        backButton_->setFrame(Rect(x, 0, w, kHeight));
        x += w;
    }
    for (auto& [item, button] : left_) {
        double w = buttonWidth(button);
        button->setFrame(Rect(x, 0, w, kHeight));
        x += w;
    }
    // The title is centred by giving it the same margin on both sides, equal to the wider of the
    // two sides.
    double side = std::max(x, width - right);
    if (width - 2 * side >= titleWidth) {
        titleLabel_->setFrame(Rect(side, 0, width - 2 * side, kHeight));
    } else {
        // Too wide to stand in the middle: the title takes all the room between the buttons.
        titleLabel_->setFrame(Rect(x, 0, std::max(0.0, right - x), kHeight));
    }
}

void NavigationBar::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["title"] = titleLabel_->text();
    out["tint"] = effectiveTintColor().hex();
    if (backButton_) out["backButton"] = backButton_->id();
}

}  // namespace sondrift::ui

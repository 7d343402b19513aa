#include "platform/ui/NavigationBar.h"

namespace sondrift::ui {
namespace {
constexpr double kButtonPadding = 8;
constexpr double kImageButtonWidth = 36;
}  // namespace

NavigationBar::Appearance& NavigationBar::appearance() {
    static Appearance settings;
    return settings;
}

void NavigationBar::resetAppearance() {
    appearance() = Appearance{};
}

NavigationBar::NavigationBar() : View(Rect(0, 0, 375, kHeight)) {
    const Appearance& a = appearance();
    barTint_ = a.barTintColor;
    if (a.tintColor) setTintColor(a.tintColor);
    if (a.titleColor) titleColor_ = *a.titleColor;
    if (a.titleFont) titleFont_ = *a.titleFont;
    if (a.barButtonFont) barButtonFont_ = *a.barButtonFont;
    setBackgroundColor(barTint_.value_or(Color::white(0.97)));
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    titleLabel_ = add<Label>(Rect(0, 0, 0, kHeight));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
}

NavigationBar::~NavigationBar() {
    detachHooks();
}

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
    if (item->style() == BarButtonItem::Style::Done) font.bold = true;
    button->setTitleFont(font);
    button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setTag(item->tag());
    std::weak_ptr<BarButtonItem> weak = item;
    button->onTap = [weak] {
        if (auto strong = weak.lock(); strong && strong->isEnabled() && strong->onTap) {
            auto tap = strong->onTap;
            tap();
        }
    };
    item->setChangeHook([this] { rebuild(); });
    return button;
}

void NavigationBar::rebuild() {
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
            if (item) left_.emplace_back(item, makeItemButton(item));
        }
        for (const auto& item : item_->rightBarButtonItems()) {
            if (item) right_.emplace_back(item, makeItemButton(item));
        }
        if (below_ && left_.empty() && !item_->hidesBackButton()) {
            std::string title = "Back";
            if (below_->backBarButtonItem()) {
                title = below_->backBarButtonItem()->title();
            } else if (!below_->title().empty()) {
                title = below_->title();
            }
            backButton_ = add<Button>(Button::Type::System);
            backButton_->setTitle(title);
            backButton_->setTitleFont(barButtonFont_);
            backButton_->onTap = [this] {
                if (onBack_) {
                    auto back = onBack_;
                    back();
                }
            };
        }
    }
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

void NavigationBar::layoutSubviews() {
    double width = frame().width();
    auto buttonWidth = [this](Button* button) {
        if (button->currentImage()) return kImageButtonWidth;
        return std::ceil(button->titleFont().widthOf(button->currentTitle())) + 2 * kButtonPadding;
    };
    double x = kButtonPadding;
    if (backButton_) {
        // Room for the chevron the display draws before the title.
        double w = buttonWidth(backButton_) + 14;
        backButton_->setFrame(Rect(x, 0, w, kHeight));
        x += w;
    }
    for (auto& [item, button] : left_) {
        double w = buttonWidth(button);
        button->setFrame(Rect(x, 0, w, kHeight));
        x += w;
    }
    double right = width - kButtonPadding;
    for (auto& [item, button] : right_) {
        double w = buttonWidth(button);
        right -= w;
        button->setFrame(Rect(right, 0, w, kHeight));
    }
    double side = std::max(x, width - right);
    titleLabel_->setFrame(Rect(side, 0, std::max(0.0, width - 2 * side), kHeight));
}

void NavigationBar::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["title"] = titleLabel_->text();
    out["tint"] = effectiveTintColor().hex();
    if (backButton_) out["backButton"] = backButton_->id();
}

}  // namespace sondrift::ui

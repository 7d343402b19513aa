#pragma once

#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// The bar of a navigation controller: the top screen's title, its bar buttons and, below the
// root, the back button. Its look comes from the appearance settings as they stand when the
// bar is made; changing the appearance later affects only bars made afterwards.
class NavigationBar : public View {
  public:
    static constexpr double kHeight = 44;

    struct Appearance {
        std::optional<Color> barTintColor;
        std::optional<Color> tintColor;
        std::optional<Color> titleColor;
        std::optional<Font> titleFont;
        std::optional<Font> barButtonFont;
    };
    // The settings every bar made from now on starts with (main thread).
    static Appearance& appearance();
    static void resetAppearance();

    NavigationBar();
    ~NavigationBar() override;
    std::string kind() const override { return "navigationBar"; }

    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> color);
    Color barTint() const { return tintColor().value_or(Color::systemBlue()); }
    const Color& titleColor() const { return titleColor_; }
    void setTitleColor(const Color& color);
    const Font& titleFont() const { return titleFont_; }
    void setTitleFont(const Font& font);
    const Font& barButtonFont() const { return barButtonFont_; }
    void setBarButtonFont(const Font& font);

    // Shows a screen's item; the back button (titled from the screen below) when wanted.
    void showItem(NavigationItem* item, const NavigationItem* below, std::function<void()> onBack);
    NavigationItem* item() const { return item_; }

    Label* titleLabel() const { return titleLabel_; }
    // The back button. It shows a chevron (drawn by the display) and the back title: the
    // title of the screen below, its back item's title, or "Back". A back title that would
    // squeeze the screen's title shows as "Back", else the chevron stands alone, so that the
    // screen's title is never cut for it.
    Button* backButton() const { return backButton_; }
    // The back title as asked for, before the bar shortened it.
    const std::string& backTitle() const { return backTitle_; }
    // The button that shows a bar item, or null.
    Button* buttonForItem(const BarButtonItem* item) const;

    void layoutSubviews() override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    void rebuild();
    Button* makeItemButton(const BarButtonItemPtr& item);
    void detachHooks();
    double buttonWidth(const Button* button) const;
    double backButtonWidth(const std::string& title) const;

    std::optional<Color> barTint_;
    Color titleColor_ = Color::black();
    Font titleFont_ = Font::boldSystem(17);
    Font barButtonFont_ = Font::system(17);
    NavigationItem* item_ = nullptr;
    const NavigationItem* below_ = nullptr;
    std::function<void()> onBack_;
    Label* titleLabel_ = nullptr;
    Button* backButton_ = nullptr;
    std::string backTitle_;
    std::vector<std::pair<BarButtonItemPtr, Button*>> left_, right_;
};

}  // namespace sondrift::ui

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// One item of a tab bar.
class TabBarItem {
  public:
    TabBarItem(std::string title, ImagePtr image, int tag = 0)
        : title(std::move(title)), image(std::move(image)), tag(tag) {}

    std::string title;
    ImagePtr image;
    ImagePtr selectedImage;
    int tag = 0;
    bool enabled = true;
    std::optional<Color> titleColor;          // normal state
    std::optional<Color> selectedTitleColor;  // selected state
    Point titlePositionAdjustment;            // moves the title (10 down: {0, 10})
};

using TabBarItemPtr = std::shared_ptr<TabBarItem>;

// A bar of items at the bottom of a screen. A tap selects the item and tells onSelectItem;
// selecting from code tells nobody. Items are shown as buttons (kind "tabBarItem").
class TabBar : public View {
  public:
    static constexpr double kHeight = 49;

    explicit TabBar(const Rect& frame = Rect(0, 0, 375, kHeight));
    std::string kind() const override { return "tabBar"; }

    void setItems(std::vector<TabBarItemPtr> items);
    const std::vector<TabBarItemPtr>& items() const { return items_; }
    // Call after changing an item's fields, so the bar shows them.
    void itemsChanged();

    TabBarItem* selectedItem() const { return selected_; }
    void setSelectedItem(const TabBarItem* item);

    std::function<void(TabBarItem& item)> onSelectItem;

    const ImagePtr& backgroundImage() const { return background_; }
    void setBackgroundImage(ImagePtr image);
    const std::optional<Color>& selectedImageTintColor() const { return selectedTint_; }
    void setSelectedImageTintColor(std::optional<Color> color);
    bool showsShadow() const { return shadow_; }
    void setShowsShadow(bool shows);

    Button* buttonForItem(size_t index) const {
        return index < buttons_.size() ? buttons_[index] : nullptr;
    }
    // What a tap on an item does.
    void selectItemByUser(size_t index);

    void layoutSubviews() override;
    bool hasCustomDrawing() const override;
    void draw(cairo_t* cr, const Rect& bounds) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    void rebuild();
    void refreshButtons();

    std::vector<TabBarItemPtr> items_;
    std::vector<Button*> buttons_;
    TabBarItem* selected_ = nullptr;
    ImagePtr background_;
    std::optional<Color> selectedTint_;
    bool shadow_ = true;
};

}  // namespace sondrift::ui

// The centre button belongs with the bar; callers of the bar get it too.
#include "platform/ui/TabBarCenterButton.h"

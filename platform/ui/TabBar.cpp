/*
 * Lays out one button per tab item across the bar's width and keeps the buttons in step with the
 * items and the selection. setItems drops null items, forgets a selection that is no longer
 * present and rebuilds the buttons. refreshButtons copies each item's title, images, colours,
 * title offset, enabled state and tag onto its button. A tap selects the item through
 * selectItemByUser, which marks it and calls onSelectItem, while setSelectedItem changes the
 * selection from code without the callback.
 */
#include "platform/ui/TabBar.h"

namespace sondrift::ui {
namespace {

// An item's button: the bar draws the title under the image.
class TabBarItemButton : public Button {
  public:
    // A custom-type button whose own kind string marks it in the description as a tab-bar item
    // rather than a plain button.
    TabBarItemButton() : Button(Type::Custom) {}
    std::string kind() const override { return "tabBarItem"; }
};

}  // namespace

TabBar::TabBar(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white(0.97));
    // The autoresizing mask stretches the bar with its superview's width and keeps it at the
    // bottom edge when the superview's height changes.
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void TabBar::setItems(std::vector<TabBarItemPtr> items) {
    items_ = std::move(items);
    // Null items are removed so every later loop can dereference each entry.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    bool keep = false;
    // The old selection survives only if the very same item object is in the new list.
    for (auto& item : items_) keep = keep || item.get() == selected_;
    if (!keep) selected_ = nullptr;
    rebuild();
}

void TabBar::itemsChanged() {
    // Refreshes the buttons in place after an item's fields change, without replacing them.
    refreshButtons();
}

void TabBar::rebuild() {
    // buttons_ holds non-owning pointers to subviews the bar owns, so each button is removed from
    // the bar before the list is cleared.
    for (Button* button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        // Inserted at index i, so the buttons take the first subview slots in item order.
        auto* button = insertSubview(std::make_unique<TabBarItemButton>(), i);
        // Captures the index rather than the item; selectItemByUser re-checks it against the
        // current list.
        button->onTap = [this, i] { selectItemByUser(i); };
        buttons_.push_back(button);
    }
    refreshButtons();
    setNeedsLayout();
}

void TabBar::refreshButtons() {
    for (size_t i = 0; i < items_.size() && i < buttons_.size(); ++i) {
        const TabBarItem& item = *items_[i];
        Button* button = buttons_[i];
        button->setTitle(item.title);
        button->setTitleFont(Font::system(10));
        button->setImage(item.image);
        // Without a selected image, the normal image is used for the selected state too.
        button->setImage(item.selectedImage ? item.selectedImage : item.image,
                         Button::State::Selected);
        Color normal = item.titleColor.value_or(Color::gray());
        // The selected title colour is the item's own, else the bar's selected tint, else
        // effectiveTintColor().
        Color selected =
            item.selectedTitleColor.value_or(selectedTint_.value_or(effectiveTintColor()));
        button->setTitleColor(normal);
        button->setTitleColor(selected, Button::State::Selected);
        // y and x go to the first two insets and their negations to the last two, so an adjustment
        // of (2, -3) gives {-3, 2, 3, -2} and moves the title without shrinking it.
        button->setTitleEdgeInsets(
            EdgeInsets{item.titlePositionAdjustment.y, item.titlePositionAdjustment.x,
                       -item.titlePositionAdjustment.y, -item.titlePositionAdjustment.x});
        button->setEnabled(item.enabled);
        button->setTag(item.tag);
        // Selection is by object identity, so only the item selected_ points at shows as selected.
        button->setSelected(selected_ == &item);
    }
}

void TabBar::setSelectedItem(const TabBarItem* item) {
    TabBarItem* found = nullptr;
    for (auto& i : items_) {
        // An item not in the list, or null, leaves found empty and clears the selection.
        if (i.get() == item) found = i.get();
    }
    if (found == selected_) return;
    selected_ = found;
    refreshButtons();
}

void TabBar::selectItemByUser(size_t index) {
    // Out-of-range or disabled items are ignored, so such a tap neither selects nor calls the
    // handler.
    if (index >= items_.size() || !items_[index]->enabled) return;
    auto item = items_[index];  // the handler may replace the items
    selected_ = item.get();
    refreshButtons();
    // The selection and buttons are updated first, so the handler sees the new state; it is copied
    // so it may reassign onSelectItem.
    if (onSelectItem) {
        auto handler = onSelectItem;
        handler(*item);
    }
}

void TabBar::setBackgroundImage(ImagePtr image) {
    background_ = std::move(image);
    setNeedsDisplay();
}

void TabBar::setSelectedImageTintColor(std::optional<Color> color) {
    selectedTint_ = color;
    refreshButtons();
}

void TabBar::setShowsShadow(bool shows) {
    shadow_ = shows;
    changed();
}

void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    // Equal shares: a bar 320 wide with 4 buttons gives each 80, placed at x 0, 80, 160 and 240.
    double width = frame().width() / static_cast<double>(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setFrame(Rect(width * static_cast<double>(i), 0, width, frame().height()));
    }
}

bool TabBar::hasCustomDrawing() const {
    // Only non-bundle backgrounds are drawn here; a bundle background is named in the description
    // instead.
    return background_ && !background_->isBundleImage();
}

void TabBar::draw(cairo_t* cr, const Rect& bounds) {
    if (background_) background_->draw(cr, bounds);
}

void TabBar::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    if (background_ && background_->isBundleImage()) out["backgroundImage"] = background_->name();
    out["shadow"] = shadow_;
    out["tint"] = effectiveTintColor().hex();
    // Stays null when nothing is selected or the selected item is no longer in the list.
    nlohmann::json selected = nullptr;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == selected_) selected = i;
    }
    out["selectedIndex"] = selected;
}

}  // namespace sondrift::ui

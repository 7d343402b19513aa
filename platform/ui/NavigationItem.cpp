/*
 * Setters for what a screen shows in the navigation bar; each effective change goes through
 * changed(), which bumps the screen revision and then calls the hook set by the bar showing the
 * item. The title and hides-back setters skip equal values, but the button setters notify on every
 * call, even with the same items.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/ScreenRevision.h"

namespace sondrift::ui {

void NavigationItem::changed() {
    ScreenRevision::bump();
    if (hook_) {
        // The hook runs from a copy, so it stays alive even if the hook replaces or clears hook_
        // while it runs.
        auto hook = hook_;
        hook();
    }
}

void NavigationItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item) {
    // A null item empties that side rather than storing a null entry.
    setLeftBarButtonItems(item ? std::vector<BarButtonItemPtr>{item}
                               : std::vector<BarButtonItemPtr>{});
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item) {
    setRightBarButtonItems(item ? std::vector<BarButtonItemPtr>{item}
                                : std::vector<BarButtonItemPtr>{});
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items) {
    left_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items) {
    right_ = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    if (hides == hidesBack_) return;
    hidesBack_ = hides;
    changed();
}

}  // namespace sondrift::ui

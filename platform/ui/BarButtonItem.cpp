/*
 * Builds navigation-bar items from a title or an image and keeps them in sync with the bar that
 * shows them. Each setter that changes something calls changed(), which bumps the screen revision
 * and then runs the hook the showing bar installed. Title, style and enabled skip unchanged
 * values; image and tint notify on every call.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/ScreenRevision.h"

namespace sondrift::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Style style,
                                                        std::function<void()> onTap) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->onTap = std::move(onTap);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, Style style,
                                                        std::function<void()> onTap) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->onTap = std::move(onTap);
    return item;
}

void BarButtonItem::changed() {
    ScreenRevision::bump();
    if (changeHook_) {
        // Called through a copy so a hook that installs a new hook keeps running.
        auto hook = changeHook_;
        hook();
    }
}

void BarButtonItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

// No equality check here: setting the same image still notifies the bar.
void BarButtonItem::setImage(ImagePtr image) {
    image_ = std::move(image);
    changed();
}

void BarButtonItem::setStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    changed();
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    tint_ = color;
    changed();
}

}  // namespace sondrift::ui

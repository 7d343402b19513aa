#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace sondrift::ui {

// An item of a navigation bar: a title or an image and an action. A bar shows it as a button;
// changing the item updates the bar that shows it. Main thread only.
class BarButtonItem {
  public:
    enum class Style { Plain, Done };

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Style style = Style::Plain,
                                                    std::function<void()> onTap = {});
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, Style style = Style::Plain,
                                                    std::function<void()> onTap = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    Style style() const { return style_; }
    void setStyle(Style style);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    std::function<void()> onTap;

    // Set by the bar that shows the item, so a change reaches it.
    void setChangeHook(std::function<void()> hook) { changeHook_ = std::move(hook); }

  private:
    void changed();

    std::string title_;
    ImagePtr image_;
    Style style_ = Style::Plain;
    bool enabled_ = true;
    std::optional<Color> tint_;
    int tag_ = 0;
    std::function<void()> changeHook_;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

}  // namespace sondrift::ui

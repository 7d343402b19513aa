#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"

namespace sondrift::ui {

// What a screen shows in the navigation bar while it is on top: its title, its bar buttons
// and the back button that the next screen shows. Owned by its view controller.
class NavigationItem {
  public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    BarButtonItemPtr rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    void setLeftBarButtonItem(BarButtonItemPtr item);
    void setRightBarButtonItem(BarButtonItemPtr item);
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items);
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items);
    // The back button that screens pushed on top of this one show (its title counts).
    const BarButtonItemPtr& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);

    // Set by the navigation bar that shows the item.
    void setChangeHook(std::function<void()> hook) { hook_ = std::move(hook); }

  private:
    void changed();

    std::string title_;
    std::vector<BarButtonItemPtr> left_, right_;
    BarButtonItemPtr back_;
    bool hidesBack_ = false;
    std::function<void()> hook_;
};

}  // namespace sondrift::ui

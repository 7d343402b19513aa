#pragma once

#include "platform/ui/Button.h"

namespace sondrift::ui {

class TabBar;

// The raised button over one place of a tab bar: a picture for its closed and its opened
// state; a press flips the state and tells onPressMainButton. It fans out no options.
class TabBarCenterButton : public Button {
  public:
    // Makes the button on the bar over the item at the index (a square as high as the bar).
    static TabBarCenterButton* install(TabBar& bar, size_t itemIndex);
    TabBarCenterButton();

    bool isOpened() const { return isSelected(); }
    void setClosedImage(ImagePtr image);
    void setOpenedImage(ImagePtr image);
    int numberOfOptions() const { return 0; }

    std::function<void()> onPressMainButton;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;
};

}  // namespace sondrift::ui

#pragma once

#include "platform/ui/Button.h"

namespace sondrift::library {

// The player's bordered text button: a light 20-point white title with 1-point kerning inside
// a white 1-point border with 4-point corners; dimmed to 0.4 while disabled. Main thread only.
class PRButton : public ui::Button {
  public:
    explicit PRButton(const ui::Rect& frame = ui::Rect());

    void setupUI();

  protected:
    void stateDidChange() override;
};

}  // namespace sondrift::library

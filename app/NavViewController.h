#pragma once

#include "platform/ui/NavigationController.h"

namespace sondrift::app {

// The one navigation controller that holds every screen. It lets the screen on top decide
// about rotation.
class NavViewController : public ui::NavigationController {
  public:
    using ui::NavigationController::NavigationController;

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
};

}  // namespace sondrift::app

/*
 * Lets the navigation controller's top screen decide rotation, falling back to the base class when
 * the stack is empty.
 */
#include "app/NavViewController.h"

namespace sondrift::app {

bool NavViewController::shouldAutorotate() const {
    auto* top = topViewController();
    return top ? top->shouldAutorotate() : ui::NavigationController::shouldAutorotate();
}

unsigned NavViewController::supportedInterfaceOrientations() const {
    auto* top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : ui::NavigationController::supportedInterfaceOrientations();
}

}  // namespace sondrift::app

#pragma once

namespace sondrift::library {

// Registers the saved-file screens with the storyboard "Main": "SaveViewController" and
// "SelectSavedFileViewController", and the library's segue to the player. Called once at
// start (and again by tests after the storyboard was reset). Main thread only.
void registerScreens();

}  // namespace sondrift::library

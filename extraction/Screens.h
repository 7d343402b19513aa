#pragma once

namespace sondrift::extraction {

// Registers the video screens with the storyboard "Main": "VideoSelectController" and
// "VideoEditController", the audio editor "AudioEditController_Improved" with its hooks
// (setAudioURL, setScreenName), and the selection's segues "SelectImproved", "Select" and
// "SelectSmall" to the extraction screen. Called once at start (and again by tests after the
// storyboard was reset). Main thread only.
void registerScreens();

}  // namespace sondrift::extraction

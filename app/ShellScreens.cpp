/*
 * Registers the shell's own screens with the main storyboard, each built with the shared
 * application context, and wires three video-search segues to the modal web view. Screens and
 * segues are registered under string identifiers, so anyone looking them up must use the same
 * spelling as here. Run it before the storyboard is asked for any of these identifiers or segues.
 */
#include "app/ShellScreens.h"

#include "app/AboutViewController.h"
#include "app/AudioModeController.h"
#include "app/HowViewController.h"
#include "app/MainStoryboard.h"
#include "app/SettingViewController.h"
#include "app/SharingOptionsViewController.h"
#include "app/WebPageViewController.h"
#include "app/WebViewController.h"

namespace sondrift::app {

void registerShellScreens(const AppContextPtr& context) {
    // Each identifier spells its class name; a caller that looks a screen up by identifier, such
    // as the list screens' pushScreen, must use exactly this string.
    MainStoryboard::registerScreen<SettingViewController>("SettingViewController", context);
    MainStoryboard::registerScreen<AudioModeController>("AudioModeController", context);
    MainStoryboard::registerScreen<AboutViewController>("AboutViewController", context);
    MainStoryboard::registerScreen<HowViewController>("HowViewController", context);
    MainStoryboard::registerScreen<SharingOptionsViewController>("SharingOptionsViewController",
                                                                 context);
    MainStoryboard::registerScreen<WebPageViewController>("WebPageViewController", context);

    // The recognition result, history and top-ten screens present the web view with these
    // segues and hand it the video-search address in their prepareForSegue.
    MainStoryboard::registerScreen<WebViewController>(WebViewController::kIdentifier, context);
    // All three segues lead to the same web view screen, registered just above under kIdentifier,
    // and present it modally.
    for (const char* segue : {"ResultsYoutubeSearch", "YoutubeSearch", "TopYoutubeSearch"})
        MainStoryboard::storyboard().registerSegue(segue, WebViewController::kIdentifier,
                                                   ui::SegueKind::Modal);
}

}  // namespace sondrift::app

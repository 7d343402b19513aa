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

void registerShellScreens() {
    MainStoryboard::registerScreen<SettingViewController>("SettingViewController");
    MainStoryboard::registerScreen<AudioModeController>("AudioModeController");
    MainStoryboard::registerScreen<AboutViewController>("AboutViewController");
    MainStoryboard::registerScreen<HowViewController>("HowViewController");
    MainStoryboard::registerScreen<SharingOptionsViewController>("SharingOptionsViewController");
    MainStoryboard::registerScreen<WebPageViewController>("WebPageViewController");
    MainStoryboard::ScreenHooks hooks;
    hooks.setSelectedIndex = [](ui::ViewController& screen, int index) {
        if (auto* page = dynamic_cast<WebPageViewController*>(&screen))
            page->setSelectedIndex(index);
    };
    MainStoryboard::setHooks("WebPageViewController", std::move(hooks));

    // The recognition result, history and top-ten screens present the web view with these
    // segues and hand it the video-search address in their prepareForSegue.
    MainStoryboard::registerScreen<WebViewController>(WebViewController::kIdentifier);
    for (const char* segue : {"ResultsYoutubeSearch", "YoutubeSearch", "TopYoutubeSearch"})
        MainStoryboard::storyboard().registerSegue(segue, WebViewController::kIdentifier,
                                                   ui::SegueKind::Modal);
}

}  // namespace sondrift::app

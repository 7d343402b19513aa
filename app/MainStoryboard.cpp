/*
 * Builds the "Main" storyboard: the menu, the navigation root that wraps it, the menu's segues and
 * the shell's screens. Each identifier's C++ type is remembered for screenType lookups.
 * storyboard() wires the platform's music picker to the music library on its first call, then
 * returns the named storyboard. reset empties both the storyboard and the type map.
 */
#include "app/MainStoryboard.h"

#include <map>

#include "app/MenuViewController.h"
#include "app/NavViewController.h"
#include "app/ShellScreens.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/MusicPickerController.h"

namespace sondrift::app {
namespace {

// A function-local static map; insert_or_assign lets a repeated identifier replace its type.
std::map<std::string, std::type_index>& types() {
    static std::map<std::string, std::type_index> registered;
    return registered;
}

}  // namespace

ui::Storyboard& MainStoryboard::storyboard() {
    // The platform's music picker lists the application's music library.
    static const bool pickerListsTheLibrary = [] {
        ui::MusicPickerController::setItemFeed([](ui::MusicPickerController::ItemsUpdate update) {
            media::MusicLibrary::shared().watchItems(std::move(update));
        });
        ui::MusicPickerController::setFolderCheck(
            [] { return media::MusicLibrary::shared().folderState(); });
        return true;
    }();
    (void)pickerListsTheLibrary;
    return ui::Storyboard::named(kName);
}

void MainStoryboard::rememberType(const std::string& identifier, std::type_index type) {
    types().insert_or_assign(identifier, type);
}

std::optional<std::type_index> MainStoryboard::screenType(const std::string& identifier) {
    auto it = types().find(identifier);
    if (it == types().end()) return std::nullopt;
    return it->second;
}

void MainStoryboard::reset() {
    storyboard().clear();
    types().clear();
}

void MainStoryboard::registerAll(const AppContextPtr& context) {
    auto& board = storyboard();

    registerScreen<MenuViewController>("MenuViewController", context);

    // The window's root: the navigation controller with the main menu at the bottom.
    board.registerScreen("NavViewController", [] {
        // The menu is instantiated from the storyboard when the root is built, which needs
        // "MenuViewController" registered. Without it, the navigation controller starts empty.
        auto menu = storyboard().instantiateViewController("MenuViewController");
        auto navigation = menu ? std::make_shared<NavViewController>(std::move(menu))
                               : std::make_shared<NavViewController>();
        return std::static_pointer_cast<ui::ViewController>(navigation);
    });
    rememberType("NavViewController", typeid(NavViewController));
    // This is the screen ApplicationMain's instantiateInitialViewController builds.
    board.setInitialScreen("NavViewController");

    // The menu's centre button opens song recognition without starting a take.
    board.registerSegue("RecognizeAudio", "SongMusicViewController", ui::SegueKind::Push,
                        "MenuViewController");
    // The menu's three recolouring segues.
    board.registerSegue("Sondrift", "AboutViewController", ui::SegueKind::Push,
                        "MenuViewController");
    // The segue's identifier doubles as the menu item's title text.
    board.registerSegue("Saved Files", "SaveViewController", ui::SegueKind::Push,
                        "MenuViewController");
    board.registerSegue("Settings and Info", "SettingViewController", ui::SegueKind::Push,
                        "MenuViewController");

    // The shell's screens come last, after the segues that name some of them as destinations.
    registerShellScreens(context);
}

}  // namespace sondrift::app

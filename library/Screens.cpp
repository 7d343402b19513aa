#include "library/Screens.h"

#include "app/MainStoryboard.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerState.h"
#include "library/SaveViewController.h"
#include "library/SelectSavedFileViewController.h"

namespace sondrift::library {
namespace {

// Hands the picker's choice to a screen of another folder, which knows files by their path.
class ChosenFileListener : public SelectFileDelegate {
  public:
    explicit ChosenFileListener(std::function<void(const std::filesystem::path&)> chosen)
        : chosen_(std::move(chosen)) {}
    void didSelectFile(const File& file) override {
        if (chosen_) chosen_(file.filepath());
    }

  private:
    std::function<void(const std::filesystem::path&)> chosen_;
};

}  // namespace

void registerScreens() {
    app::MainStoryboard::registerScreen<SaveViewController>("SaveViewController");
    app::MainStoryboard::registerScreen<SelectSavedFileViewController>(
        "SelectSavedFileViewController");
    app::MainStoryboard::registerScreen<PRPlayerViewController>("playerController");
    app::MainStoryboard::ScreenHooks hooks;
    hooks.setCameFromDraggableWidget = [](ui::ViewController& screen, bool came) {
        if (auto* player = dynamic_cast<PRPlayerViewController*>(&screen))
            player->setCameFromDraggableWidget(came);
    };
    app::MainStoryboard::setHooks("playerController", std::move(hooks));
    app::MainStoryboard::ScreenHooks pickerHooks;
    pickerHooks.chooseSavedFile = [](ui::ViewController& screen,
                                     std::function<void(const std::filesystem::path&)> chosen,
                                     bool minLenght) {
        auto* picker = dynamic_cast<SelectSavedFileViewController*>(&screen);
        if (!picker) return;
        picker->setDelegate(std::make_shared<ChosenFileListener>(std::move(chosen)));
        picker->setMinLenght(minLenght);
    };
    app::MainStoryboard::setHooks("SelectSavedFileViewController", std::move(pickerHooks));
    // A row of the library opens the player.
    app::MainStoryboard::storyboard().registerSegue(SaveViewController::kPlayerSegue,
                                                    "playerController", ui::SegueKind::Push,
                                                    "SaveViewController");
    // The menu's play tab shows the player screen the library keeps.
    app::MainStoryboard::setSharedPlayerScreen(
        [] { return PlayerState::shared().playerViewController(); });
    // The lock screen's controls reach the player screen, or the shared player directly.
    PlayerRemoteControl::install();
}

}  // namespace sondrift::library

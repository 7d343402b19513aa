/*
 * Makes the source-choice pieces that screens share: the localized texts of the import sheet, an
 * action sheet whose three buttons report their index to one answer, the music picker presented
 * over a screen, and the saved-file picker made from the storyboard and pushed.
 */
#include "kit/SourceSongChoice.h"

#include "app/MainStoryboard.h"
#include "platform/core/Localized.h"
#include "platform/ui/NavigationController.h"

namespace sondrift::kit {

SourceSongChoice::Texts SourceSongChoice::importSelectTexts() {
    using core::localizedString;
    return {localizedString("ImportSelect"), localizedString("iTunesLibrary"),
            localizedString("SavedFiles"), localizedString("Cancel")};
}

void SourceSongChoice::showSheet(const Texts& texts,
                                 std::function<void(ui::AlertController&, int)> answer) {
    auto sheet =
        ui::AlertController::make(texts.title, "", ui::AlertController::Style::ActionSheet);
    // Each action keeps its own copy of the answer and its index; an empty answer leaves every
    // button doing nothing.
    auto button = [&answer](int index) {
        return [answer, index](ui::AlertController& alert) {
            if (answer) answer(alert, index);
        };
    };
    using Style = ui::AlertController::Action::Style;
    sheet->addAction(texts.musicLibrary, Style::Default, button(0));
    sheet->addAction(texts.savedFiles, Style::Default, button(1));
    sheet->addAction(texts.cancel, Style::Cancel, button(2));
    sheet->show(true);
}

std::shared_ptr<ui::MusicPickerController> SourceSongChoice::presentMusicPicker(
    ui::ViewController& screen, ui::MediaPickerDelegate& delegate) {
    auto picker = std::make_shared<ui::MusicPickerController>();
    picker->setDelegate(&delegate, screen.weak_from_this());
    picker->view()->setBackgroundColor(ui::Color::black());
    screen.presentViewController(picker, true);
    return picker;
}

std::shared_ptr<SelectSavedFileViewController> SourceSongChoice::pushSavedFilePicker(
    ui::ViewController& screen, SelectFileDelegate* delegate, bool minLenght) {
    auto* navigation = screen.navigationController();
    // Returns null before anything is made when the screen is not in a navigation controller.
    if (!navigation) return nullptr;
    auto picker = app::MainStoryboard::storyboard().instantiate<SelectSavedFileViewController>(
        SelectSavedFileViewController::kIdentifier);
    // Null when the storyboard cannot make the picker, as when registerScreens has not run.
    if (!picker) return nullptr;
    // The raw delegate is not owned; the picker only points at it.
    picker->setDelegate(delegate);
    picker->setMinLenght(minLenght);
    navigation->pushViewController(picker, true);
    return picker;
}

}  // namespace sondrift::kit

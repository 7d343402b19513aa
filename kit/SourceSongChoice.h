#pragma once

// SourceSongChoice: how a screen lets the user choose the song it works on. The one place the
// source sheet and the two pickers are made: the sheet of the two sources, the music-library
// picker (one item, presented over the screen) and the saved-file picker (pushed on the
// screen's navigation controller). The screen keeps its own answers: the sheet's index and
// the pickers' delegate operations.
//
//   std::weak_ptr<Screen> weak = ...;
//   kit::SourceSongChoice::showSheet(kit::SourceSongChoice::importSelectTexts(),
//       [weak](ui::AlertController& sheet, int index) {
//           if (auto self = weak.lock()) self->actionSheet(sheet, index);
//       });
//   // In actionSheet: 0 the music library, 1 the saved files, 2 Cancel.
//   kit::SourceSongChoice::presentMusicPicker(*this, *this);
//   kit::SourceSongChoice::pushSavedFilePicker(*this, this, /*minLenght=*/false);
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "kit/SelectSavedFileViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/ViewController.h"

namespace sondrift::kit {

class SourceSongChoice {
  public:
    // The sheet's title and its three buttons, in order.
    struct Texts {
        std::string title;
        std::string musicLibrary;
        std::string savedFiles;
        std::string cancel;
    };
    // The localized sheet "ImportSelect" ("iTunesLibrary", "SavedFiles", "Cancel").
    static Texts importSelectTexts();

    // Shows the action sheet; the answer hears the sheet and the index of the button: 0 the
    // music library, 1 the saved files, 2 Cancel.
    static void showSheet(const Texts& texts,
                          std::function<void(ui::AlertController&, int)> answer);

    // Presents the music-library picker over the screen, on black. The delegate is the screen
    // (or a part of it), held weakly through the screen.
    static std::shared_ptr<ui::MusicPickerController> presentMusicPicker(
        ui::ViewController& screen, ui::MediaPickerDelegate& delegate);

    // Pushes the saved-file picker ("SelectSavedFileViewController") on the screen's
    // navigation controller; null when the picker is not registered or the screen has no
    // navigation controller. The delegate, not owned, lies below the picker on the stack.
    static std::shared_ptr<SelectSavedFileViewController> pushSavedFilePicker(
        ui::ViewController& screen, SelectFileDelegate* delegate, bool minLenght);
};

}  // namespace sondrift::kit

/*
 * Registers the recognition screens with the main storyboard under their identifiers. It adds the
 * two modal segues the song screen uses to reach the top-ten and history screens. It also fills
 * the shell's SongRecognitionEntry slot with callbacks that either create the song screen already
 * set to listen or start listening on an existing one.
 */
#include "recognition/Screens.h"

#include "app/MainStoryboard.h"
#include "kit/entry/SongRecognitionEntry.h"
#include "recognition/HistoryViewController.h"
#include "recognition/RecognizeSelectViewController.h"
#include "recognition/SongMusicViewController.h"
#include "recognition/Top10ViewController.h"

namespace sondrift::recognition {

void registerScreens(const app::AppContextPtr& context) {
    using app::MainStoryboard;
    MainStoryboard::registerScreen<SongMusicViewController>("SongMusicViewController", context);
    MainStoryboard::registerScreen<Top10ViewController>("Top10ViewController", context);
    MainStoryboard::registerScreen<HistoryViewController>("HistoryViewController", context);
    MainStoryboard::registerScreen<RecognizeSelectViewController>("RecognizeSelectViewController",
                                                                  context);
    MainStoryboard::registerScreen<MoviesTVViewController>("MoviesTVViewController", context);

    // The segues name both ends by identifier, so these strings must match the names registered
    // above.
    auto& board = MainStoryboard::storyboard();
    board.registerSegue(SongMusicViewController::kTop10Segue, "Top10ViewController",
                        ui::SegueKind::Modal, "SongMusicViewController");
    board.registerSegue(SongMusicViewController::kHistorySegue, "HistoryViewController",
                        ui::SegueKind::Modal, "SongMusicViewController");

    // The shell's quick action opens recognition through its entry, listening at once.
    auto& entry = context->slot<kit::SongRecognitionEntry>();
    // Instantiation goes through the storyboard, so it works only after the registration above; a
    // failed instantiation returns a null pointer.
    entry.openListening = [] {
        auto recognition = MainStoryboard::storyboard().instantiate<SongMusicViewController>(
            "SongMusicViewController");
        if (recognition) recognition->setAutoStart(true);
        return std::static_pointer_cast<ui::ViewController>(recognition);
    };
    entry.startListening = [](ui::ViewController& screen) {
        // A screen that is not a SongMusicViewController is ignored.
        if (auto* recognition = dynamic_cast<SongMusicViewController*>(&screen))
            recognition->start();
    };
}

}  // namespace sondrift::recognition

#include "recognition/Screens.h"

#include "app/MainStoryboard.h"
#include "recognition/HistoryViewController.h"
#include "recognition/RecognizeSelectViewController.h"
#include "recognition/SongMusicViewController.h"
#include "recognition/Top10ViewController.h"

namespace sondrift::recognition {

void registerScreens() {
    using app::MainStoryboard;
    MainStoryboard::registerScreen<SongMusicViewController>("SongMusicViewController");
    MainStoryboard::registerScreen<Top10ViewController>("Top10ViewController");
    MainStoryboard::registerScreen<HistoryViewController>("HistoryViewController");
    MainStoryboard::registerScreen<RecognizeSelectViewController>("RecognizeSelectViewController");
    MainStoryboard::registerScreen<MoviesTVViewController>("MoviesTVViewController");

    auto& board = MainStoryboard::storyboard();
    board.registerSegue(SongMusicViewController::kTop10Segue, "Top10ViewController",
                        ui::SegueKind::Modal, "SongMusicViewController");
    board.registerSegue(SongMusicViewController::kHistorySegue, "HistoryViewController",
                        ui::SegueKind::Modal, "SongMusicViewController");

    MainStoryboard::ScreenHooks hooks;
    hooks.setAutoStart = [](ui::ViewController& screen, bool value) {
        if (auto* recognition = dynamic_cast<SongMusicViewController*>(&screen))
            recognition->setAutoStart(value);
    };
    hooks.start = [](ui::ViewController& screen) {
        if (auto* recognition = dynamic_cast<SongMusicViewController*>(&screen))
            recognition->start();
    };
    MainStoryboard::setHooks("SongMusicViewController", std::move(hooks));
}

}  // namespace sondrift::recognition

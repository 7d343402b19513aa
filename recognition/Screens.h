#pragma once

#include "app/AppContext.h"

namespace sondrift::recognition {

// Registers song recognition's screens with the storyboard "Main": "SongMusicViewController"
// (the menu's row, its centre button and the ".First" quick action open it, with the hooks
// setAutoStart and start), "Top10ViewController", "HistoryViewController",
// "RecognizeSelectViewController" and "MoviesTVViewController", and the recognition screen's
// segues "ShowTop10" and "ShowHistory". Called once at start (and again by tests after the
// storyboard was reset). Main thread only.
void registerScreens(const app::AppContextPtr& context);

}  // namespace sondrift::recognition

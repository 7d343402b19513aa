#pragma once

#include "kit/FXRecordArcView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/View.h"

namespace sondrift::recognition {

// The views of the song recognition screen, as its scene lays them out.
struct SongMusicViews {
    ui::Label* catalogueLabel = nullptr;  // what the music folder and the catalogue hold
    ui::View* resultsContainer = nullptr;
    ui::ImageView* albumArtImageView = nullptr;
    ui::Label* songLabel = nullptr;
    ui::Label* artistLabel = nullptr;
    ui::Label* albumLabel = nullptr;
    ui::Button* facebook = nullptr;
    ui::Button* twitter = nullptr;
    ui::Button* listenButton = nullptr;
    ui::Label* statusLabel = nullptr;
    ui::TabBar* menuTabBar = nullptr;
    // A spinner a third of the way down, over everything; it takes no input, so the centre
    // button stays usable to cancel.
    ui::ActivityIndicator* loadingIndicator = nullptr;
    // The take view: transparent between takes, 200 points high, 50 above the bottom, under
    // the tab bar.
    kit::FXRecordArcView* recordView = nullptr;
};

struct SongMusicLayout {
    static constexpr double kTakeViewHeight = 200;
    static constexpr double kTakeViewBottomMargin = 50;
    static constexpr double kCenterButtonLift = 20;
    static const ui::Color kTabBarBlue;
};

// Builds the screen's views into root (the window's bounds) and hands them back.
SongMusicViews buildSongMusicLayout(ui::View& root);
// The centre button's look on the tab bar (installed once the bar is on screen).
ui::TabBarCenterButton* installCenterButton(ui::TabBar& bar);
// The bar's look and its two items: the top ten (or the menu, when presented) and the history.
void styleSongMusicTabBar(ui::TabBar& bar, bool presented);

}  // namespace sondrift::recognition

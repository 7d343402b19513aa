#pragma once

#include <string>

#include "library/PRArtwork.h"
#include "library/PRButton.h"
#include "library/PRSeekBar.h"
#include "platform/ui/AudioPlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace sondrift::library {

// The player screen's views: what the storyboard's scene fixes on the phone, in points below
// the navigation bar. No behaviour: the screen binds the actions.
struct PRPlayerViews {
    ui::View* content = nullptr;  // everything below the navigation bar
    ui::AudioPlot* audioPlot = nullptr;
    PRArtwork* artworkBackground = nullptr;
    ui::Label* titleLabel = nullptr;
    ui::Label* elapsedPlayTimeLabel = nullptr;
    ui::Label* durationLabel = nullptr;
    PRSeekBar* timeSlider = nullptr;
    ui::Button* togglePlayPause = nullptr;
    ui::Button* nextTrackButton = nullptr;
    ui::Button* previousTrackButton = nullptr;
    ui::Button* repeatButton = nullptr;
    ui::Button* shuffleButton = nullptr;
    PRButton* volumeUpButton = nullptr;
    PRButton* volumeDownButton = nullptr;
};

constexpr double kPlayerWidth = 375;

// Builds the views into `root` (the screen's whole view) with the volume picture given.
PRPlayerViews buildPRPlayerLayout(ui::View& root, const std::string& volumeImage);

// The waveform's two looks: the overview's (filled and mirrored) as a new file opens, the
// live one once playback has started.
void showOverviewLook(ui::AudioPlot& plot);
void showLiveLook(ui::AudioPlot& plot);
bool showsOverviewLook(const ui::AudioPlot& plot);

}  // namespace sondrift::library

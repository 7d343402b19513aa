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
// the navigation bar. No behaviour: the screen binds the actions. Made value-initialised
// (PRPlayerViews{}), so every pointer starts null.
struct PRPlayerViews {
    ui::View* content;  // everything below the navigation bar
    // The track: its title, its waveform and, inside the circular seek bar, the volume.
    ui::Label* titleLabel;
    ui::AudioPlot* audioPlot;
    PRSeekBar* timeSlider;
    PRArtwork* artworkBackground;
    // The times under the bar, left and right.
    ui::Label* elapsedPlayTimeLabel;
    ui::Label* durationLabel;
    // The transport row.
    ui::Button* previousTrackButton;
    ui::Button* togglePlayPause;
    ui::Button* nextTrackButton;
    // The bottom row, left to right.
    ui::Button* repeatButton;
    PRButton* volumeDownButton;
    PRButton* volumeUpButton;
    ui::Button* shuffleButton;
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

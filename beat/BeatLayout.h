#pragma once

#include "kit/FXRecordArcView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/View.h"

namespace sondrift::beat {

// The beat calculator's views, owned by the root view they were built in.
struct BeatViews {
    ui::ImageView* backgroundImage = nullptr;
    ui::Button* selectSongButton = nullptr;
    ui::Button* recordSongButton = nullptr;
    ui::Button* showHistoryButton = nullptr;
    ui::Label* lblName = nullptr;
    ui::Button* getBPMButton = nullptr;
    ui::View* containerView = nullptr;
    ui::Label* lblBPM = nullptr;
    ui::Label* lblPercent = nullptr;
    ui::ProgressView* progressView = nullptr;
    ui::Button* stopButton = nullptr;
    kit::FXRecordArcView* recordView = nullptr;
};

// Builds the calculator in the root view as it first shows: the source buttons, the song's
// name, the tempo button and the panel of the tempo and its progress (those four hidden until
// a song is chosen), and the take view along the bottom edge, as wide as the screen and hidden
// between takes. No actions are bound.
BeatViews buildBeatLayout(ui::View& root);

// The take view's height; its baseline lies in the middle.
constexpr double kBeatTakeViewHeight = 200;

}  // namespace sondrift::beat

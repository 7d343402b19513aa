#pragma once

#include "extraction/SliderMarkView.h"
#include "platform/ui/AudioPlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace sondrift::extraction {

// The audio editor's views, as its storyboard scene fixes them on the phone: the waveform with
// the play cursor over it, the mark slider spanning the same width (so that a time t sits at
// t × width / range in both), the position and length texts, Play, Mark In, Mark Out and Clip
// in a row, and Save at the bottom. The controller binds their actions.
struct AudioEditViews {
    ui::AudioPlot* audioPlot = nullptr;
    ui::ImageView* imgCursor = nullptr;
    SliderMarkView* markView = nullptr;
    ui::Label* lblTime = nullptr;
    ui::Label* lblDuration = nullptr;
    ui::Button* btnPlay = nullptr;
    ui::Button* btnIn = nullptr;
    ui::Button* btnOut = nullptr;
    ui::Button* btnClip = nullptr;
    ui::Button* btnSave = nullptr;
};

// Builds the views into `root` (the screen's size) and hands back pointers to them.
AudioEditViews buildAudioEditLayout(ui::View& root);

}  // namespace sondrift::extraction

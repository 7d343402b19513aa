#pragma once

#include "platform/ui/AudioPlot.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace sondrift::extraction {

// The ringtone editor's views, as its storyboard scene fixes them on the phone: the zoomable
// waveform with the window's marker in a scroll view, the song's title and length, the start
// slider with the window's texts, the fade switches around Play, the convert button and the
// conversion's progress. The controller binds their actions.
struct RingtoneEditViews {
    ui::ScrollView* scrollContainer = nullptr;
    ui::View* viewContent = nullptr;
    ui::AudioPlot* audioPlot = nullptr;
    ui::ImageView* imgCursor = nullptr;
    ui::Label* lblTitle = nullptr;
    ui::Label* combinedStartEndTimeLabel = nullptr;
    ui::Slider* slider = nullptr;
    ui::Label* combinedRingtoneStartTimeLabel = nullptr;
    ui::Label* combinedRingtoneEndTimeLabel = nullptr;
    ui::Button* btnPlay = nullptr;
    ui::Button* btnFadeIn = nullptr;
    ui::Button* btnFadeOut = nullptr;
    ui::Button* convertButton = nullptr;
    ui::View* progressViewContainerView = nullptr;
    ui::ProgressView* progressView = nullptr;
};

// Builds the views into `root` (the screen's size) and hands back pointers to them.
RingtoneEditViews buildRingtoneEditLayout(ui::View& root);

// The waveform drawn black on white, the whole buffer at once, filled and mirrored.
void styleRingtoneWaveform(ui::AudioPlot& plot);

}  // namespace sondrift::extraction

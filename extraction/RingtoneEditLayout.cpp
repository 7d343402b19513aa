/*
 * Builds the editor's views on the root from top to bottom, advancing a running y past each row.
 * The rows are: the scrollable waveform with its hidden window marker, the title and song length,
 * the start slider, the start and end times, the fade switches around Play, the Create Ringtone
 * button and the progress bar. It returns them as a RingtoneEditViews; the controller wires their
 * actions and places the marker later.
 */
#include "extraction/RingtoneEditLayout.h"

#include "extraction/EditorStyle.h"
#include "platform/ui/Image.h"

namespace sondrift::extraction {
RingtoneEditViews buildRingtoneEditLayout(ui::View& root) {
    // The waveform's height, Play's size and the fade switches' size.
    const double kWaveHeight = 150, kPlaySize = 60, kFadeWidth = 110, kFadeHeight = 44;
    RingtoneEditViews v;
    root.setBackgroundColor(EditorStyle::kBackground);
    const double width = root.bounds().width();

    // The rows start 12 points below the editor's common top, and each then adds its height and a
    // gap.
    double y = EditorStyle::kTop + 12;
    v.scrollContainer = root.add<ui::ScrollView>(ui::Rect(0, y, width, kWaveHeight));
    v.scrollContainer->setShowsVerticalScrollIndicator(false);
    v.scrollContainer->setBackgroundColor(ui::Color::whiteColor());
    v.viewContent = v.scrollContainer->add<ui::View>(ui::Rect(0, 0, width, kWaveHeight));
    // The plot fills the content view and follows its width, so a pinch that widens the content
    // also widens the waveform.
    v.audioPlot = v.viewContent->add<ui::AudioPlot>(ui::Rect(0, 0, width, kWaveHeight));
    v.audioPlot->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    // The marker has zero width and stays hidden until a song gives placeCursor a band to draw.
    v.imgCursor = v.viewContent->add<ui::ImageView>(ui::Rect(0, 0, 0, kWaveHeight),
                                                    ui::Image::named("ringtone_cursor"));
    v.imgCursor->setHidden(true);
    // The content size equals the view, so nothing scrolls until a pinch widens it.
    v.scrollContainer->setContentSize(v.viewContent->frame().size);
    y += kWaveHeight + 10;

    v.lblTitle = root.addSubview(EditorStyle::textLabel(ui::Rect(16, y, width - 32, 22), 16));
    v.lblTitle->setTextAlignment(ui::TextAlignment::Center);
    y += 24;
    v.combinedStartEndTimeLabel =
        root.addSubview(EditorStyle::textLabel(ui::Rect(16, y, width - 32, 20), 14));
    v.combinedStartEndTimeLabel->setTextAlignment(ui::TextAlignment::Center);
    v.combinedStartEndTimeLabel->setText("00:00 / 00:00");
    y += 28;
    v.slider = root.add<ui::Slider>(ui::Rect(16, y, width - 32, 34));
    v.slider->setMinimumTrackTintColor(EditorStyle::kAccent);
    y += 40;
    v.combinedRingtoneStartTimeLabel =
        root.addSubview(EditorStyle::textLabel(ui::Rect(16, y, width / 2 - 16, 20), 14));
    v.combinedRingtoneEndTimeLabel =
        root.addSubview(EditorStyle::textLabel(ui::Rect(width / 2, y, width / 2 - 16, 20), 14));
    v.combinedRingtoneEndTimeLabel->setTextAlignment(ui::TextAlignment::Right);
    y += 36;

    // Centres the 44-point fade buttons on the 60-point Play row: (60 − 44) / 2 = 8 points below
    // Play's top.
    const double fadeY = y + (kPlaySize - kFadeHeight) / 2;
    v.btnFadeIn = root.add<ui::Button>(ui::Rect(16, fadeY, kFadeWidth, kFadeHeight));
    v.btnPlay = root.add<ui::Button>(ui::Rect((width - kPlaySize) / 2, y, kPlaySize, kPlaySize));
    v.btnFadeOut =
        root.add<ui::Button>(ui::Rect(width - 16 - kFadeWidth, fadeY, kFadeWidth, kFadeHeight));
    y += kPlaySize + 30;

    v.convertButton = root.add<ui::Button>(ui::Rect(50, y, width - 100, 48));
    v.convertButton->setTitle("Create Ringtone");
    v.convertButton->setTitleColor(ui::Color::whiteColor());
    // When disabled, the title turns to 40 percent white so the off state shows.
    v.convertButton->setTitleColor(ui::Color::white(1, 0.4), ui::Button::State::Disabled);
    v.convertButton->setTitleFont(ui::Font::boldSystem(18));
    v.convertButton->setBackgroundColor(EditorStyle::kAccent);
    v.convertButton->setCornerRadius(14);
    y += 48 + 20;

    v.progressViewContainerView = root.add<ui::View>(ui::Rect(50, y, width - 100, 20));
    v.progressViewContainerView->setBackgroundColor(ui::Color::white(1, 0.15));
    v.progressViewContainerView->setCornerRadius(5);
    // Inset 8 points on each side of its container: (width − 100) − 16 = width − 116 wide, and 4
    // high.
    v.progressView =
        v.progressViewContainerView->add<ui::ProgressView>(ui::Rect(8, 8, width - 116, 4));
    v.progressView->setProgressTintColor(EditorStyle::kAccent);
    // The controller applies the same styling again each time a song is shown.
    styleRingtoneWaveform(*v.audioPlot);
    return v;
}

// A black, filled, mirrored buffer plot on white, applied at build time and again for each new
// song.
void styleRingtoneWaveform(ui::AudioPlot& plot) {
    plot.setColor(ui::Color(0, 0, 0, 1));
    plot.setBackgroundColor(ui::Color::whiteColor());
    plot.setPlotType(ui::AudioPlot::PlotType::Buffer);
    plot.setShouldFill(true);
    plot.setShouldMirror(true);
}

}  // namespace sondrift::extraction

/*
 * Builds the player screen in code. buildPRPlayerLayout colours the root, adds one 375-by-603
 * content view and places every control in it at fixed points, returning pointers to the added
 * views. Two local helpers make the repeated image buttons and time labels. The look functions
 * switch the audio plot between its overview and live settings, and showsOverviewLook reports
 * whether the overview settings are on.
 */
#include "library/PRPlayerLayout.h"

#include <memory>

#include "platform/core/TimeString.h"
#include "platform/ui/Image.h"

namespace sondrift::library {

namespace {

const ui::Color kBackground(0.01, 0.13, 0.2, 1);
// The waveform colour, given as 8-bit channel values scaled to 0–1.
const ui::Color kWave(1 / 255.0, 189 / 255.0, 242 / 255.0, 1);
constexpr double kWidth = kPlayerWidth;

// A plain button showing a named image; the optional second image is only for the selected state,
// as play/pause and shuffle use it.
std::unique_ptr<ui::Button> imageButton(const ui::Rect& frame, const char* image,
                                        const char* selectedImage = nullptr) {
    auto button = std::make_unique<ui::Button>(frame);
    button->setImage(ui::Image::named(image));
    if (selectedImage)
        button->setImage(ui::Image::named(selectedImage), ui::Button::State::Selected);
    return button;
}

std::unique_ptr<ui::Label> timeLabel(const ui::Rect& frame, ui::TextAlignment alignment) {
    // Each time label starts at the text for zero seconds, so it shows a time before any track has
    // opened.
    auto label = std::make_unique<ui::Label>(frame, core::stringFromTime(0));
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::named("HelveticaNeue-Light", 17));
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

PRPlayerViews buildPRPlayerLayout(ui::View& root, const std::string& volumeImage) {
    PRPlayerViews v{};
    root.setBackgroundColor(kBackground);
    // Every control below is a child of this content view, not of root.
    auto* content = root.add<ui::View>(ui::Rect(0, 0, kWidth, 603));
    v.content = content;

    auto title = std::make_unique<ui::Label>(ui::Rect(20, 10, kWidth - 40, 34));
    title->setTextColor(ui::Color::whiteColor());
    title->setFont(ui::Font::named("HelveticaNeue-Light", 22));
    title->setTextAlignment(ui::TextAlignment::Center);
    v.titleLabel = content->addSubview(std::move(title));

    v.audioPlot = content->add<ui::AudioPlot>(ui::Rect(0, 52, kWidth, 90));
    v.audioPlot->setBackgroundColor(kBackground);
    v.audioPlot->setColor(kWave);
    // The plot starts in the overview look, which fits a newly opened file.
    showOverviewLook(*v.audioPlot);

    // The seek bar circles the volume picture.
    v.timeSlider = content->add<PRSeekBar>(ui::Rect(62.5, 154, 250, 250));
    // The artwork is concentric with the seek bar: the bar spans 62.5 + 250 / 2 = 187.5 across and
    // 154 + 125 = 279 down, and the artwork spans 117.5 + 70 = 187.5 and 209 + 70 = 279, both
    // centred on the 375-point width.
    v.artworkBackground = content->add<PRArtwork>(ui::Rect(117.5, 209, 140, 140));
    v.artworkBackground->setImage(ui::Image::named(volumeImage));
    v.artworkBackground->setContentMode(ui::ContentMode::ScaleAspectFit);

    v.elapsedPlayTimeLabel =
        content->addSubview(timeLabel(ui::Rect(20, 412, 120, 22), ui::TextAlignment::Left));
    // Placed at 375 − 140 = 235, it ends at 355, 20 points from the right edge, mirroring the left
    // label's 20-point inset.
    v.durationLabel = content->addSubview(
        timeLabel(ui::Rect(kWidth - 140, 412, 120, 22), ui::TextAlignment::Right));

    v.previousTrackButton =
        content->addSubview(imageButton(ui::Rect(70, 452, 50, 50), "player_previous"));
    // The larger play/pause button is centred at 152.5 + 35 = 187.5; previous and next sit
    // symmetrically, with their centres at 95 and 280, each 92.5 points from the middle.
    v.togglePlayPause = content->addSubview(
        imageButton(ui::Rect(152.5, 442, 70, 70), "player_play", "player_pause"));
    v.nextTrackButton = content->addSubview(imageButton(ui::Rect(255, 452, 50, 50), "player_next"));

    v.repeatButton = content->addSubview(imageButton(ui::Rect(24, 538, 44, 44), "Loop"));
    // The two volume buttons mirror each other, with centres at 137 and 238, each 50.5 points from
    // the middle.
    v.volumeDownButton = content->add<PRButton>(ui::Rect(105, 540, 64, 40));
    v.volumeDownButton->setTitle("-");
    v.volumeUpButton = content->add<PRButton>(ui::Rect(206, 540, 64, 40));
    v.volumeUpButton->setTitle("+");
    // Placed at 375 − 68 = 307, it ends 24 points from the right edge, mirroring repeat's 24-point
    // left inset.
    v.shuffleButton = content->addSubview(
        imageButton(ui::Rect(kWidth - 68, 538, 44, 44), "player_shuffle", "player_shuffle_on"));
    return v;
}

void showOverviewLook(ui::AudioPlot& plot) {
    plot.setPlotType(ui::AudioPlot::PlotType::Buffer);
    plot.setShouldFill(true);
    plot.setShouldMirror(true);
}

// Leaves the plot type unchanged; clearing fill and mirror is enough to make showsOverviewLook
// answer false.
void showLiveLook(ui::AudioPlot& plot) {
    plot.setShouldFill(false);
    plot.setShouldMirror(false);
}

bool showsOverviewLook(const ui::AudioPlot& plot) {
    return plot.plotType() == ui::AudioPlot::PlotType::Buffer && plot.shouldFill() &&
           plot.shouldMirror();
}

}  // namespace sondrift::library

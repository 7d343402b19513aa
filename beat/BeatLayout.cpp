/*
 * Builds the beat screen's views at fixed positions on a root view and returns pointers to them in
 * a BeatViews for the controller to work with. The root owns every view; BeatViews only points at
 * them. At first only the background image and the three action buttons show: the tempo button,
 * the name label, the result panel and the recording view at the bottom all start hidden. The
 * frames assume a screen 375 points wide.
 */
#include "beat/BeatLayout.h"

#include <memory>

#include "platform/core/Localized.h"

namespace sondrift::beat {
using core::localizedString;

namespace {

const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);
const ui::Color kPanelColor = ui::Color::rgb255(40, 60, 74);
// The frames assume a width of 375: 87.5 + 200 / 2 = 187.5, the middle, and select spans 40 + 295
// + 40 = 375.
const ui::Rect kBackgroundImageFrame(87.5, 250, 200, 200);
const ui::Rect kSelectFrame(40, 80, 295, 44);
const ui::Rect kRecordFrame(40, 136, 140, 44);
const ui::Rect kHistoryFrame(195, 136, 140, 44);
const ui::Rect kNameFrame(20, 192, 335, 30);
// 151.5 + 72 / 2 = 187.5 centres the tempo button horizontally.
const ui::Rect kTempoButtonFrame(151.5, 232, 72, 72);
const ui::Rect kContainerFrame(20, 316, 335, 140);
// Half the button's 72-point side, so the tempo button is drawn as a circle.
constexpr double kTempoButtonRadius = 36;
constexpr double kContainerRadius = 8;

ui::Button* addButton(ui::View* parent, const ui::Rect& frame, const std::string& title) {
    auto* button = parent->add<ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonColor);
    button->setTitleFont(ui::Font::system(17));
    return button;
}

ui::Label* addLabel(ui::View* parent, const ui::Rect& frame, double size) {
    auto* label = parent->add<ui::Label>(frame);
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(size));
    return label;
}

}  // namespace

BeatViews buildBeatLayout(ui::View& root) {
    BeatViews v;
    root.setBackgroundColor(kBackground);

    v.backgroundImage = root.add<ui::ImageView>(kBackgroundImageFrame);
    v.backgroundImage->setImage(ui::Image::named("btn_beat"));
    v.backgroundImage->setContentMode(ui::ContentMode::ScaleAspectFit);

    v.selectSongButton = addButton(&root, kSelectFrame, localizedString("BeatSelectSong"));
    v.recordSongButton = addButton(&root, kRecordFrame, localizedString("Live"));
    v.showHistoryButton = addButton(&root, kHistoryFrame, localizedString("BeatHistory"));
    // Half the height makes fully rounded ends: each of these 44-point-high buttons gets a radius
    // of 22.
    for (ui::Button* button : {v.selectSongButton, v.recordSongButton, v.showHistoryButton})
        button->setCornerRadius(button->frame().height() / 2);

    v.lblName = addLabel(&root, kNameFrame, 20);
    v.getBPMButton = addButton(&root, kTempoButtonFrame, localizedString("BeatGetBPM"));
    v.getBPMButton->setTitleFont(ui::Font::boldSystem(20));
    v.getBPMButton->setCornerRadius(kTempoButtonRadius);

    v.containerView = root.add<ui::View>(kContainerFrame);
    v.containerView->setBackgroundColor(kPanelColor);
    v.containerView->setCornerRadius(kContainerRadius);
    // The panel's children use frames relative to it: 10-point margins in its 335 width leave 315.
    v.lblBPM = addLabel(v.containerView, ui::Rect(10, 10, 315, 44), 32);
    // "This song cannot be read" is wider than the tempo's room at this size.
    v.lblBPM->setAdjustsFontSizeToFitWidth(true);
    v.lblPercent = addLabel(v.containerView, ui::Rect(10, 60, 315, 24), 17);
    v.progressView = v.containerView->add<ui::ProgressView>(ui::Rect(10, 96, 315, 4));
    v.progressView->setProgressTintColor(kButtonColor);
    // 127.5 + 80 / 2 = 167.5, half the panel's 335, which centres the stop button in the panel.
    v.stopButton =
        addButton(v.containerView, ui::Rect(127.5, 106, 80, 28), localizedString("Stop"));

    // The casts give the initializer list a single element type, ui::View*.
    for (ui::View* hidden :
         {static_cast<ui::View*>(v.getBPMButton), static_cast<ui::View*>(v.stopButton),
          static_cast<ui::View*>(v.lblName), v.containerView,
          static_cast<ui::View*>(v.progressView)})
        hidden->setHidden(true);

    // Reads the root's frame, so the root must already have its final size when this runs.
    const ui::Rect bounds = root.frame();
    // Placed along the bottom edge at the root's width; the flexible width and top margin keep it
    // pinned there when the root resizes.
    auto take = std::make_unique<kit::FXRecordArcView>(
        ui::Rect(0, bounds.height() - kBeatTakeViewHeight, bounds.width(), kBeatTakeViewHeight));
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    take->setHidden(true);
    // addSubview takes ownership; BeatViews keeps only the returned pointer.
    v.recordView = root.addSubview(std::move(take));
    return v;
}

}  // namespace sondrift::beat

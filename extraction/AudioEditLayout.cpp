/*
 * Lays out the audio editor by hand from the root's bounds, stacking downward with a running y
 * from under the top bar: the waveform with its cursor, the mark slider, two text labels, a row of
 * four buttons, then a Save button pinned near the bottom.
 */
#include "extraction/AudioEditLayout.h"

#include "extraction/EditorStyle.h"
#include "platform/core/Localized.h"

namespace sondrift::extraction {
using core::localizedString;
namespace {

const ui::Color kPlotBackground = ui::Color::rgb255(36, 52, 69);
const ui::Color kCursorColor = ui::Color::rgb255(255, 72, 72);
constexpr double kSide = 10;
constexpr double kPlotHeight = 180;
constexpr double kCursorWidth = 2;

}  // namespace

AudioEditViews buildAudioEditLayout(ui::View& root) {
    AudioEditViews v;
    root.setBackgroundColor(EditorStyle::kBackground);
    const double width = root.bounds().width();
    // Everything but Save is inset 10 points on each side.
    const double inner = width - 2 * kSide;

    // The cursor stands over the waveform, which spans the mark view's width, so that a time
    // t sits at t × width / range in both.
    double y = EditorStyle::kTop + 12;
    v.audioPlot = root.add<ui::AudioPlot>(ui::Rect(kSide, y, inner, kPlotHeight));
    v.audioPlot->setBackgroundColor(kPlotBackground);
    v.audioPlot->setClipsToBounds(true);
    v.audioPlot->setUserInteractionEnabled(false);
    // The cursor is a child of the plot, so its x is measured from the plot's left edge and it is
    // clipped to the plot.
    v.imgCursor = v.audioPlot->add<ui::ImageView>(ui::Rect(0, 0, kCursorWidth, kPlotHeight));
    v.imgCursor->setBackgroundColor(kCursorColor);
    v.imgCursor->setUserInteractionEnabled(false);
    y += kPlotHeight + 10;
    v.markView = root.addSubview(
        std::make_unique<SliderMarkView>(ui::Rect(kSide, y, inner, SliderMarkView::kHeight)));
    y += SliderMarkView::kHeight + 6;
    v.lblTime =
        root.addSubview(EditorStyle::textLabel(ui::Rect(kSide, y, width / 2 - kSide, 20), 13));
    // The two labels split the width at its centre; the right one ends 10 points from the edge.
    v.lblDuration =
        root.addSubview(EditorStyle::textLabel(ui::Rect(width / 2, y, width / 2 - kSide, 20), 13));
    v.lblDuration->setTextAlignment(ui::TextAlignment::Right);
    y += 34;
    // Four equal buttons with three 10-point gaps fill the inset width. At 320 points wide, inner
    // is 300, each button is 67.5 wide, and the last ends at 310.
    const double quarter = (inner - 30) / 4;
    v.btnPlay = root.addSubview(
        EditorStyle::actionButton(ui::Rect(kSide, y, quarter, 40), localizedString("Play")));
    v.btnPlay->setTitle(localizedString("Stop"), ui::Button::State::Selected);
    v.btnIn = root.addSubview(EditorStyle::actionButton(
        ui::Rect(kSide + (quarter + 10), y, quarter, 40), localizedString("MarkIn")));
    v.btnOut = root.addSubview(EditorStyle::actionButton(
        ui::Rect(kSide + 2 * (quarter + 10), y, quarter, 40), localizedString("MarkOut")));
    v.btnClip = root.addSubview(EditorStyle::actionButton(
        ui::Rect(kSide + 3 * (quarter + 10), y, quarter, 40), localizedString("Clip")));
    // Save sits 70 points above the bottom and 60 in from each side; at 44 high it gets radius 22
    // in viewDidLoad.
    v.btnSave = root.addSubview(EditorStyle::actionButton(
        ui::Rect(60, root.bounds().height() - 70, width - 120, 44), localizedString("Save")));
    return v;
}

}  // namespace sondrift::extraction

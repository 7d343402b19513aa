#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/FXRecordArcView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/LoadingIndicator.h"
#include "platform/ui/View.h"
#include "platform/ui/WaveProgressView.h"
#include "voice/CircleProgressView.h"

namespace sondrift::voice {

// The voice changer's views: the record area in the middle (the record button, with the stop
// control of a running take over it), the player area in its place while something plays,
// the take view along the bottom edge, the progress ring and the three voice buttons that fan
// out around the record area, the effects grid that springs in below it, the import's wave
// progress and the render's loading indicator. No behaviour: the screen binds the actions.
struct RecordViews {
    // Where the grid's bottom edge stands above the screen's bottom edge.
    double collectionBottomConstant = 0;
    ui::View* root = nullptr;
    // The clipping band the grid lies in (see RecordLayout::build), and the grid.
    ui::View* effectsBand = nullptr;
    ui::CollectionView* effectsCollectionView = nullptr;
    // The record area: the record button, and the stop control of a running take over it.
    ui::View* recordContainer = nullptr;
    ui::Button *btnRecord = nullptr, *btnStopRecord = nullptr;
    // The player area and its stop control.
    ui::View* playerContainer = nullptr;
    ui::Button* btnStopPlay = nullptr;
    kit::FXRecordArcView* recordView = nullptr;
    CircleProgressView* circleProgressView = nullptr;
    // Loop, Play and Save.
    ui::Button *btnVoice1 = nullptr, *btnVoice2 = nullptr, *btnVoice3 = nullptr;
    ui::WaveProgressView* waveView = nullptr;
    ui::LoadingIndicator* spinner = nullptr;
};

namespace RecordLayout {

inline constexpr double kTakeViewHeight = 200;
inline constexpr double kVoiceButtonSize = 43;
inline constexpr double kVoiceButtonDistance = 100;
inline constexpr double kCollectionShownConstant = 20;
inline constexpr const char* kCellIdentifier = "identifier";

// The scene: the background, the effects band and grid, the record and player areas.
std::unique_ptr<ui::View> build(const ui::Rect& bounds, RecordViews& views);
// What the loaded screen adds, in this order: the record button's pictures, the take view and
// the ring; the three voice buttons (Loop, Play, Save, collapsed on the record area); the
// grid's cells and its place out of view, the wave progress and the loading indicator.
void addTakeViews(RecordViews& views);
void addVoiceButtons(RecordViews& views);
void addProgressViews(RecordViews& views);

// The import's wave progress at 0 %, waving, over the record area.
void showImportProgress(RecordViews& views);

// A voice button's place fanned out around the record area (by its tag).
ui::Rect voiceButtonFrame(const RecordViews& views, const ui::Button& button);
// The voice buttons gathered on the record area, the ring shrunk to its centre.
void layoutCollapsed(RecordViews& views);
// The voice buttons fanned out, the ring around the record area.
void layoutFannedOut(RecordViews& views);

// The take view fades in while the buttons collapse (shown), or out while they fan out.
void animateTakeView(RecordViews& views, double seconds, bool shown,
                     std::function<void(bool)> completion);

// The grid's constant out of view: its bottom edge rests behind the record button.
double hiddenCollectionConstant(const RecordViews& views);
// Places the grid (and its band) for the constant.
void setCollectionBottomConstant(RecordViews& views, double constant);

// The grid springs in below the record area, or back out of view behind it; what owns the
// views (`alive`) may go before the spring ends.
void springGridIn(RecordViews& views, double seconds);
void springGridOut(RecordViews& views, double seconds, std::weak_ptr<const void> alive);

// An effect cell: a picture filling the cell; setEffectCellImage shows a preset's picture.
std::unique_ptr<ui::CollectionViewCell> makeEffectCell(const std::string& identifier);
void setEffectCellImage(ui::CollectionViewCell& cell, const std::string& imageName);

}  // namespace RecordLayout
}  // namespace sondrift::voice

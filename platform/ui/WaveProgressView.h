#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/CustomView.h"
#include "platform/ui/Label.h"

namespace sondrift::ui {

// A round progress view that fills with water up to a percentage, with a wavy surface, a
// caption and the percentage in its middle. Drawn with cairo. The screen shows the end state
// of animations, so the wave moves one step each time it is started again (as a screen does
// after each step of its work) rather than on a timer.
//
// Main thread only.
class WaveProgressView : public CustomView {
  public:
    explicit WaveProgressView(const Rect& frame = Rect());

    // 0 ... 100 (clamped); sets the percentage text and redraws.
    int percent() const { return percent_; }
    void setPercent(int percent);

    Label* captionLabel() const { return caption_; }
    Label* percentLabel() const { return percentLabel_; }
    const Color& waveColor() const { return waveColor_; }
    void setWaveColor(const Color& color);

    // Starts (or restarts) the wave's motion; stopWave leaves the surface still.
    void startWave();
    void stopWave();
    bool isWaving() const { return waving_; }
    // How many times the wave was started (each start moves it on by one step).
    int wavePhase() const { return phase_; }

    void draw(cairo_t* cr, const Rect& bounds) override;
    void layoutSubviews() override;

  private:
    int percent_ = 0;
    int phase_ = 0;
    bool waving_ = false;
    Color waveColor_ = Color::rgb255(48, 189, 251);
    Label* caption_ = nullptr;
    Label* percentLabel_ = nullptr;
};

}  // namespace sondrift::ui

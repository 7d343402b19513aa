#pragma once

#include "platform/ui/CircularSlider.h"

namespace sondrift::library {

// The player's circular seek bar: its value and maximum are seconds of the current file.
// Made with the slider's own look; the player gives it its look (setupUI) at every track
// change. Main thread only.
class PRSeekBar : public ui::CircularSlider {
  public:
    using ui::CircularSlider::CircularSlider;

    // A white big-circle handle, no unfilled track, a blue arc 6 points wide.
    void setupUI();
};

}  // namespace sondrift::library

#pragma once

#include "platform/ui/ImageView.h"

namespace sondrift::library {

// The player's round picture: a square image view clipped to a circle whose radius is half
// its width when it was made (rounded); a later size change keeps that radius. Main thread
// only.
class PRArtwork : public ui::ImageView {
  public:
    explicit PRArtwork(const ui::Rect& frame = ui::Rect());

    void setup();
};

}  // namespace sondrift::library

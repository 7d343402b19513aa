#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace sondrift::extraction {

// A position slider with a mark in and a mark out above it, shared by the extraction screen
// and the audio editor. The slider's value, minimum and maximum are times in seconds; the
// marks are times too, each shown by an image: the mark-in image's right edge and the
// mark-out image's left edge stand over the mark's place on the track. The marks are not
// ordered against each other: the mark out may lie before the mark in.
//
// The screen that holds it wires the slider's actions itself (slider()->onValueChanged).
// Setting the position from code fires nothing. Main thread only.
class SliderMarkView : public ui::View {
  public:
    static constexpr double kHeight = 50;

    explicit SliderMarkView(const ui::Rect& frame);

    ui::Slider* slider() const { return slider_; }
    ui::ImageView* imgIn() const { return imgIn_; }
    ui::ImageView* imgOut() const { return imgOut_; }

    // The slider's look: its track colours and thumb image for every state.
    void awakeFromNib();

    // Range 0 … duration, position 0, mark in at 0 and mark out at the end.
    void setInitValuesWithDuration(float duration);

    // Store a mark and move its image.
    void setMarkInValue(float seconds);
    void setMarkOutValue(float seconds);
    // Set the mark in / mark out to the slider's current position.
    void markIn();
    void markOut();
    float markInValue() const { return markIn_; }
    float markOutValue() const { return markOut_; }

    // Passed through to the slider.
    void setMinimumValue(float value);
    void setMaximumValue(float value);
    void setValue(float value);
    float minimumValue() const;
    float maximumValue() const;
    float value() const;

    // Where a mark's image edge stands, in this view's coordinates.
    double markInX() const;
    double markOutX() const;

  protected:
    void didChangeSize(ui::Size oldSize) override;

  private:
    // The fraction of the slider's range at a time; 0 for an empty range, where a place on
    // the track has no meaning.
    double fraction(float seconds) const;
    double thumbWidth() const;
    void placeMarks();

    ui::Slider* slider_ = nullptr;
    ui::ImageView* imgIn_ = nullptr;
    ui::ImageView* imgOut_ = nullptr;
    float markIn_ = 0;
    float markOut_ = 0;
};

}  // namespace sondrift::extraction

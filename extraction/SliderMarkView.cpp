/*
 * Builds a slider under a strip that holds the mark-in and mark-out images, and keeps each image
 * over its mark's time. A change to a mark, to the range or to the view's size calls placeMarks,
 * which turns each time into a fraction of the slider's range and then into an x in this view. The
 * slider's value is passed through without moving the marks.
 */
#include "extraction/SliderMarkView.h"

#include <cmath>

namespace sondrift::extraction {
namespace {

constexpr double kMarkWidth = 12;
constexpr double kMarkHeight = 18;
// The slider starts 2 points below the mark images' strip.
constexpr double kSliderTop = kMarkHeight + 2;

}  // namespace

SliderMarkView::SliderMarkView(const ui::Rect& frame) : ui::View(frame) {
    const double width = frame.width();
    slider_ = add<ui::Slider>(ui::Rect(0, kSliderTop, width, frame.height() - kSliderTop));
    // The slider follows the view's width; didChangeSize then places the marks again for the new
    // width.
    slider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    imgIn_ = add<ui::ImageView>(ui::Rect(0, 0, kMarkWidth, kMarkHeight),
                                ui::Image::named("mark_in"));
    imgOut_ = add<ui::ImageView>(ui::Rect(0, 0, kMarkWidth, kMarkHeight),
                                 ui::Image::named("mark_out"));
    imgIn_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imgOut_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The mark images take no touches.
    imgIn_->setUserInteractionEnabled(false);
    imgOut_->setUserInteractionEnabled(false);
    // The constructor applies the slider's look itself and then places both marks.
    awakeFromNib();
    placeMarks();
}

void SliderMarkView::awakeFromNib() {
    // The track colours of the images "slider_min" and "slider_max"; the thumb is drawn from
    // its image in every state.
    slider_->setMinimumTrackTintColor(ui::Color::rgb255(48, 189, 251));
    slider_->setMaximumTrackTintColor(ui::Color::white(0.85));
    slider_->setThumbImage(ui::Image::named("slider_thumb"));
}

void SliderMarkView::setInitValuesWithDuration(float duration) {
    // The range is set before the marks so that each mark is placed against the new range. Setting
    // the value here fires no action.
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(duration);
    slider_->setValue(0);
    setMarkInValue(0);
    setMarkOutValue(duration);
}

double SliderMarkView::thumbWidth() const {
    const auto& thumb = slider_->thumbImage();
    // Without a thumb image, no thumb offset is added to the mark in.
    return thumb ? thumb->size().width : 0;
}

double SliderMarkView::fraction(float seconds) const {
    const float min = static_cast<float>(slider_->minimumValue());
    const float max = static_cast<float>(slider_->maximumValue());
    const float range = max - min;
    // An empty range and a non-finite time both give 0. Example: a range of 0 to 120 and 30 s give
    // 0.25. Times outside the range give fractions outside 0 to 1, so an image can sit past the
    // track's ends.
    if (!(range > 0) || !std::isfinite(seconds)) return 0;
    return static_cast<float>((seconds - min) / range);
}

// The track is the slider's whole bounds. The mark in's edge carries half a thumb, the mark
// out's none: that is how the two images have always been placed on this slider.
double SliderMarkView::markInX() const {
    const ui::Rect bounds = slider_->bounds();
    // Example: bounds 300 wide at x 0, a 20-point thumb and a mark in at 30 of 120 give 300 × 0.25
    // + 10 = 85, plus the slider's frame x.
    const double x = bounds.width() * fraction(markIn_) + (thumbWidth() * 0.5 + bounds.x());
    return slider_->frame().x() + x;
}

double SliderMarkView::markOutX() const {
    const ui::Rect bounds = slider_->bounds();
    const double x = bounds.width() * fraction(markOut_) + bounds.x();
    return slider_->frame().x() + x;
}

void SliderMarkView::placeMarks() {
    ui::Rect in = imgIn_->frame();
    // The mark-in image ends at its mark and the mark-out image starts at its mark; each keeps its
    // y and size.
    imgIn_->setFrame(ui::Rect(markInX() - in.width(), in.y(), in.width(), in.height()));
    ui::Rect out = imgOut_->frame();
    imgOut_->setFrame(ui::Rect(markOutX(), out.y(), out.width(), out.height()));
}

void SliderMarkView::setMarkInValue(float seconds) {
    markIn_ = seconds;
    placeMarks();
}

void SliderMarkView::setMarkOutValue(float seconds) {
    markOut_ = seconds;
    placeMarks();
}

void SliderMarkView::markIn() { setMarkInValue(value()); }

void SliderMarkView::markOut() { setMarkOutValue(value()); }

void SliderMarkView::setMinimumValue(float value) {
    slider_->setMinimumValue(value);
    placeMarks();
}

void SliderMarkView::setMaximumValue(float value) {
    slider_->setMaximumValue(value);
    placeMarks();
}

void SliderMarkView::setValue(float value) { slider_->setValue(value); }

float SliderMarkView::minimumValue() const { return static_cast<float>(slider_->minimumValue()); }

float SliderMarkView::maximumValue() const { return static_cast<float>(slider_->maximumValue()); }

float SliderMarkView::value() const { return static_cast<float>(slider_->value()); }

void SliderMarkView::didChangeSize(ui::Size oldSize) {
    ui::View::didChangeSize(oldSize);
    placeMarks();
}

}  // namespace sondrift::extraction

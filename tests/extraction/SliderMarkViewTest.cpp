/*
 * Checks the time text used on the extraction screens, and the SliderMarkView: a position slider
 * with mark-in and mark-out images placed over its track. The tests cover the starting range after
 * a duration is set, marks that take the current position without being kept in order, where the
 * images sit for a given track width, a zero-length range, and setting the position from code
 * without firing the slider's callback.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "extraction/SliderMarkView.h"
#include "extraction/TimeRepresentation.h"
#include "tests/support/TestScreen.h"

namespace sondrift::extraction {
namespace {

TEST(TimeRepresentationTest, ShowsMillisecondsWithThreeDigitsAndOneMinus) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:0:0.000"},          {7.05, "0:0:7.050"},     {7.2, "0:0:7.200"},
        {65.25, "0:1:5.250"},      {3600, "1:0:0.000"},     {3725.5, "1:2:5.500"},
        {-7.2, "-0:0:7.200"},      {-0.0004, "0:0:0.000"},  {0.9996, "0:0:1.000"},
        {NAN, "0:0:0.000"},        {90061.001, "25:1:1.001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getTimeRepresentationFromTimeInterval(c.seconds), c.text) << c.seconds;
}

class SliderMarkViewTest : public ::testing::Test {
  protected:
    ui::TestScreen screen;
};

TEST_F(SliderMarkViewTest, InitialValuesSpanTheDuration) {
    SliderMarkView view(ui::Rect(10, 0, 300, SliderMarkView::kHeight));
    // This position is set before the duration, so the check below shows that setting the duration
    // puts the position back to 0.
    view.slider()->setValue(0.5);
    view.setInitValuesWithDuration(12);
    EXPECT_EQ(view.minimumValue(), 0);
    EXPECT_EQ(view.maximumValue(), 12);
    EXPECT_EQ(view.value(), 0);
    EXPECT_EQ(view.markInValue(), 0);
    EXPECT_EQ(view.markOutValue(), 12);
}

// The marks are not kept in order: mark in at 7 and mark out at 3 both stand.
TEST_F(SliderMarkViewTest, MarksTakeThePositionAndMayCross) {
    SliderMarkView view(ui::Rect(0, 0, 300, SliderMarkView::kHeight));
    view.setInitValuesWithDuration(10);
    view.setValue(7);
    view.markIn();
    view.setValue(3);
    view.markOut();
    EXPECT_FLOAT_EQ(view.markInValue(), 7);
    EXPECT_FLOAT_EQ(view.markOutValue(), 3);
}

// With a range of 10 on a 300-point track, 2.5 is a quarter, or 75 points. The in image ends there
// plus half a thumb, and the out image starts at 5/10 × 300 = 150.
TEST_F(SliderMarkViewTest, MarkImagesStandOverTheirPlaceOnTheTrack) {
    SliderMarkView view(ui::Rect(0, 0, 300, SliderMarkView::kHeight));
    view.setInitValuesWithDuration(10);
    view.setMarkInValue(2.5);
    view.setMarkOutValue(5);
    const double thumb = view.slider()->thumbImage()->size().width;
    // Mark in: a quarter of the track plus half a thumb, at the image's right edge.
    EXPECT_NEAR(view.imgIn()->frame().maxX(), 300 * 0.25 + thumb * 0.5, 1e-3);
    // Mark out: half the track, at the image's left edge, without the half thumb.
    EXPECT_NEAR(view.imgOut()->frame().x(), 150, 1e-3);
    // A wider view moves them along.
    view.setSize(ui::Size{400, SliderMarkView::kHeight});
    EXPECT_NEAR(view.imgOut()->frame().x(), 200, 1e-3);
}

// A duration of 0 makes the range empty, so a fraction of the range would be 0/0.
TEST_F(SliderMarkViewTest, EmptyRangePlacesMarksAtTheStartInsteadOfDividingByZero) {
    SliderMarkView view(ui::Rect(0, 0, 300, SliderMarkView::kHeight));
    view.setInitValuesWithDuration(0);
    EXPECT_TRUE(std::isfinite(view.imgIn()->frame().x()));
    EXPECT_TRUE(std::isfinite(view.imgOut()->frame().x()));
    EXPECT_NEAR(view.imgOut()->frame().x(), 0, 1e-9);
}

// The slider's callback stays silent when the position is set from code.
TEST_F(SliderMarkViewTest, SettingThePositionFromCodeFiresNothing) {
    SliderMarkView view(ui::Rect(0, 0, 300, SliderMarkView::kHeight));
    view.setInitValuesWithDuration(10);
    int fired = 0;
    view.slider()->onValueChanged = [&] { ++fired; };
    view.setValue(4);
    EXPECT_EQ(fired, 0);
    EXPECT_FLOAT_EQ(view.value(), 4);
}

}  // namespace
}  // namespace sondrift::extraction

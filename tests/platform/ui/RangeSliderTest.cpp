/*
 * Exercises a range slider's two handles and a progress overlay's touch handling through
 * TestScreen. TestScreen's input and tap calls return an empty optional when the input is accepted
 * and a value when it is refused. Each slider is added to the fixture's root view controller,
 * which SetUp installs on the main window and settles with runUntilIdle. The overlay is static
 * state, so TearDown resets it after every test.
 */
#include <gtest/gtest.h>

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RangeSlider.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

struct RangeSliderTest : ::testing::Test {
    TestScreen screen;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    void SetUp() override {
        Window::main().setRootViewController(root);
        screen.runUntilIdle();
    }
    void TearDown() override { ProgressHUD::reset(); }
};

TEST_F(RangeSliderTest, DraggingReportsBothHandlesAndTheEndOnce) {
    auto* slider = root->view()->add<RangeSlider>(Rect(0, 100, 300, 40));
    slider->setRange(0, 12);
    slider->setRightValue(12);
    std::vector<std::string> fired;
    slider->onHandlesMoved = [&](double l, double r) {
        fired.push_back("move " + std::to_string(l) + " " + std::to_string(r));
    };
    slider->onDragEnded = [&](double, double) { fired.push_back("end"); };
    // Each accepted "value" input that carries both handles fires onHandlesMoved; adding "ended"
    // also fires onDragEnded once, after that move.
    ASSERT_FALSE(screen.input(slider, "value", {{"left", 2.5}, {"right", 9}}));
    ASSERT_FALSE(screen.input(slider, "value", {{"left", 3}, {"right", 9}, {"ended", true}}));
    EXPECT_EQ(fired, (std::vector<std::string>{"move 2.500000 9.000000", "move 3.000000 9.000000",
                                               "end"}));
    // describe reports the slider's kind, both handles and the top of its range, here 3, 9 and 12.
    auto json = slider->describe();
    EXPECT_EQ(json["kind"], "rangeSlider");
    EXPECT_EQ(json["left"], 3);
    EXPECT_EQ(json["right"], 9);
    EXPECT_EQ(json["max"], 12);
}

TEST_F(RangeSliderTest, ValuesAreClampedOrderedAndCodeFiresNothing) {
    auto* slider = root->view()->add<RangeSlider>(Rect(0, 100, 300, 40));
    slider->setRange(0, 10);
    int fired = 0;
    slider->onHandlesMoved = [&](double, double) { ++fired; };
    slider->setRightValue(8);
    slider->setLeftValue(9);  // never past the right handle
    EXPECT_EQ(slider->leftValue(), 8);
    EXPECT_EQ(fired, 0);
    // Input is clamped to 0..10 and put in order, so 14 and -3 end as left 0 and right 10; this is
    // the only move in the test that fires.
    ASSERT_FALSE(screen.input(slider, "value", {{"left", 14}, {"right", -3}}));
    EXPECT_EQ(slider->leftValue(), 0);
    EXPECT_EQ(slider->rightValue(), 10);
    // A bare number, a map with only one handle, and any input while disabled are all refused and
    // fire nothing, so the count stays at 1.
    EXPECT_TRUE(screen.input(slider, "value", 4));
    EXPECT_TRUE(screen.input(slider, "value", {{"left", 1}}));
    slider->setEnabled(false);
    EXPECT_TRUE(screen.input(slider, "value", {{"left", 1}, {"right", 2}}));
    EXPECT_EQ(fired, 1);
}

TEST_F(RangeSliderTest, AProgressOverlayWithoutAMaskLetsTouchesThrough) {
    ProgressHUD::setMaskType(ProgressHUD::MaskType::None);
    ProgressHUD::showErrorWithStatus("error");
    ASSERT_NE(ProgressHUD::view(), nullptr);
    // The page lets touches through a view that takes no input.
    EXPECT_EQ(ProgressHUD::view()->describe()["enabled"], false);
    // Running until idle after dismiss lets the first overlay go completely before the mask type
    // changes and a new one is shown.
    ProgressHUD::dismiss();
    screen.runUntilIdle();
    ProgressHUD::setMaskType(ProgressHUD::MaskType::Clear);
    ProgressHUD::showWithStatus("busy");
    // With a clear mask the overlay takes input, so it catches touches instead of passing them on.
    EXPECT_EQ(ProgressHUD::view()->describe()["enabled"], true);
}

}  // namespace

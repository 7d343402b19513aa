#include <gtest/gtest.h>

#include <fstream>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "extraction/Screens.h"
#include "extraction/TimeRepresentation.h"
#include "extraction/VideoAssetCell.h"
#include "extraction/VideoEditController.h"
#include "extraction/VideoSelectController.h"
#include "kit/entry/AudioEditorEntry.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/MediaURL.h"
#include "platform/media/OutputMixer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"
#include "tests/support/VideoFixtures.h"

namespace sondrift::extraction {
namespace {

namespace fs = std::filesystem;
namespace video = sondrift::testing::video;

// Gives a file an exact modification time, from seconds since the epoch, by converting a
// system_clock time to the filesystem clock. The grid lists newest first, so tests use this to fix
// the order of their movies.
void setModified(const fs::path& path, std::int64_t epochSeconds) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds));
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(sys));
}

// The audio editor as far as these tests need it: what its opener hands over.
class EditorStandIn : public ui::ViewController {
  public:
    // The URL the opener was called with; for an export it is the file URL of the output.
    std::string audioURL;
    // The screen name the opener was called with.
    std::string screenName;
};

// Durations are rounded to whole seconds: 59.5 becomes 01:00, and 3599.4 stays 59:59. An hour
// field appears from 3600 on. Negative and NAN lengths show 00:00.
TEST(VideoAssetCellTest, DurationTexts) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0.4, "00:00"},        {59.5, "01:00"},    {90, "01:30"},
                          {3600 - 0.6, "59:59"}, {3600, "01:00:00"}, {7322, "02:02:02"},
                          {-3, "00:00"},         {NAN, "00:00"}};
    for (const auto& c : cases) EXPECT_EQ(VideoAssetCell::timeFormatted(c.seconds), c.text);
    // A length beyond any real video still gives hours, minutes and seconds.
    EXPECT_EQ(VideoAssetCell::timeFormatted(1e30).size(), std::string("555555:34:20").size());
}

class VideoScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The storyboard is reset before the screens are registered, so each test instantiates
        // from a fresh storyboard.
        app::MainStoryboard::reset();
        registerScreens(context);
        // Set after registerScreens, so whatever opener that call installs is replaced by one that
        // returns an EditorStandIn holding its arguments.
        context->slot<kit::AudioEditorEntry>().open = [](const std::string& url,
                                                         const std::string& name) {
            auto editor = std::make_shared<EditorStandIn>();
            editor->audioURL = url;
            editor->screenName = name;
            return editor;
        };
        // The test stops here if the output mixer cannot be configured as "null".
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        // The camera roll folder must exist before any movie fixture is written into it.
        fs::create_directories(roll());
    }
    void TearDown() override {
        // Queued callbacks run while the controllers still exist. The second drain after the
        // references are dropped lets the work that dropping starts finish before the storyboard
        // and overlay are reset.
        screen.runUntilIdle();
        select.reset();
        navigation.reset();
        ui::Window::main().reset();
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        ui::ProgressHUD::reset();
    }

    fs::path roll() { return screen.env().cameraRoll(); }

    // With walkthroughSeen, the "ShowHelpReelpull" default is set first, so no walkthrough is
    // presented over the selection. The navigation's root is a plain controller, so selection is
    // second on the stack, the editor third and the audio editor fourth.
    void openSelection(bool walkthroughSeen = true) {
        if (walkthroughSeen) core::UserDefaults::standard().setBool("ShowHelpReelpull", true);
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        // Gives timed work from setting the window's root a second before selection is pushed.
        screen.advance(1);
        select = app::MainStoryboard::storyboard().instantiate<VideoSelectController>(
            "VideoSelectController");
        ASSERT_NE(select, nullptr);
        navigation->pushViewController(select, false);
        screen.runUntilIdle();
        // A second's advance and another drain let the listing and its thumbnails arrive before
        // the test reads the grid.
        screen.advance(1);
        screen.runUntilIdle();
    }

    // Answers null when the grid has no cell at that item, or the cell there is not a
    // VideoAssetCell.
    VideoAssetCell* cell(int item) {
        return dynamic_cast<VideoAssetCell*>(
            select->viewAssets()->cellForItem(ui::IndexPath::forItem(item)));
    }

    // Chooses the grid's first video and taps Select: the extraction screen comes on top.
    std::shared_ptr<VideoEditController> chooseFirstAndSelect() {
        auto* first = cell(0);
        EXPECT_NE(first, nullptr);
        if (!first) return nullptr;
        // TestScreen's tap and input answer false when the control took the input, which is why
        // every tap is checked with EXPECT_FALSE.
        EXPECT_FALSE(screen.tap(first));
        EXPECT_FALSE(screen.tap(select->selectButton()));
        // Lets the push that Select starts complete before the top controller is read. The cast
        // answers null if something other than the editor is on top.
        screen.advance(1);
        screen.runUntilIdle();
        return std::dynamic_pointer_cast<VideoEditController>(
            navigation->topViewControllerShared());
    }

    // Opens selection and takes the grid's first cell, which is the newest movie in the roll.
    std::shared_ptr<VideoEditController> openEditorOn(const fs::path& movie) {
        (void)movie;
        openSelection();
        return chooseFirstAndSelect();
    }

    // The marks take the slider's current position, so each mark follows its own slider input.
    // Calling this with in greater than out gives reversed marks, which the editor allows.
    void setMarks(VideoEditController& editor, double in, double out) {
        ASSERT_FALSE(screen.input(editor.markView()->slider(), "value", in));
        ASSERT_FALSE(screen.tap(editor.btnIn()));
        ASSERT_FALSE(screen.input(editor.markView()->slider(), "value", out));
        ASSERT_FALSE(screen.tap(editor.btnOut()));
    }

    ui::TestScreen screen;
    // Every test gets a new app context built on the process's services.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<VideoSelectController> select;
};

TEST_F(VideoScreensTest, ListsTheCameraRollNewestFirstWithDurationsAndThumbnails) {
    const auto old = video::makeClickMovie(roll(), "old.mov", 3, 1);
    const auto middle = video::makeClickMovie(roll(), "middle.mov", 90, 1);
    const auto newest = video::makeClickMovie(roll(), "newest.mov", 5, 1);
    // One hundred seconds apart, so the newest-first order of the grid is known: newest, middle,
    // old.
    setModified(old, 1'600'000'000);
    setModified(middle, 1'600'000'100);
    setModified(newest, 1'600'000'200);
    // A file that is not a movie: it is left out of the grid and named in the log.
    std::ofstream(roll() / "corrupt.mp4") << "no movie here";
    core::LogCapture log;
    openSelection();

    EXPECT_EQ(select->title(), core::localizedString("Reelpull"));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    ASSERT_EQ(select->viewAssets()->numberOfItems(0), 3);
    EXPECT_EQ(select->assets().front()->path, old);  // the roll's own order, oldest first
    EXPECT_EQ(cell(0)->asset()->path, newest);
    EXPECT_EQ(cell(1)->asset()->path, middle);
    EXPECT_EQ(cell(2)->asset()->path, old);
    // 90 seconds shows as 01:30.
    EXPECT_EQ(cell(1)->durationLabel()->text(), "01:30");
    EXPECT_EQ(cell(0)->durationLabel()->text(), "00:05");
    EXPECT_TRUE(log.contains("corrupt.mp4"));
    // Square thumbnails arrived for every cell.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cell(i)->imgAsset()->image()) << i;
        EXPECT_EQ(cell(i)->imgAsset()->image()->pixelWidth(),
                  cell(i)->imgAsset()->image()->pixelHeight());
    }
    // A 375-point grid has 110-point items.
    EXPECT_EQ(select->viewAssets()->frame().width(), 375);
    // The item size depends on the grid's width; ItemSizeFollowsTheGridWidth covers other widths.
    EXPECT_EQ(select->viewAssets()->frameForItem(ui::IndexPath::forItem(0)).width(), 110);
}

TEST_F(VideoScreensTest, ALateThumbnailDoesNotLandInACellReusedForAnotherVideo) {
    auto asset = [&](const std::string& name) {
        VideoAsset made;
        made.path = video::makeClickMovie(roll(), name, 2, 1);
        made.durationSeconds = 2;
        return std::make_shared<const VideoAsset>(made);
    };
    const auto first = asset("first.mov");
    const auto second = asset("second.mov");
    openSelection();
    // This first cell only gets the second video's thumbnail made, so it is ready when the reused
    // cell asks for it.
    VideoAssetCell cell;
    cell.setSize(ui::Size{110, 110});
    // The second video's thumbnail is made already; the first one's is still to come when
    // the cell is given the second video.
    cell.setAsset(second);
    screen.runUntilIdle();
    const auto secondImage = cell.imgAsset()->image();
    ASSERT_NE(secondImage, nullptr);
    VideoAssetCell reused;
    reused.setSize(ui::Size{110, 110});
    // The reused cell asks for the first video's thumbnail, then is given the second before that
    // request can finish.
    reused.setAsset(first);
    reused.setAsset(second);
    // The same image object as the first cell got, shown without waiting.
    EXPECT_EQ(reused.imgAsset()->image(), secondImage);
    screen.runUntilIdle();  // the first video's thumbnail arrives late
    EXPECT_EQ(reused.imgAsset()->image(), secondImage);
    // The cell still holds the second asset, so the late result for the first was dropped and did
    // not replace the image.
    EXPECT_EQ(reused.asset(), second);
}

TEST_F(VideoScreensTest, ItemSizeFollowsTheGridWidth) {
    openSelection();
    for (double width : {320.0, 414.0, 375.0}) {
        select->viewAssets()->setSize(ui::Size{width, 400});
        // Only a 375-point width gives 110-point items; 320 and 414 both give 95.
        const double side = width == 375 ? 110 : 95;
        EXPECT_EQ(select->sizeForItem(*select->viewAssets(), ui::IndexPath::forItem(0)).width,
                  side);
    }
}

TEST_F(VideoScreensTest, SelectWithNothingChosenShowsTheErrorAndStays) {
    video::makeClickMovie(roll(), "a.mov", 2, 1);
    openSelection();
    // The stack depth before Select; it must not change, since nothing was chosen.
    const auto depth = navigation->viewControllers().size();
    ASSERT_FALSE(screen.tap(select->selectButton()));
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Error);
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("SelectVideoError"));
    // Segues from elsewhere are refused too.
    select->performSegue(VideoSelectController::kSelect);
    select->performSegue(VideoSelectController::kSelectSmall);
    screen.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), depth);
    EXPECT_EQ(navigation->topViewController(), select.get());
}

TEST_F(VideoScreensTest, TheWalkthroughShowsOnTheFirstVisitOnly) {
    // The "ShowHelpReelpull" default is left unset, as on a first visit: the walkthrough is
    // presented and the default becomes true.
    openSelection(false);
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey("ShowHelpReelpull"));
    EXPECT_TRUE(dynamic_cast<ui::WalkthroughViewController*>(select->presentedViewController()));
}

TEST_F(VideoScreensTest, SelectHandsTheChosenVideoToTheExtractionScreen) {
    const auto older = video::makeClickMovie(roll(), "older.mov", 4, 1);
    // The 12-second movie is the newer, so it is the grid's first cell and is what Select hands
    // over.
    const auto newer = video::makeClickMovie(roll(), "newer.mov", 12, 5);
    setModified(older, 1'600'000'000);
    setModified(newer, 1'600'000'100);
    openSelection();
    auto editor = chooseFirstAndSelect();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->url(), newer);
    EXPECT_NEAR(editor->duration(), 12, 0.05);
    // The marks start out spanning the whole video: in at 0, out at its duration.
    EXPECT_FLOAT_EQ(editor->markView()->markOutValue(), static_cast<float>(editor->duration()));
    EXPECT_EQ(editor->markView()->markInValue(), 0);
    EXPECT_TRUE(editor->doneButton()->isEnabled());
    // A prefix check, since the duration read from the movie is only near 12 seconds.
    EXPECT_EQ(editor->lblDuration()->text().rfind("Duration: 0:0:12.0", 0), 0u)
        << editor->lblDuration()->text();
    EXPECT_TRUE(editor->rangeSlider()->hasStrip());
    EXPECT_NE(editor->previewView()->image(), nullptr);  // the first picture
}

TEST_F(VideoScreensTest, PlayPauseAndSeekMoveThePreviewAndLeaveNoTimer) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    // Play starts the editor's timer, which moves the mark view's position along with playback.
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    EXPECT_TRUE(editor->isTimerRunning());
    // Twenty steps of 0.1 s, about 2 s of playback, with the slider following the player.
    for (int i = 0; i < 20; ++i) {
        screen.advance(0.1);
        screen.runUntilIdle();
    }
    EXPECT_NEAR(editor->moviePlayer()->currentPlaybackTime(), 2.0, 0.15);
    EXPECT_NEAR(editor->markView()->value(), 2.0, 0.15);
    // While playing, the button has no image for its normal state; after a pause it shows
    // "video_play".
    EXPECT_EQ(editor->btnPlay()->imageForState(ui::Button::State::Normal), nullptr);
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    screen.runUntilIdle();
    EXPECT_FALSE(editor->isTimerRunning());
    ASSERT_TRUE(editor->btnPlay()->imageForState(ui::Button::State::Normal));
    EXPECT_EQ(editor->btnPlay()->imageForState(ui::Button::State::Normal)->name(), "video_play");
    // Play then pause again: the timer stops both times.
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    EXPECT_FALSE(editor->isTimerRunning());

    // Moving the slider seeks the player and updates the current-time text.
    ASSERT_FALSE(screen.input(editor->markView()->slider(), "value", 7.5));
    EXPECT_NEAR(editor->moviePlayer()->currentPlaybackTime(), 7.5, 0.01);
    EXPECT_EQ(editor->lblTime()->text(), "Current: 0:0:7.500");

    // Leaving pauses the preview.
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    navigation->popViewController(false);
    screen.runUntilIdle();
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_NE(editor->moviePlayer()->playbackState(), media::MoviePlayer::PlaybackState::Playing);
}

TEST_F(VideoScreensTest, MarkButtonsMoveTheHandlesAndDraggingMovesTheMarks) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    setMarks(*editor, 2.7, 9.9);
    EXPECT_NEAR(editor->rangeSlider()->leftPosition(), 2.7, 1e-5);
    EXPECT_NEAR(editor->rangeSlider()->rightPosition(), 9.9, 1e-5);
    // 9.9 − 2.7 = 7.2 seconds.
    EXPECT_EQ(editor->lblDuration()->text(), "Duration: 0:0:7.200");

    // A drag of the handles: the marks and the preview follow, the length text stays.
    ASSERT_FALSE(screen.input(editor->rangeSlider(), "value", {{"left", 3.5}, {"right", 8.0}}));
    EXPECT_FLOAT_EQ(editor->markView()->markInValue(), 3.5f);
    EXPECT_FLOAT_EQ(editor->markView()->markOutValue(), 8.0f);
    EXPECT_NEAR(editor->moviePlayer()->currentPlaybackTime(), 3.5, 0.01);
    EXPECT_EQ(editor->lblDuration()->text(), "Duration: 0:0:7.200");
    // The drag's end with the left handle at 4.0 seeks there.
    ASSERT_FALSE(screen.input(editor->rangeSlider(), "value",
                              {{"left", 4.0}, {"right", 8.0}, {"ended", true}}));
    EXPECT_NEAR(editor->moviePlayer()->currentPlaybackTime(), 4.0, 0.01);
    // A value the range slider cannot take is refused.
    EXPECT_TRUE(screen.input(editor->rangeSlider(), "value", 3));
}

TEST_F(VideoScreensTest, DoneTakesTheMarkedRangeOutAndOpensTheAudioEditor) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5.0);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    setMarks(*editor, 2.7, 9.9);
    const fs::path trim = VideoEditController::outputPath();
    // An earlier result in the output file: the export replaces it, and the audio heard afterwards
    // is the new range.
    std::ofstream(trim) << "an earlier result";
    ASSERT_FALSE(screen.tap(editor->doneButton()));
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("Exporting"));
    EXPECT_TRUE(editor->isExporting());
    // A second tap while the export runs starts nothing more; only one editor is pushed.
    ASSERT_FALSE(screen.tap(editor->doneButton()));  // ignored while the first runs
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();

    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    auto top = std::dynamic_pointer_cast<EditorStandIn>(navigation->topViewControllerShared());
    ASSERT_NE(top, nullptr);
    // Root, selection, extraction screen and one audio editor.
    EXPECT_EQ(navigation->viewControllers().size(), 4u);  // one editor only
    EXPECT_EQ(top->audioURL, media::MediaURL::fileURLWithPath(trim));
    EXPECT_EQ(top->screenName, "Reelpull Audio Edit");
    const auto heard = video::listen(trim);
    // Marks 2.7 to 9.9 give 7.2 s. The click at 5.0 s of the movie comes 5.0 − 2.7 = 2.3 s into
    // the sound.
    EXPECT_NEAR(heard.seconds, 7.2, 0.03);
    EXPECT_NEAR(heard.clickAt, 2.3, 0.03);
}

TEST_F(VideoScreensTest, ASecondExtractionLeavesTheSoundOfACoveredEditorAlone) {
    // A quick action opens video selection again over the first extraction's audio editor;
    // the second extraction's sound goes to a file of its own, so the covered editor still
    // shows and saves its own sound. Once that editor has gone, "trim.m4a" is used again.
    const auto longer = video::makeClickMovie(roll(), "longer.mov", 12, 5.0);
    const auto shorter = video::makeClickMovie(roll(), "shorter.mov", 6, 1.0);
    // The longer movie is newer, so it is cell 0; the shorter one is cell 1.
    setModified(shorter, 1'600'000'000);
    setModified(longer, 1'700'000'000);
    auto first = openEditorOn({});
    ASSERT_NE(first, nullptr);
    setMarks(*first, 2.7, 9.9);
    ASSERT_FALSE(screen.tap(first->doneButton()));
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    auto firstEditor =
        std::dynamic_pointer_cast<EditorStandIn>(navigation->topViewControllerShared());
    ASSERT_NE(firstEditor, nullptr);
    const fs::path trim = VideoEditController::outputPath();
    EXPECT_EQ(firstEditor->audioURL, media::MediaURL::fileURLWithPath(trim));

    // Kept so the first selection screen can be restored as select once the second is popped.
    auto firstSelect = select;
    select = app::MainStoryboard::storyboard().instantiate<VideoSelectController>(
        "VideoSelectController");
    navigation->pushViewController(select, false);
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    // The shorter, older movie, picked for the second extraction.
    ASSERT_NE(cell(1), nullptr);
    ASSERT_FALSE(screen.tap(cell(1)));
    ASSERT_FALSE(screen.tap(select->selectButton()));
    screen.advance(1);
    screen.runUntilIdle();
    auto second =
        std::dynamic_pointer_cast<VideoEditController>(navigation->topViewControllerShared());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // Marks 0.5 to 3.5 of the 6-second movie give 3 s, with its click at 1.0 heard at 0.5.
    setMarks(*second, 0.5, 3.5);
    ASSERT_FALSE(screen.tap(second->doneButton()));
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    auto secondEditor =
        std::dynamic_pointer_cast<EditorStandIn>(navigation->topViewControllerShared());
    ASSERT_NE(secondEditor, nullptr);
    ASSERT_NE(secondEditor, firstEditor);
    // The first audio editor is still on the stack holding trim, so the second export writes to a
    // file of its own.
    EXPECT_NE(second->lastOutput(), trim);
    EXPECT_EQ(secondEditor->audioURL, media::MediaURL::fileURLWithPath(second->lastOutput()));
    auto heard = video::listen(second->lastOutput());
    EXPECT_NEAR(heard.seconds, 3.0, 0.03);
    EXPECT_NEAR(heard.clickAt, 0.5, 0.03);
    // The covered editor's file still holds the first extraction: 7.2 s with the click at 2.3.
    heard = video::listen(trim);
    EXPECT_NEAR(heard.seconds, 7.2, 0.03);
    EXPECT_NEAR(heard.clickAt, 2.3, 0.03);

    // Back to the first editor, and from it to the first extraction: its Done uses
    // "trim.m4a" again.
    for (int i = 0; i < 4; ++i) navigation->popViewController(false);
    // The test drops its own references to the popped controllers, so only the first editor's
    // stack remains.
    second.reset();
    secondEditor.reset();
    select = firstSelect;
    firstEditor.reset();
    screen.runUntilIdle();
    ASSERT_EQ(navigation->topViewControllerShared(), first);
    setMarks(*first, 1.0, 4.0);
    ASSERT_FALSE(screen.tap(first->doneButton()));
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    auto again = std::dynamic_pointer_cast<EditorStandIn>(navigation->topViewControllerShared());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->audioURL, media::MediaURL::fileURLWithPath(trim));
    // Marks 1.0 to 4.0 give 3 s, now written to trim again.
    EXPECT_NEAR(video::listen(trim).seconds, 3.0, 0.03);
}

TEST_F(VideoScreensTest, ClipTakesWholeSeconds) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5.0);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    // Clip keeps whole seconds: 2.7 becomes 2 and 9.9 becomes 9, so 7 s are taken. The click at
    // 5.0 is heard 5 − 2 = 3 s in.
    setMarks(*editor, 2.7, 9.9);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("Clipping"));
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    ASSERT_NE(std::dynamic_pointer_cast<EditorStandIn>(navigation->topViewControllerShared()),
              nullptr);
    const auto heard = video::listen(VideoEditController::outputPath());
    EXPECT_NEAR(heard.seconds, 7.0, 0.03);
    EXPECT_NEAR(heard.clickAt, 3.0, 0.03);
}

TEST_F(VideoScreensTest, EmptyOrReversedRangesAreRefusedWithoutAFile) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5.0);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    const fs::path trim = VideoEditController::outputPath();
    const auto depth = navigation->viewControllers().size();

    // Done with the mark out before the mark in: an alert, nothing written.
    setMarks(*editor, 9.9, 2.7);
    EXPECT_EQ(editor->lblDuration()->text(), "Duration: -0:0:7.200");
    ASSERT_FALSE(screen.tap(editor->doneButton()));
    screen.runUntilIdle();
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "Error!");
    EXPECT_EQ(screen.alert()->message(), core::localizedString("ExportEmptyRange"));
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Ok")));
    EXPECT_FALSE(editor->isExporting());

    // Clip with both marks in one whole second: nothing written, and the screen says why.
    core::LogCapture log;
    // Both marks fall in second 4, so the whole-second range from 4 to 4 is empty: Clip logs a
    // failure and says why.
    setMarks(*editor, 4.2, 4.8);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    screen.runUntilIdle();
    EXPECT_TRUE(log.contains("Failed"));
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->message(), core::localizedString("ClipNoWholeSecond"));
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Ok")));
    EXPECT_FALSE(fs::exists(trim));
    // Neither refusal pushed the audio editor.
    EXPECT_EQ(navigation->viewControllers().size(), depth);
}

TEST_F(VideoScreensTest, AnUnreadableVideoDisablesTheMarksAndTheExport) {
    const auto movie = video::makeClickMovie(roll(), "clip.mov", 3, 1);
    openSelection();
    ASSERT_FALSE(screen.tap(cell(0)));
    // The file breaks after it was listed.
    std::ofstream(movie, std::ios::trunc) << "broken now";
    ASSERT_FALSE(screen.tap(select->selectButton()));
    screen.advance(1);
    screen.runUntilIdle();
    auto editor =
        std::dynamic_pointer_cast<VideoEditController>(navigation->topViewControllerShared());
    ASSERT_NE(editor, nullptr);
    // A length of 0 disables Done, Clip, the position slider and the range slider.
    EXPECT_EQ(editor->duration(), 0);
    EXPECT_FALSE(editor->doneButton()->isEnabled());
    EXPECT_FALSE(editor->btnClip()->isEnabled());
    EXPECT_FALSE(editor->markView()->slider()->isEnabled());
    EXPECT_FALSE(editor->rangeSlider()->isEnabled());
    // The Done handler itself refuses an unreadable video, not just the disabled button.
    editor->onBtnDone();  // even when called directly, nothing is exported
    screen.runUntilIdle();
    EXPECT_FALSE(fs::exists(VideoEditController::outputPath()));
    EXPECT_FALSE(editor->isExporting());
}

TEST_F(VideoScreensTest, LeavingDuringAnExportCancelsItAndTakesTheOverlayAlong) {
    video::makeClickMovie(roll(), "clip.mov", 12, 5.0);
    auto editor = openEditorOn({});
    ASSERT_NE(editor, nullptr);
    setMarks(*editor, 1, 11);
    ASSERT_FALSE(screen.tap(editor->doneButton()));
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    // Leaving and dropping the test's reference to the editor while the export runs: afterwards
    // the overlay is hidden and selection is on top.
    navigation->popViewController(false);
    editor.reset();
    screen.runUntilIdle();
    screen.advance(1);
    screen.runUntilIdle();
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(navigation->topViewController(), select.get());
}

TEST_F(VideoScreensTest, AFailedExportShowsTheAlertAndTheScreenStays) {
    // Done and Clip alike say what failed and why; a video without sound says just that.
    struct Case {
        bool silent;
        bool clip;
        std::string message;
    } cases[] = {
        {false, false,
         core::localizedString("ExportFailed") + "\nThe file does not exist any more."},
        {false, true,
         core::localizedString("ExportFailed") + "\nThe file does not exist any more."},
        {true, false, core::localizedString("VideoNoSound")},
        {true, true, core::localizedString("VideoNoSound")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.silent ? "silent " : "gone ") + (c.clip ? "clip" : "done"));
        // Each case starts from an empty camera roll holding only its own movie.
        fs::remove_all(roll());
        fs::create_directories(roll());
        const auto movie = c.silent ? video::makeSilentMovie(roll(), "clip.mov", 12)
                                    : video::makeClickMovie(roll(), "clip.mov", 12, 5.0);
        auto editor = openEditorOn({});
        ASSERT_NE(editor, nullptr);
        setMarks(*editor, 1, 3);
        // The movie is removed after the editor loaded it, so the export fails with the file's
        // reason added to the message.
        if (!c.silent) fs::remove(movie);  // gone after it was loaded
        ASSERT_FALSE(screen.tap(c.clip ? editor->btnClip() : editor->doneButton()));
        screen.runUntilIdle();
        screen.advance(1);
        screen.runUntilIdle();
        ASSERT_NE(screen.alert(), nullptr);
        EXPECT_EQ(screen.alert()->message(), c.message);
        EXPECT_EQ(navigation->topViewController(), editor.get());
        EXPECT_FALSE(editor->isExporting());
        ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Ok")));
        // Back to the root before the next case; openEditorOn builds a new navigation each time.
        navigation->popToRootViewController(false);
        screen.runUntilIdle();
    }
}

TEST_F(VideoScreensTest, TheSoundTakenOutIsTheSoundOfTheMarkedPictures) {
    // Movies whose sound starts after their first picture, or before it: the marks are times
    // of the picture, and the sound taken out is what plays with those pictures.
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path work = screen.env().home() / "movies";
    fs::create_directories(work);
    // Both the picture and the sound of the source have their click at 4.0 s.
    const fs::path source = video::makeClickMovie(work, "source.mov", 10, 4.0);
    struct Case {
        const char* what;
        double soundLater;  // how much later than the picture the sound starts
        const char* sound;  // copied as AAC, or encoded from PCM
        double in, out;
    } cases[] = {
        {"sound 1 s late, AAC", 1.0, "copy", 3, 7},
        {"sound 1 s late, PCM", 1.0, "pcm_s16le", 3, 7},
        {"picture 0.5 s late, AAC", -0.5, "copy", 2, 6},
        {"picture 0.5 s late, PCM", -0.5, "pcm_s16le", 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(roll());
        fs::create_directories(roll());
        const fs::path movie = roll() / "moved.mov";
        // The picture from the first input, the sound from the second; the later one of the
        // two is delayed. The click plays with the picture at 4 s plus the sound's delay.
        const std::string input = "-i '" + source.string() + "'";
        // ffmpeg's -itsoffset shifts the input that follows it. The delayed copy is the second
        // input (the sound) when the sound is later, and the first input (the picture) when the
        // picture is later.
        const std::string delayed =
            "-itsoffset " + std::to_string(std::abs(c.soundLater)) + " " + input;
        // Input 0 always gives the picture and input 1 the sound, matching -map 0:v -map 1:a.
        const std::string inputs = c.soundLater > 0 ? input + " " + delayed : delayed + " " + input;
        ASSERT_TRUE(sondrift::testing::run("ffmpeg -nostdin -v error -y " + inputs +
                                           " -map 0:v -map 1:a -c:v copy -c:a " + c.sound + " '" +
                                           movie.string() + "'"));
        // Sound 1 s late: the click plays with the picture at 5. Marks 3 to 7 give 4 s with the
        // click at 2. Picture 0.5 s late: the click plays at 3.5 picture time. Marks 2 to 6 put it
        // at 1.5.
        const double clickInPicture = 4.0 + c.soundLater;
        auto editor = openEditorOn({});
        ASSERT_NE(editor, nullptr);
        setMarks(*editor, c.in, c.out);
        ASSERT_FALSE(screen.tap(editor->doneButton()));
        screen.runUntilIdle();
        screen.advance(1);
        screen.runUntilIdle();
        // The message is read only when the check fails, and then the alert is not null.
        ASSERT_EQ(screen.alert(), nullptr) << screen.alert()->message();
        const auto heard = video::listen(VideoEditController::outputPath());
        EXPECT_NEAR(heard.seconds, c.out - c.in, 0.03);
        EXPECT_NEAR(heard.clickAt, clickInPicture - c.in, 0.03);
        navigation->popToRootViewController(false);
        screen.runUntilIdle();
    }
}

}  // namespace
}  // namespace sondrift::extraction

/*
 * Drives the player screen end to end on a simulated display. Each test writes tone files into the
 * test's documents folder, reads them back through the library's listing, and opens the screen the
 * way a row tap does. It then sends taps, slider drags, clock advances and lock-screen actions,
 * and checks the screen's labels and buttons along with the shared player state. SetUp and
 * TearDown reset the storyboard, the shared player state and the output mixer, so each test starts
 * with only a bare root screen on the navigation stack. The last test checks the button, artwork
 * and seek bar views on their own, without the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppContext.h"
#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "app/MainStoryboard.h"
#include "kit/SavedFileListing.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerRemoteControl.h"
#include "library/PlayerState.h"
#include "library/Screens.h"
#include "platform/media/OutputMixer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestScreen.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using testing::setModified;
using testing::writeTone;
using FileList = PRPlayerViewController::FileList;

class PlayerScreenTest : public ::testing::Test {
  protected:
    // Resets the storyboard and the shared state before anything is built, so a previous test's
    // screen or player cannot leak in. A bare view controller is the navigation root so tests can
    // push and pop the player screen over it. The closing advance of the test clock lets the new
    // window settle before the test body runs.
    void SetUp() override {
        app::MainStoryboard::reset();
        registerScreens(context);
        media::OutputMixer::shared().configure("null");
        PlayerState::shared().reset();
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        ui::Application::shared().beginReceivingRemoteControlEvents();
        screen.advance(1);
    }
    // Runs pending idle work first, while the screen and navigation stack still exist, so late
    // callbacks find what they expect. Only then are they released and the shared state reset and
    // the mixer shut down.
    void TearDown() override {
        screen.runUntilIdle();
        player.reset();
        navigation.reset();
        ui::Window::main().setRootViewController(nullptr);
        PlayerState::shared().reset();
        app::MainStoryboard::reset();
        media::OutputMixer::shared().shutdown();
    }

    // The test environment's documents folder, where every file a test writes, renames or deletes
    // lives.
    fs::path docs() { return screen.env().documents(); }

    // Three-second tones, the first name oldest; answers the library's listing (newest first).
    std::shared_ptr<FileList> makeFiles(const std::vector<std::string>& names,
                                        const std::string& extension = ".wav") {
        // Dates start at a fixed value and grow by 60 per file, so the first name is oldest.
        // {"a","b","c"} gets dates 1'700'000'060, ...120 and ...180, and the listing returns c, b,
        // a.
        std::int64_t date = 1'700'000'000;
        for (const auto& name : names) {
            writeTone(docs() / (name + extension), 3.0);
            setModified(docs() / (name + extension), date += 60);
        }
        return listing();
    }
    std::shared_ptr<FileList> listing() {
        return std::make_shared<FileList>(
            kit::SavedFileListing::loadFiles(docs(), kit::SavedFileListing::Filter::HideShareFile));
    }
    // Linear search by file stem. Returns null when no file matches.
    std::shared_ptr<kit::File> named(const std::shared_ptr<FileList>& list,
                                     const std::string& stem) {
        for (const auto& file : *list)
            if (file->filepath().stem() == stem) return file;
        return nullptr;
    }

    // Opens a player screen as the library's row tap does, and lets its overview arrive.
    std::shared_ptr<PRPlayerViewController> open(const std::shared_ptr<FileList>& list,
                                                 const std::shared_ptr<kit::File>& item,
                                                 bool settle = true) {
        // EXPECT_NE records the failure without leaving the function, because gtest's ASSERT
        // macros only work in functions returning void. The early return then hands back null.
        auto opened = app::MainStoryboard::storyboard().instantiate<PRPlayerViewController>(
            "playerController");
        EXPECT_NE(opened, nullptr);
        if (!opened) return nullptr;
        opened->setMediaItems(list);
        opened->setMediaItem(item);
        navigation->pushViewController(opened, false);
        // With settle false the file's overview stays pending, so a test can act before it
        // arrives, as the play/pause test does.
        if (settle) screen.runUntilIdle();
        return opened;
    }

    // The player held by PlayerState outlives any one screen, so tests read playback through it
    // even after the screen is popped.
    const std::shared_ptr<media::FilePlayer>& sharedPlayer() {
        return PlayerState::shared().player();
    }
    std::string title() { return player->titleLabel()->text(); }
    // performSystemAction is expected to answer nullopt for every action these tests send. Running
    // idle work afterwards lets the action's effects settle before the caller checks them.
    void system(const std::string& action) {
        // As the display hands the lock screen's controls to the application.
        EXPECT_EQ(app::ApplicationMain::performSystemAction(app::AppDelegate::shared(),
                                                            {{"action", action}}),
                  std::nullopt);
        screen.runUntilIdle();
    }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    // The screen under test, kept in the fixture so TearDown can release it after pending work has
    // run.
    std::shared_ptr<PRPlayerViewController> player;
};

TEST_F(PlayerScreenTest, OpensTheTappedFileAndShowsTheArrowsOfItsPlaceInTheQueue) {
    // Five files listed newest first give e, d, c, b, a, so index 2 is "c" with two files on each
    // side and both arrows shown.
    auto list = makeFiles({"a", "b", "c", "d", "e"});
    ASSERT_EQ(list->size(), 5u);
    EXPECT_EQ(list->front()->filepath().stem(), "e");
    player = open(list, list->at(2));
    EXPECT_EQ(title(), "c");
    // A three-second tone shows as 0:03, and the seek bar's maximum is its length in seconds.
    EXPECT_EQ(player->durationLabel()->text(), "0:03");
    EXPECT_FLOAT_EQ(static_cast<float>(player->timeSlider()->maximumValue()), 3.0f);
    EXPECT_FALSE(player->previousTrackButton()->isHidden());
    EXPECT_FALSE(player->nextTrackButton()->isHidden());
    EXPECT_TRUE(player->isLoading());
    ASSERT_TRUE(sharedPlayer());
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    EXPECT_TRUE(player->togglePlayPause()->isSelected());
    // The waveform plot holds 1024 values once the overview has arrived.
    EXPECT_EQ(player->audioPlot()->buffer().size(), 1024u);
    // Compares pointers: the shared state keeps the very list object the screen was given, not a
    // copy.
    EXPECT_EQ(PlayerState::shared().mediaItems(), list);  // the library's own list object

    // Next twice reaches the oldest file; at the end of the queue the next arrow hides and
    // next opens the same file again.
    ASSERT_FALSE(screen.tap(player->nextTrackButton()));
    // Idle work runs after each tap so every file's overview arrives before the next tap, unlike
    // the quick double tap in the play/pause test.
    screen.runUntilIdle();
    ASSERT_FALSE(screen.tap(player->nextTrackButton()));
    screen.runUntilIdle();
    EXPECT_EQ(title(), "a");
    EXPECT_TRUE(player->nextTrackButton()->isHidden());
    EXPECT_FALSE(player->previousTrackButton()->isHidden());
    // Shows the hidden arrow again by hand so the tap can go through. This checks that next at the
    // end reopens "a" and keeps it playing.
    player->nextTrackButton()->setHidden(false);
    ASSERT_FALSE(screen.tap(player->nextTrackButton()));
    screen.runUntilIdle();
    EXPECT_EQ(title(), "a");
    EXPECT_TRUE(sharedPlayer()->isPlaying());

    // Calls the handler directly. Four steps back from "a" at index 4 reach "e" at index 0, where
    // the previous arrow hides.
    for (int i = 0; i < 4; ++i) player->prevButtonPressed();
    screen.runUntilIdle();
    EXPECT_EQ(title(), "e");
    EXPECT_TRUE(player->previousTrackButton()->isHidden());
}

// The tapped file opens as the screen starts to slide in: its sound starts with the slide,
// and the end of the slide opens nothing again.
TEST_F(PlayerScreenTest, TheTappedFileStartsPlayingWhileTheScreenSlidesIn) {
    auto list = makeFiles({"a", "b"});
    player =
        app::MainStoryboard::storyboard().instantiate<PRPlayerViewController>("playerController");
    ASSERT_TRUE(player);
    player->setMediaItems(list);
    player->setMediaItem(list->back());
    // Animated, unlike open's pushes, so the test can check what happens before and after the
    // slide ends.
    navigation->pushViewController(player, true);
    screen.runUntilIdle();  // the overview arrives; the clock stands still
    EXPECT_EQ(title(), "a");
    ASSERT_TRUE(sharedPlayer());
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    EXPECT_TRUE(player->togglePlayPause()->isSelected());
    // Kept so the check after the slide can tell, by pointer, that the file was not opened a
    // second time.
    const auto file = PlayerState::shared().audioFile();
    ASSERT_TRUE(file);
    EXPECT_FALSE(player->isFirstResponder());

    // Advancing by the transition length completes the slide. Only then does the screen become
    // first responder.
    screen.advance(ui::ViewController::kTransitionSeconds);
    EXPECT_TRUE(player->isFirstResponder());
    EXPECT_EQ(PlayerState::shared().audioFile(), file);
    EXPECT_TRUE(sharedPlayer()->isPlaying());
}

TEST_F(PlayerScreenTest, OneFileOrAFileOutsideTheQueueHidesBothArrows) {
    auto list = makeFiles({"only"});
    player = open(list, list->front());
    EXPECT_TRUE(player->previousTrackButton()->isHidden());
    EXPECT_TRUE(player->nextTrackButton()->isHidden());
    // Pops without animation. The next open instantiates a new screen.
    navigation->popViewController(false);

    // A record of an earlier listing is not in this queue: no queue, no arrows, no shuffle.
    auto stray = listing()->front();
    player = open(list, stray);
    EXPECT_TRUE(player->previousTrackButton()->isHidden());
    EXPECT_TRUE(player->nextTrackButton()->isHidden());
    // With no queue, shuffle and next must leave the current record as it was.
    player->shuffleButtonPressed();
    player->nextButtonPressed();
    screen.runUntilIdle();
    EXPECT_EQ(PlayerState::shared().mediaItem(), stray);
}

TEST_F(PlayerScreenTest, PlayPauseWaitsForTheOverviewOfTheFileNowOpen) {
    auto list = makeFiles({"a", "b", "c"});
    // Unsettled, the overview has not arrived yet, so isLoading is still false.
    player = open(list, list->at(1), /*settle=*/false);
    EXPECT_FALSE(player->isLoading());
    // Before the overview arrives, play has no effect. Playback starts once idle work delivers it.
    player->playButtonPressed();
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    screen.runUntilIdle();
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    // A second press pauses, and the button shows it as deselected.
    player->playButtonPressed();
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    EXPECT_FALSE(player->togglePlayPause()->isSelected());

    // Two quick taps on next: the first file's overview comes back late and is dropped, so it
    // neither starts the wrong file nor pauses the right one.
    player->nextButtonPressed();
    player->nextButtonPressed();
    EXPECT_FALSE(player->isLoading());
    screen.runUntilIdle();
    EXPECT_EQ(title(), "a");
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    // Checks by URL that the shared player has the file now shown, not the one the first request
    // loaded.
    EXPECT_EQ(sharedPlayer()->audioFile()->url(), docs() / "a.wav");
    EXPECT_TRUE(player->togglePlayPause()->isSelected());
}

TEST_F(PlayerScreenTest, AFileThatCannotBeOpenedShowsAnErrorAndNeverPlaysThePreviousOne) {
    auto list = makeFiles({"a", "b", "c"});
    // Opens "b", the middle of c, b, a, and plays it for half a second so that something was
    // playing before the broken file.
    player = open(list, list->at(1));
    screen.advance(0.5);
    ASSERT_TRUE(sharedPlayer()->isPlaying());

    // Each case breaks a file on disk with spoil, steps onto it, and names the alert message the
    // screen must show.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* message;  // why, then what to do
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(docs() / "c.wav"); },
         "The file does not exist any more. Choose another file."},
        {"not sound", [&] { std::ofstream(docs() / "a.wav") << "plain text, no sound"; },
         "The file cannot be read: it is damaged or not an audio file. Choose another file."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].spoil();
        // First case: previous from "b" reaches the missing "c". Second case: from "c" two nexts
        // pass through "b" to "a", which now holds plain text.
        if (i == 0)
            player->prevButtonPressed();  // b -> c
        else
            player->nextButtonPressed(), player->nextButtonPressed();  // c -> b -> a
        screen.runUntilIdle();
        ASSERT_NE(screen.alert(), nullptr);
        EXPECT_EQ(screen.alert()->alertTitle(), "Cannot Play");
        EXPECT_EQ(screen.alert()->message(), cases[i].message);
        ASSERT_FALSE(screen.tapAlertAction("Ok"));
        // The title moves to the broken file's name even though it cannot play.
        EXPECT_EQ(title(), cases[i].name == std::string("missing") ? "c" : "a");
        EXPECT_FALSE(player->isLoading());
        // Neither the screen's play nor the lock screen's resumes what played before.
        player->playButtonPressed();
        system("play");
        EXPECT_FALSE(sharedPlayer()->isPlaying());
        // Both the player and the shared state drop their audio file, so no earlier sound remains
        // to be resumed.
        EXPECT_EQ(sharedPlayer()->audioFile(), nullptr);
        EXPECT_EQ(PlayerState::shared().audioFile(), nullptr);
    }
}

TEST_F(PlayerScreenTest, PositionsMoveTheSeekBarInStepWithTheFile) {
    // A 48-kHz file: the seek bar follows its own frames and does not drift.
    writeTone(docs() / "tone.wav", 1.0);  // a first file so the listing has two
    // 48000 × 4 frames at 48000 Hz, mono, is a 4-second file. The durationLabel check below
    // expects it to show as 0:04.
    sondrift::testing::writeWav(docs() / "hifi.wav",
                                sondrift::testing::sineFrames(440, 48000, 48000 * 4), 48000, 1);
    auto list = listing();
    player = open(list, named(list, "hifi"));
    EXPECT_EQ(player->durationLabel()->text(), "0:04");
    // After 3.0 s the bar stands near 3. The label shows 0:02 because it truncates whole seconds
    // while the position is a little under 3.
    screen.advance(3.0);
    EXPECT_NEAR(player->timeSlider()->currentValue(), 3.0, 0.1);
    EXPECT_EQ(player->elapsedPlayTimeLabel()->text(), "0:02") << "truncated while below 3 s";

    // Dragging to half seeks to half the file's frames; reports leave the touched bar alone.
    ASSERT_FALSE(screen.input(player->timeSlider(), "value", {{"value", 2.0}}));
    EXPECT_EQ(sharedPlayer()->frameIndex(), 96000);
    EXPECT_EQ(player->elapsedPlayTimeLabel()->text(), "0:02");
    // No "ended" yet, so the touch is still held. Position reports must not move the bar, which
    // stays at 2.0 half a second later.
    EXPECT_TRUE(player->timeSlider()->isTouchInside());
    screen.advance(0.5);
    EXPECT_DOUBLE_EQ(player->timeSlider()->currentValue(), 2.0);
    // On release at 1.0 the bar follows playback again: 1.0 + 0.5 s gives about 1.5.
    ASSERT_FALSE(screen.input(player->timeSlider(), "value", {{"value", 1.0}, {"ended", true}}));
    EXPECT_FALSE(player->timeSlider()->isTouchInside());
    screen.advance(0.5);
    EXPECT_NEAR(player->timeSlider()->currentValue(), 1.5, 0.1);
    // The lock screen's elapsed time is the seek's 1.0 even after the clock moved half a second.
    EXPECT_NEAR(ui::Application::shared().nowPlaying()["elapsedPlaybackTime"].get<double>(), 1.0,
                0.05);
}

TEST_F(PlayerScreenTest, SeekingWithNothingToSeekIsIgnored) {
    // The menu's player before any file: no file, a seek bar with a maximum of 0.
    player =
        app::MainStoryboard::storyboard().instantiate<PRPlayerViewController>("playerController");
    // With this flag the screen opens without being given a file or queue.
    player->setCameFromDraggableWidget(true);
    navigation->pushViewController(player, false);
    screen.runUntilIdle();
    // With no file the seek bar's maximum is 1. Setting it to 0 checks the zero-length guard.
    EXPECT_EQ(player->timeSlider()->maximumValue(), 1);
    player->timeSlider()->setMaximumValue(0);
    // A drag to 0.5 against a maximum of 0 leaves the label at 0:00 and the filled fraction at 0.
    ASSERT_FALSE(screen.input(player->timeSlider(), "value", {{"value", 0.5}, {"ended", true}}));
    EXPECT_EQ(player->elapsedPlayTimeLabel()->text(), "0:00");
    EXPECT_EQ(player->timeSlider()->filledFraction(), 0);
    // Play/pause does nothing, previous and next only pause.
    player->playButtonPressed();
    player->nextButtonPressed();
    player->prevButtonPressed();
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    EXPECT_EQ(title(), "");
    navigation->popViewController(false);

    // A file whose length reads as 0: the bar's maximum is 0 and a drag leaves the player
    // where it stands.
    auto list = makeFiles({"a", "b"});
    // front() is "b", the newer of the two.
    player = open(list, list->front());
    player->playButtonPressed();
    // Moves to a known frame so the check below can tell whether the drag moved the player.
    sharedPlayer()->seekToFrame(44100);
    player->timeSlider()->setMaximumValue(0);
    // With a maximum of 0, the drag to 0 must not seek to frame 0.
    ASSERT_FALSE(screen.input(player->timeSlider(), "value", {{"value", 0}, {"ended", true}}));
    EXPECT_EQ(sharedPlayer()->frameIndex(), 44100);
}

TEST_F(PlayerScreenTest, TheEndOfATrackFollowsTheRepeatMode) {
    auto list = makeFiles({"a", "b", "c"});
    player = open(list, list->at(0));  // "c", the newest
    ASSERT_EQ(title(), "c");

    // Repeat off: stops at the start of the track, the queue does not move.
    screen.advance(3.5);
    EXPECT_EQ(title(), "c");
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    EXPECT_FALSE(player->togglePlayPause()->isSelected());
    EXPECT_EQ(sharedPlayer()->frameIndex(), 0);

    // Repeat one (two taps): the track plays again, and again.
    player->repeatButtonPressed();
    player->repeatButtonPressed();
    ASSERT_EQ(player->repeatMode(), RepeatMode::One);
    player->playButtonPressed();
    // Seven seconds span more than two plays of the 3-second tone, so the track must restart at
    // least twice.
    screen.advance(7.0);
    EXPECT_EQ(title(), "c");
    EXPECT_TRUE(sharedPlayer()->isPlaying());

    // Repeat the queue: at the last item the first follows, then the second.
    player->repeatButtonPressed();
    player->repeatButtonPressed();
    ASSERT_EQ(player->repeatMode(), RepeatMode::Queue);
    // From "c", two nexts reach "a", the last item in c, b, a.
    player->nextButtonPressed();
    player->nextButtonPressed();
    screen.runUntilIdle();
    ASSERT_EQ(title(), "a");
    // 3.2 s passes the end of "a", and the queue wraps to "c". Another 3.2 s goes on to "b". Idle
    // work after each advance lets the new file's overview arrive.
    screen.advance(3.2);
    screen.runUntilIdle();
    EXPECT_EQ(title(), "c");
    screen.advance(3.2);
    screen.runUntilIdle();
    EXPECT_EQ(title(), "b");
    EXPECT_TRUE(sharedPlayer()->isPlaying());
}

TEST_F(PlayerScreenTest, ShuffleDrawsAnotherItemFromTheInjectedSource) {
    auto list = makeFiles({"a", "b", "c", "d"});
    player = open(list, list->at(0));
    std::vector<std::uint32_t> draws = {0, 0, 3, 1};  // 0 is the current item: drawn again
    size_t next = 0;
    // The bound passed in is ignored. The modulo repeats the script if more draws come than it
    // holds.
    player->setRandomSource([&](std::uint32_t) { return draws[next++ % draws.size()]; });
    player->shuffleButtonPressed();
    EXPECT_EQ(player->shuffleMode(), ShuffleMode::Shuffle);
    EXPECT_TRUE(player->shuffleButton()->isSelected());
    // From "d" at index 0 of d, c, b, a, the first two draws hit the current item and are drawn
    // again. The third, 3, gives "a".
    player->nextButtonPressed();
    screen.runUntilIdle();
    EXPECT_EQ(title(), "a");  // index 3
    // At the end of the track, shuffle draws again.
    screen.advance(3.2);
    screen.runUntilIdle();
    EXPECT_EQ(title(), "c");  // index 1
    player->shuffleButtonPressed();
    EXPECT_EQ(player->shuffleMode(), ShuffleMode::InOrder);
}

TEST_F(PlayerScreenTest, RepeatAndVolumeButtonsStepThroughTheirPictures) {
    auto list = makeFiles({"a"});
    player = open(list, list->front());
    auto repeatImage = [&] { return player->repeatButton()->currentImage()->name(); };
    // The images follow the repeat cycle: Loop for off, Loop-on for the queue, Loop-one for one
    // track, then Loop again.
    EXPECT_EQ(repeatImage(), "Loop");
    for (const char* expected : {"Loop-on", "Loop-one", "Loop"}) {
        ASSERT_FALSE(screen.tap(player->repeatButton()));
        EXPECT_EQ(repeatImage(), expected);
    }

    auto picture = [&] { return player->artworkBackground()->image()->name(); };
    // Volume starts at full, step 7. Seven taps down reach step 0 and silence, and an eighth tap
    // stays at 0.
    EXPECT_EQ(picture(), "volume_7");
    for (int i = 0; i < 7; ++i) ASSERT_FALSE(screen.tap(player->volumeDownButton()));
    EXPECT_EQ(picture(), "volume_0");
    EXPECT_NEAR(sharedPlayer()->volume(), 0.0f, 1e-6);
    ASSERT_FALSE(screen.tap(player->volumeDownButton()));
    EXPECT_EQ(picture(), "volume_0");
    EXPECT_EQ(sharedPlayer()->volume(), 0.0f);
    // One tap up from silence gives step 1, a seventh of full volume.
    ASSERT_FALSE(screen.tap(player->volumeUpButton()));
    EXPECT_EQ(picture(), "volume_1");
    EXPECT_NEAR(sharedPlayer()->volume(), 1.0f / 7, 1e-6);
}

TEST_F(PlayerScreenTest, TheTitleRenamesTheFileWithoutReplacingAnother) {
    // Both names exist, so renaming "song" to "other" must be refused.
    auto list = makeFiles({"other", "song"});
    player = open(list, named(list, "song"));
    ASSERT_EQ(title(), "song");
    // The original bytes, so the check after the rename can compare the moved file's content with
    // them.
    std::ifstream in(docs() / "song.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});

    // A failed ASSERT inside this lambda returns from the lambda only. The test goes on to its
    // next checks.
    auto rename = [&](const std::string& typed) {
        ASSERT_FALSE(screen.tap(player->titleLabel()));
        auto* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), "Rename");
        // The prompt asks; it does not open with the empty name's error.
        EXPECT_EQ(alert->message(), "Type a new name for this file.");
        ASSERT_EQ(alert->textFields().size(), 1u);
        ASSERT_FALSE(screen.input(alert->textFields().front(), "text", typed));
        ASSERT_FALSE(screen.tapAlertAction("Save"));
    };

    // Taking another file's name shows a title error and leaves both files in place.
    rename("other");
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "Title Error");
    EXPECT_EQ(screen.alert()->message(), "Title Change Failed");
    ASSERT_FALSE(screen.tapAlertAction("OK"));
    EXPECT_TRUE(fs::exists(docs() / "song.wav"));
    EXPECT_TRUE(fs::exists(docs() / "other.wav"));
    EXPECT_EQ(title(), "song");

    // A name of only spaces counts as empty.
    rename("   ");
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "The name cannot be empty");
    EXPECT_EQ(screen.alert()->message(), "Please enter a name for the new file");
    ASSERT_FALSE(screen.tapAlertAction("Ok"));

    // A name with a parent-folder part must not create a file outside the documents folder.
    rename("../escape");
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "Title Error");
    ASSERT_FALSE(screen.tapAlertAction("OK"));
    EXPECT_FALSE(fs::exists(docs().parent_path() / "escape.wav"));

    // A valid name closes the prompt without an alert, moves the file and keeps its bytes.
    rename("my song");
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_EQ(title(), "my song");
    EXPECT_FALSE(fs::exists(docs() / "song.wav"));
    std::ifstream moved(docs() / "my song.wav", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(moved)), {}), bytes);
    // The queue holds the same record, so it follows.
    EXPECT_EQ(named(list, "my song"), PlayerState::shared().mediaItem());
}

TEST_F(PlayerScreenTest, RemoteControlsGoToTheScreenThenToTheDelegateOnceItIsLeft) {
    auto list = makeFiles({"a", "b", "c"});
    // at(0) is "c", the newest of c, b, a.
    player = open(list, list->at(0));
    auto nowPlaying = [] { return ui::Application::shared().nowPlaying(); };
    EXPECT_EQ(nowPlaying()["title"], "c");
    EXPECT_DOUBLE_EQ(nowPlaying()["playbackDuration"].get<double>(), 3.0);
    EXPECT_EQ(nowPlaying()["artwork"], "Lockscreen");

    // While the screen is shown, the lock screen's next goes through it: "c" to "b".
    system("next");
    EXPECT_EQ(title(), "b");
    EXPECT_EQ(nowPlaying()["title"], "b");
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    // Play only plays, pause only pauses.
    system("play");
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    // Pause sent twice stays paused, so pause never toggles back to play.
    system("pause");
    system("pause");
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    EXPECT_FALSE(player->togglePlayPause()->isSelected());
    system("play");
    EXPECT_TRUE(sharedPlayer()->isPlaying());

    // Left: the delegate drives the shared player in queue order, without wrap-around.
    navigation->popViewController(false);
    screen.runUntilIdle();
    EXPECT_TRUE(ui::Application::shared().isReceivingRemoteControlEvents());
    // From "b", next gives "a", which is at(2).
    system("next");
    EXPECT_EQ(PlayerState::shared().mediaItem(), list->at(2));
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    EXPECT_EQ(sharedPlayer()->audioFile()->url(), docs() / "a.wav");
    // At the last item, next stays on "a".
    system("next");
    EXPECT_EQ(PlayerState::shared().mediaItem(), list->at(2));
    system("pause");
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    system("play");
    EXPECT_TRUE(sharedPlayer()->isPlaying());
    EXPECT_EQ(nowPlaying()["title"], "b") << "the delegate leaves the lock screen alone";

    // A player screen on the stack but covered: the delegate ignores the events.
    navigation->pushViewController(player, false);
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen.runUntilIdle();
    system("previous");
    EXPECT_EQ(PlayerState::shared().mediaItem(), list->at(2));
}

TEST_F(PlayerScreenTest, TheKeptScreenShowsWhatIsPlayingWhenItComesBack) {
    auto list = makeFiles({"a", "b", "c"});
    // The kept screen opens "c" and, once popped, stays alive only through this local.
    auto kept = open(list, list->at(0));
    navigation->popViewController(false);
    // A second screen from the library plays another file with its own player.
    player = open(list, list->at(2));
    ASSERT_EQ(title(), "a");
    navigation->popViewController(false);
    screen.runUntilIdle();

    // Coming back the way the menu's player does, the kept screen must show the shared current
    // item "a", not the "c" it opened.
    kept->setCameFromDraggableWidget(true);
    navigation->pushViewController(kept, false);
    screen.runUntilIdle();
    EXPECT_EQ(kept->titleLabel()->text(), "a");
    EXPECT_EQ(kept->durationLabel()->text(), "0:03");
    // "a" is the last of c, b, a, so previous shows and next hides.
    EXPECT_TRUE(kept->previousTrackButton()->isHidden() == false);
    EXPECT_TRUE(kept->nextTrackButton()->isHidden());
    EXPECT_TRUE(kept->togglePlayPause()->isSelected());
    // Its seek bar follows the player, and the end of the track is handled by it.
    const double before = kept->timeSlider()->currentValue();
    // The bar must move more than half a second during one second of play.
    screen.advance(1.0);
    EXPECT_GT(kept->timeSlider()->currentValue(), before + 0.5);
    // The kept screen's play/pause drives the shared player, so this press pauses the file that
    // was playing.
    kept->playButtonPressed();
    EXPECT_FALSE(sharedPlayer()->isPlaying());
    player.reset();
}

TEST(PlayerViewsTest, LooksOfTheButtonTheArtworkAndTheSeekBar) {
    ui::TestScreen screen;
    PRButton button(ui::Rect(0, 0, 80, 40));
    EXPECT_EQ(button.titleFont().family, "HelveticaNeue-Light");
    EXPECT_EQ(button.titleFont().size, 20);
    EXPECT_EQ(button.titleKern(), 1.0);
    EXPECT_EQ(button.borderWidth(), 1.0);
    EXPECT_EQ(button.cornerRadius(), 4.0);
    EXPECT_EQ(button.currentTitleColor().hex(), "#FFFFFF");
    button.setEnabled(false);
    // The disabled alpha is a float 0.4 widened to double, so the exact comparison uses that
    // widened value.
    EXPECT_DOUBLE_EQ(button.alpha(), static_cast<double>(0.4f));
    button.setEnabled(true);
    EXPECT_EQ(button.alpha(), 1.0);

    // The corner radius is half the width, rounded: 80 gives 40, and 75 gives 37.5, rounded to 38.
    // A later setFrame to 200 leaves the radius as it was set at construction.
    for (auto [width, radius] : std::vector<std::pair<double, double>>{{80, 40}, {75, 38}}) {
        PRArtwork artwork(ui::Rect(0, 0, width, width));
        EXPECT_EQ(artwork.cornerRadius(), radius);
        EXPECT_TRUE(artwork.clipsToBounds());
        artwork.setFrame(ui::Rect(0, 0, 200, 200));
        EXPECT_EQ(artwork.cornerRadius(), radius);
    }

    PRSeekBar seekBar(ui::Rect(0, 0, 200, 200));
    const auto defaultColor = seekBar.filledColor().hex();
    // setupUI replaces the default filled color with its own blue.
    seekBar.setupUI();
    EXPECT_NE(seekBar.filledColor().hex(), defaultColor);
    EXPECT_EQ(seekBar.filledColor().hex(), ui::Color(0.17, 0.74, 0.95).hex());
    EXPECT_EQ(seekBar.lineWidth(), 6);
    EXPECT_EQ(seekBar.handleSize(), 11);
    EXPECT_EQ(seekBar.unfilledColor().alpha, 0);
    // With a maximum of 0 the filled fraction is 0, even at value 5. With a maximum of 4, value 1
    // fills 1/4 = 0.25.
    seekBar.setMaximumValue(0);
    seekBar.setCurrentValue(5);
    EXPECT_EQ(seekBar.filledFraction(), 0);
    EXPECT_EQ(seekBar.describe()["fraction"], 0);
    seekBar.setMaximumValue(4);
    seekBar.setCurrentValue(1);
    EXPECT_DOUBLE_EQ(seekBar.filledFraction(), 0.25);
}

}  // namespace
}  // namespace sondrift::library

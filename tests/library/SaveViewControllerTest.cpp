/*
 * Drives SaveViewController, the saved-files list, through a simulated screen: the listing and its
 * row texts, the first-visit walkthrough, a single shared preview, confirmed deletes, imports from
 * the music library, the camera-roll movie, the share sheet, and the trim and player screens it
 * opens. SetUp resets the storyboard, registers the screens on a fresh app context and pins TZ to
 * UTC so row dates read the same on any host; TearDown releases the controller and navigation and
 * puts TZ back. screen.tap and screen.input return an empty value when the touch reached its
 * target, hence the ASSERT_FALSE around them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "kit/SavedFileListing.h"
#include "kit/entry/AudioEditorEntry.h"
#include "library/PRPlayerViewController.h"
#include "library/PlayerState.h"
#include "library/SaveViewController.h"
#include "library/Screens.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/BadMedia.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestScreen.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using testing::setModified;
using testing::writeBytes;
using testing::writeTone;

// A screen that the library opens but that is not part of these tests.
class StandIn : public ui::ViewController {
  public:
    // Holds the URL the trim action passed to the audio editor entry, so the test can check which
    // file was handed over.
    std::string audioURL;
};

class SaveViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app::MainStoryboard::reset();
        registerScreens(context);
        media::OutputMixer::shared().configure("null");
        // The host's TZ is kept so TearDown can restore it, or unset it when there was none; tzset
        // makes the change reach later local-time conversions.
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // Queued work is run out first, then the controller is dropped before the navigation stack
        // that holds it, then the storyboard is reset for the next test.
        screen.runUntilIdle();
        controller.reset();
        navigation.reset();
        app::MainStoryboard::reset();
        if (savedTZ_)
            ::setenv("TZ", savedTZ_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Pushes the library over a first screen, as the menu does, with its walkthrough already
    // seen unless asked otherwise.
    void open(bool walkthroughSeen = true) {
        // Setting ShowHelpSavedFiles marks the walkthrough as seen; the walkthrough test shows the
        // screen sets it itself on a first visit.
        if (walkthroughSeen) core::UserDefaults::standard().setBool("ShowHelpSavedFiles", true);
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.advance(1);
        // The storyboard builds the screen by identifier; a null result stops the test before any
        // row is read.
        controller =
            app::MainStoryboard::storyboard().instantiate<SaveViewController>("SaveViewController");
        ASSERT_NE(controller, nullptr);
        navigation->pushViewController(controller, false);
        // The tick after the push lets the screen appear, which lists the folder; rows are read
        // only after it.
        screen.advance(1);
    }

    kit::SaveCell* row(int index) const {
        // nullptr when the table has no cell at that row or the cell is not a SaveCell.
        return dynamic_cast<kit::SaveCell*>(
            controller->tableView()->cellForRow(ui::IndexPath::forRow(index)));
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        // A missing cell shows as "?", so a comparison fails with the bad row visible instead of
        // dereferencing null.
        for (int i = 0; i < controller->tableView()->numberOfRows(0); ++i)
            names.push_back(row(i) ? row(i)->lblFilename()->text() : "?");
        return names;
    }
    std::optional<int> rowNamed(const std::string& name) const {
        // Index of the first row whose name label matches, or nothing.
        for (int i = 0; i < controller->tableView()->numberOfRows(0); ++i)
            if (row(i) && row(i)->lblFilename()->text() == name) return i;
        return std::nullopt;
    }
    // Swipes the row open and taps one of its buttons.
    void tapSwipeButton(int rowIndex, int button) {
        kit::SaveCell* cell = row(rowIndex);
        ASSERT_NE(cell, nullptr);
        // A left swipe must reveal four buttons, which the tests index with the controller's
        // kDelete, kCameraRoll, kOpenIn and kTrim constants; the work a button queues is run out
        // before returning.
        ASSERT_FALSE(screen.input(cell, "swipe", "left"));
        ASSERT_EQ(cell->rightButtons().size(), 4u);
        ASSERT_FALSE(screen.tap(cell->rightButtons()[static_cast<size_t>(button)]));
        screen.runUntilIdle();
    }
    fs::path docs() { return screen.env().documents(); }
    ui::ActivityViewController* shareSheet() {
        // The topmost presented screen if it is a share sheet, otherwise nullptr.
        const auto& presented = ui::Window::main().presentedControllers();
        return presented.empty() ? nullptr
                                 : dynamic_cast<ui::ActivityViewController*>(presented.back().get());
    }

    ui::TestScreen screen;
    // The context registerScreens fills in SetUp; the trim test also sets the audio editor's slot
    // on it.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<SaveViewController> controller;
    std::optional<std::string> savedTZ_;
};

TEST_F(SaveViewControllerTest, ListsTheDocumentsFolderNewestFirstWithTheRowTexts) {
    writeTone(docs() / "older take.wav", 2.0);
    writeBytes(docs() / "newest.m4a", 1025);
    // The share file and the folder sit in the documents folder but must not be listed.
    writeBytes(docs() / kit::SavedFileListing::kShareFileName, 1024);
    fs::create_directory(docs() / "a folder");
    setModified(docs() / "older take.wav", 1614834367);  // 03.04.2021 05:06 UTC
    setModified(docs() / "newest.m4a", 1703980799);      // 12.30.2023 23:59 UTC
    open();

    EXPECT_EQ(controller->title(), "Saved Files");
    ASSERT_NE(controller->importButton(), nullptr);
    EXPECT_EQ(controller->importButton()->title(), core::localizedString("Import"));
    EXPECT_EQ(controller->navigationItem().rightBarButtonItem(), controller->importButton());

    // Order is by modification time, largest first; the share file and the folder are left out.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"newest.m4a", "older take.wav"}));
    EXPECT_EQ(row(0)->lblDate()->text(), "12.30.2023     23:59");
    // 1025 bytes show as 1.00 KB: 1025 / 1024 is about 1.001, printed with two decimals; bytes
    // that are not audio give a length of 0:00.
    EXPECT_EQ(row(0)->lblSizeDuration()->text(), "1.00 KB    0:00");
    EXPECT_EQ(row(1)->lblDate()->text(), "03.04.2021     05:06");
    EXPECT_EQ(row(1)->lblSizeDuration()->text(), "172.31 KB    0:02");
    // A row that is not playing shows no played time.
    EXPECT_EQ(row(1)->lblPlayed()->text(), "00:00");

    // Each appearance lists the folder again, as a new list object.
    auto first = controller->files();
    writeBytes(docs() / "later.mp3", 10);
    setModified(docs() / "later.mp3", 1800000000);
    // Pushing and popping another screen makes the library appear again, which lists the folder
    // anew; later.mp3 has the largest modification time, so it heads the list.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen.advance(1);
    navigation->popViewController(false);
    screen.advance(1);
    EXPECT_NE(controller->files(), first);
    EXPECT_EQ(shownNames(),
              (std::vector<std::string>{"later.mp3", "newest.m4a", "older take.wav"}));
}

TEST_F(SaveViewControllerTest, TheWalkthroughShowsOnTheFirstVisitOnly) {
    open(false);  // an empty documents folder
    EXPECT_EQ(controller->tableView()->numberOfRows(0), 0);
    // The flag was not set before open, so the screen itself stored it on this first visit.
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey("ShowHelpSavedFiles"));
    const auto& presented = ui::Window::main().presentedControllers();
    ASSERT_EQ(presented.size(), 1u);
    // The one presented screen is the walkthrough, with a single page whose image is
    // save-intro.png.
    auto* walkthrough = dynamic_cast<ui::WalkthroughViewController*>(presented[0].get());
    ASSERT_NE(walkthrough, nullptr);
    ASSERT_EQ(walkthrough->config()->dataObjects().size(), 1u);
    EXPECT_EQ(walkthrough->config()->dataObjects()[0].imageName(), "save-intro.png");
    // Closing the walkthrough before leaving, so the next visit starts with nothing presented.
    walkthrough->backButtonClicked();
    screen.advance(1);

    navigation->popViewController(false);
    screen.advance(1);
    controller.reset();
    // A new controller instance is pushed: the walkthrough stays away because the flag lives in
    // UserDefaults, not in the controller.
    controller =
        app::MainStoryboard::storyboard().instantiate<SaveViewController>("SaveViewController");
    navigation->pushViewController(controller, false);
    screen.advance(1);
    EXPECT_TRUE(ui::Window::main().presentedControllers().empty());
}

TEST_F(SaveViewControllerTest, ThePreviewPlaysOneFileAtATimeOnOneTimer) {
    writeTone(docs() / "a.wav", 3.0, 440);
    writeTone(docs() / "b.wav", 3.0, 660);
    // a.wav has the larger modification time and lists first.
    setModified(docs() / "a.wav", 1700000000);
    setModified(docs() / "b.wav", 1600000000);
    open();
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"a.wav", "b.wav"}));

    // A slider moved while nothing plays does nothing.
    EXPECT_FALSE(screen.input(row(1)->slider(), "value", 0.0));
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_EQ(controller->playingFile(), nullptr);

    // Play A: its row counts the played time every second.
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    ASSERT_NE(controller->player(), nullptr);
    // playingFile is the very record from the controller's list: shared_ptr equality compares the
    // pointers.
    EXPECT_EQ(controller->playingFile(), controller->files()->at(0));
    EXPECT_EQ(controller->player()->path(), docs() / "a.wav");
    EXPECT_TRUE(controller->player()->isPlaying());
    // The slider's range is the file's length, 3 s.
    EXPECT_DOUBLE_EQ(row(0)->slider()->maximumValue(), 3.0);
    screen.advance(1.0);
    // After one second: 00:01 played and 3 - 1 = 2 seconds left.
    EXPECT_EQ(row(0)->lblPlayed()->text(), "00:01");
    EXPECT_EQ(row(0)->lblLeft()->text(), "00:02");

    // Play B: A's row goes back to zero and only B plays.
    ASSERT_FALSE(screen.tap(row(1)->btnPlay()));
    // Starting B resets A's row although A was never tapped again.
    EXPECT_EQ(row(0)->lblPlayed()->text(), "00:00");
    EXPECT_EQ(controller->playingFile(), controller->files()->at(1));
    EXPECT_EQ(controller->player()->path(), docs() / "b.wav");
    // Still one timer, now driving B.
    EXPECT_TRUE(controller->isPreviewTimerRunning());

    // Moving any row's slider seeks the one preview.
    ASSERT_FALSE(screen.input(row(0)->slider(), "value", 2.0));
    // Row 0's slider moved B's player to 2 s: there is one preview, so any slider seeks it.
    EXPECT_NEAR(controller->player()->currentTime(), 2.0, 0.05);
    EXPECT_EQ(controller->player()->path(), docs() / "b.wav");

    // Tapping B while it plays stops it at zero.
    screen.advance(0.5);
    ASSERT_FALSE(screen.tap(row(1)->btnPlay()));
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_EQ(controller->playingFile(), nullptr);
    EXPECT_FALSE(controller->isPreviewTimerRunning());
    // Stopping puts the row back to zero played and the full 3 s left.
    EXPECT_EQ(row(1)->lblPlayed()->text(), "00:00");
    EXPECT_EQ(row(1)->lblLeft()->text(), "00:03");
    screen.advance(2);
    // Two more seconds change nothing, so the timer is really stopped.
    EXPECT_EQ(row(1)->lblPlayed()->text(), "00:00");
}

TEST_F(SaveViewControllerTest, APreviewThatReachedItsEndIsClearedByTheNextTap) {
    writeTone(docs() / "short.wav", 2.0);
    open();
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    // Three seconds pass the 2 s end.
    screen.advance(3.0);
    // The end stops the timer; the file stays the playing one.
    EXPECT_FALSE(controller->isPreviewTimerRunning());
    EXPECT_EQ(controller->playingFile(), controller->files()->at(0));
    // At the end the row shows nothing left.
    EXPECT_EQ(row(0)->lblLeft()->text(), "00:00");

    // The first tap after the end only clears; the second starts a new preview.
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_EQ(controller->playingFile(), nullptr);
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    ASSERT_NE(controller->player(), nullptr);
    EXPECT_TRUE(controller->player()->isPlaying());

    // A file that cannot be decoded gives no player and a slider without length.
    writeBytes(docs() / "broken.mp3", 300);
    // The largest modification time puts broken.mp3 at row 0 after the reload.
    setModified(docs() / "broken.mp3", 1900000000);
    controller->loadFiles();
    ASSERT_EQ(row(0)->lblFilename()->text(), "broken.mp3");
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_FALSE(controller->isPreviewTimerRunning());
    // With no length known the slider's range stays at 0.
    EXPECT_DOUBLE_EQ(row(0)->slider()->maximumValue(), 0.0);
    // ... and says so, with why, each time it is tapped.
    for (int tap = 0; tap < 2; ++tap) {
        // The first pass checks the alert raised by the tap above; only the second pass taps
        // again.
        if (tap > 0) {
            ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
        }
        ASSERT_NE(screen.alert(), nullptr);
        EXPECT_EQ(screen.alert()->alertTitle(), core::localizedString("PreviewFailed"));
        // The alert adds a full stop to the model's message.
        EXPECT_EQ(screen.alert()->message(),
                  "The file cannot be read: it is damaged or not an audio file.");
        ASSERT_FALSE(screen.tapAlertAction(core::localizedString("OK")));
        // The failed tap leaves no playing file once the alert is closed.
        EXPECT_EQ(controller->playingFile(), nullptr);
    }
}

TEST_F(SaveViewControllerTest, DeleteAsksFirstAndRemovesOnlyTheConfirmedFile) {
    writeTone(docs() / "keep.wav", 1.0);
    writeTone(docs() / "gone.wav", 3.0);
    setModified(docs() / "keep.wav", 1600000000);
    setModified(docs() / "gone.wav", 1700000000);
    open();
    // gone.wav is newer and shows first.
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"gone.wav", "keep.wav"}));

    // The previewed file is the one to delete.
    ASSERT_FALSE(screen.tap(row(0)->btnPlay()));
    ASSERT_NE(controller->player(), nullptr);

    tapSwipeButton(0, SaveViewController::kDelete);
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), core::localizedString("Alert"));
    EXPECT_EQ(alert->message(), core::localizedString("DeleteConfirmation"));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, core::localizedString("No"));
    EXPECT_EQ(alert->actions()[1].title, core::localizedString("Yes"));
    // Opening the question already selects the row's file.
    EXPECT_EQ(controller->selectedFile(), controller->files()->at(0));

    // No keeps the file, the list and the running preview.
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("No")));
    EXPECT_TRUE(fs::exists(docs() / "gone.wav"));
    EXPECT_EQ(shownNames().size(), 2u);
    EXPECT_NE(controller->player(), nullptr);

    tapSwipeButton(0, SaveViewController::kDelete);
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Yes")));
    EXPECT_FALSE(fs::exists(docs() / "gone.wav"));
    EXPECT_TRUE(fs::exists(docs() / "keep.wav"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"keep.wav"}));
    // A confirmed delete clears the selection.
    EXPECT_EQ(controller->selectedFile(), nullptr);
    // The preview stopped before its file went.
    EXPECT_EQ(controller->player(), nullptr);
    EXPECT_EQ(controller->playingFile(), nullptr);
    EXPECT_FALSE(controller->isPreviewTimerRunning());
}

TEST_F(SaveViewControllerTest, ADeleteAfterTheListChangedFindsItsFileByPathAndNeverAFolder) {
    writeBytes(docs() / "one.m4a", 10);
    writeBytes(docs() / "two.m4a", 10);
    setModified(docs() / "one.m4a", 1700000000);
    setModified(docs() / "two.m4a", 1600000000);
    open();

    // The list is made again while the question shows: the row is found by its path.
    tapSwipeButton(1, SaveViewController::kDelete);
    // Reloading replaces every record while the question is open; the confirmed delete must still
    // reach two.m4a.
    controller->loadFiles();
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Yes")));
    EXPECT_FALSE(fs::exists(docs() / "two.m4a"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"one.m4a"}));

    // The entry became a folder meanwhile: nothing is removed, and the list shows the folder
    // no more (it lists regular files only).
    tapSwipeButton(0, SaveViewController::kDelete);
    fs::remove(docs() / "one.m4a");
    // The file is swapped for a same-named folder with content while the question is open.
    fs::create_directory(docs() / "one.m4a");
    writeBytes(docs() / "one.m4a" / "inside.m4a", 10);
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Yes")));
    // The folder and what it holds survive the confirmed delete.
    EXPECT_TRUE(fs::exists(docs() / "one.m4a" / "inside.m4a"));
    EXPECT_TRUE(shownNames().empty());
}

TEST_F(SaveViewControllerTest, ADeleteThatCannotRemoveTheFileKeepsItsRowAndSaysWhy) {
    writeTone(docs() / "keep.wav", 1.0);
    writeTone(docs() / "locked.wav", 2.0);
    setModified(docs() / "keep.wav", 1600000000);
    setModified(docs() / "locked.wav", 1700000000);
    open();
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"locked.wav", "keep.wav"}));
    // UndeletableFile keeps locked.wav from being removed for as long as it lives; where the host
    // allows no such lock the test is skipped.
    auto lock = std::make_unique<testing::UndeletableFile>(docs() / "locked.wav");
    if (!lock->locked()) GTEST_SKIP() << "no file here can be made undeletable";

    tapSwipeButton(0, SaveViewController::kDelete);
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Yes")));
    screen.runUntilIdle();
    // The file is still there, so is its row, and the user is told that it was not deleted.
    EXPECT_TRUE(fs::exists(docs() / "locked.wav"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"locked.wav", "keep.wav"}));
    // The selection is cleared although nothing was deleted.
    EXPECT_EQ(controller->selectedFile(), nullptr);
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), core::localizedString("DeleteFailed"));
    EXPECT_FALSE(alert->message().empty());
    // The message does not name the file.
    EXPECT_EQ(alert->message().find("locked.wav"), std::string::npos);
    // Tapping the alert's first action closes it.
    ASSERT_FALSE(screen.tapAlertAction(alert->actions().front().title));

    // Once it can go, the same row deletes it.
    lock.reset();
    tapSwipeButton(0, SaveViewController::kDelete);
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("Yes")));
    EXPECT_FALSE(fs::exists(docs() / "locked.wav"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"keep.wav"}));
    // A successful delete shows no alert.
    EXPECT_EQ(screen.alert(), nullptr);
}

TEST_F(SaveViewControllerTest, ImportCopiesTheSongIntoTheLibraryReplacingASameTitledFile) {
    writeTone(screen.env().music() / "Morning Song.wav", 2.0);
    // reload makes the music library see the tone just written.
    media::MusicLibrary::shared().reload();
    writeBytes(docs() / "Morning Song.m4a", 5);  // an earlier import of the same title
    setModified(docs() / "Morning Song.m4a", 1500000000);
    writeBytes(docs() / "other.mp3", 5);
    setModified(docs() / "other.mp3", 1600000000);
    open();
    // other.mp3 is newer than the earlier import and lists first.
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"other.mp3", "Morning Song.m4a"}));

    // The import button's action presents a picker listing the music library's one song.
    controller->importButton()->onTap();
    screen.runUntilIdle();
    screen.advance(1);
    auto* picker = dynamic_cast<ui::MusicPickerController*>(controller->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->items().size(), 1u);
    auto* song = picker->tableView()->cellForRow(ui::IndexPath::forRow(0));
    ASSERT_FALSE(screen.tap(song));
    // The overlay with the Importing status shows while the export runs.
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("Importing"));
    screen.advance(1);
    screen.runUntilIdle();

    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    // The import replaced the earlier file of the same title and, now newest, lists first.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Morning Song.m4a", "other.mp3"}));
    // The length matches the 2 s source within 0.1 s, so the file holds the song and not the 5 old
    // bytes.
    EXPECT_NEAR(media::AssetDuration::seconds(docs() / "Morning Song.m4a"), 2.0, 0.1);
    ASSERT_TRUE(controller->files()->at(0)->date());
    // Its date is later than other.mp3's modification time, so a new file was written.
    EXPECT_GT(*controller->files()->at(0)->date(),
              kit::File::Date(std::chrono::seconds(1600000000)));
    // Nothing of the export is left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(screen.env().tmp()));
}

TEST_F(SaveViewControllerTest, AnImportThatFailsSaysWhyAndKeepsTheEarlierFile) {
    writeTone(screen.env().music() / "Morning Song.wav", 2.0);
    media::MusicLibrary::shared().reload();
    writeBytes(docs() / "Morning Song.m4a", 5);  // an earlier import of the same title
    open();

    controller->importButton()->onTap();
    screen.runUntilIdle();
    screen.advance(1);
    auto* picker = dynamic_cast<ui::MusicPickerController*>(controller->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->items().size(), 1u);
    // The next export fails with ENOSPC; the alert must carry the system's text for that error.
    media::M4AExportSession::failNextExportForTesting(ENOSPC);
    ASSERT_FALSE(screen.tap(picker->tableView()->cellForRow(ui::IndexPath::forRow(0))));
    screen.advance(1);
    screen.runUntilIdle();

    // The overlay is gone and the user hears that the song was not imported, and why.
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), core::localizedString("ImportFailed"));
    EXPECT_NE(alert->message().find("No space left on device"), std::string::npos)
        << alert->message();
    // The earlier 5-byte file is kept.
    EXPECT_EQ(fs::file_size(docs() / "Morning Song.m4a"), 5u);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Morning Song.m4a"}));
    // The failed export leaves nothing in the temporary folder either.
    EXPECT_TRUE(fs::is_empty(screen.env().tmp()));
}

TEST_F(SaveViewControllerTest, EveryEndingOfAnImportClosesTheOverlayAndKeepsTheOldFile) {
    open();
    writeBytes(docs() / "Broken.m4a", 7);
    const fs::path broken = screen.env().music() / "Broken.mp3";
    writeBytes(broken, 2000);
    struct Case {
        media::MediaItem item;
    };
    // failing has a path to 2000 bytes that are not sound; notOnDevice has a title and no path.
    media::MediaItem failing;
    failing.title = "Broken";
    failing.path = broken;
    media::MediaItem notOnDevice;
    notOnDevice.title = "Elsewhere";
    for (const auto& item : {failing, notOnDevice}) {
        ui::ProgressHUD::showWithStatus("Importing");
        bool finished = false;
        // saveMediaItem is static and answers only through its callback, which here also closes
        // the overlay.
        SaveViewController::saveMediaItem(item, [&finished, &item](core::Result<> imported) {
            ui::ProgressHUD::dismiss();
            EXPECT_FALSE(imported) << item.title;
            finished = true;
        });
        EXPECT_FALSE(finished);  // never inline
        screen.runUntilIdle();
        // The callback has run once queued work is run out.
        EXPECT_TRUE(finished) << item.title;
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
    }
    // The earlier Broken.m4a, same title as the failing item, keeps its 7 bytes.
    EXPECT_EQ(fs::file_size(docs() / "Broken.m4a"), 7u);
    // The item without a path creates no file.
    EXPECT_FALSE(fs::exists(docs() / "Elsewhere.m4a"));
    EXPECT_TRUE(fs::is_empty(screen.env().tmp()));
}

TEST_F(SaveViewControllerTest, CameraRollButtonMakesTheMovieBehindABlockingOverlay) {
    writeTone(docs() / "tune.wav", 2.4);
    writeTone(docs() / "blip.wav", 0.5);
    setModified(docs() / "tune.wav", 1700000000);
    setModified(docs() / "blip.wav", 1600000000);
    open();

    tapSwipeButton(0, SaveViewController::kCameraRoll);
    // The row's file is handed over as a file URL of its path.
    EXPECT_EQ(controller->fileURL(), "file://" + (docs() / "tune.wav").string());
    screen.runUntilIdle();
    // On success the overlay switches to Success with ExportFinished.
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Success);
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("ExportFinished"));
    size_t movies = 0;
    // Exactly one movie, a .mov, appears in the camera roll.
    for (const auto& entry : fs::directory_iterator(screen.env().cameraRoll())) {
        EXPECT_EQ(entry.path().extension(), ".mov");
        ++movies;
    }
    EXPECT_EQ(movies, 1u);
    // The documents list is unchanged: the movie goes to the camera roll only.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"tune.wav", "blip.wav"}));
    // Ten seconds later the success overlay has gone by itself.
    screen.advance(10);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    // A file shorter than a second gives an error, not a success.
    tapSwipeButton(1, SaveViewController::kCameraRoll);
    screen.runUntilIdle();
    // Half a second is under the movie's one-second minimum, reported as an error overlay.
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Error);
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("ExportTooShort"));
    screen.advance(10);

    // A file that is not sound says so, not that it is too short.
    sondrift::testing::writeNotASound(docs() / "notes.m4a");
    // The smallest modification time puts notes.m4a last, at row 2.
    setModified(docs() / "notes.m4a", 1500000000);
    controller->loadFiles();
    ASSERT_EQ(shownNames().back(), "notes.m4a");
    tapSwipeButton(2, SaveViewController::kCameraRoll);
    screen.runUntilIdle();
    // Instead of an overlay, an alert titled MovieFailed explains what is wrong with the file.
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), core::localizedString("MovieFailed"));
    EXPECT_EQ(screen.alert()->message(),
              "The file cannot be read: it is damaged or not an audio file.");
    ASSERT_FALSE(screen.tapAlertAction(core::localizedString("OK")));
}

TEST_F(SaveViewControllerTest, TheMovieOverlayBlocksTheScreenWhileTheWorkRuns) {
    writeTone(docs() / "tune.wav", 1.5);
    open();
    kit::SaveCell* cell = row(0);
    ASSERT_FALSE(screen.input(cell, "swipe", "left"));
    ASSERT_FALSE(screen.tap(cell->rightButtons()[SaveViewController::kCameraRoll]));
    // Right after the tap the overlay shows in Loading mode, before any queued work runs.
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Loading);
    EXPECT_EQ(ui::ProgressHUD::status(), core::localizedString("ExportingCameraRoll"));
    // The overlay covers the row, so the tap returns a value rather than reaching the play button.
    EXPECT_TRUE(screen.tap(row(0)->btnPlay()).has_value());  // covered
    // The export is run out so it does not outlive the test.
    screen.runUntilIdle();
}

TEST_F(SaveViewControllerTest, ShareOffersTheDesktopsApplicationsAndTheDownloadAndCountsTheFirstSend) {
    // A desktop of our own with one application for WAVE files.
    const fs::path data = screen.env().home() / "share";
    fs::create_directories(data / "mime");
    fs::create_directories(data / "applications");
    // A globs2 line maps *.wav to audio/x-wav and the desktop entry claims that type, so song.wav
    // has exactly one application.
    std::ofstream(data / "mime" / "globs2") << "50:audio/x-wav:*.wav\n";
    std::ofstream(data / "applications" / "fake-player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Player\nExec=true %f\n"
           "MimeType=audio/x-wav;\n";
    std::map<std::string, std::optional<std::string>> saved;
    // Both XDG data variables point at the private folder, so no application of the host appears;
    // their old values are restored at the end.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        if (const char* value = std::getenv(name))
            saved[name] = value;
        else
            saved[name] = std::nullopt;
        ::setenv(name, data.c_str(), 1);
    }
    int prompts = 0;
    // The presenter counts each rating prompt and answers RemindLater.
    services::RatingPrompt::shared().setPresenter([&prompts](auto answer) {
        ++prompts;
        answer(services::RatingPrompt::Choice::RemindLater);
    });

    writeTone(docs() / "song.wav", 1.0);
    writeBytes(docs() / "notes.xyz", 10);
    setModified(docs() / "song.wav", 1700000000);
    setModified(docs() / "notes.xyz", 1600000000);
    open();

    // The log is captured from here on; the send must name the chosen application in it.
    core::LogCapture log;
    for (int send = 0; send < 2; ++send) {
        tapSwipeButton(0, SaveViewController::kOpenIn);
        auto* sheet = shareSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->buttonTitles(),
                  (std::vector<std::string>{"Fake Player", "Save to Downloads", "Cancel"}));
        ASSERT_FALSE(screen.tap(sheet->buttonTitled("Fake Player")));
        screen.advance(0.5);
        // clipsSaved is still 1 after the second send: only the first is counted.
        EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsSaved"), 1);
    }
    EXPECT_TRUE(log.contains("Fake Player"));
    EXPECT_EQ(prompts, 1);  // only the first send asks for a rating

    // No application takes the other file: the sheet offers it for download, and once it
    // is, the phone says so.
    tapSwipeButton(1, SaveViewController::kOpenIn);
    auto* sheet = shareSheet();
    ASSERT_NE(sheet, nullptr);
    // notes.xyz matches no glob, so only the download and Cancel remain.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Save to Downloads", "Cancel"}));
    // Either no request was made yet or the last one is not a download.
    EXPECT_TRUE(ui::Application::shared().requests().empty() ||
                ui::Application::shared().requests().back()["type"] != "download")
        << "nothing is downloaded before the user asks";
    ASSERT_FALSE(screen.tap(sheet->buttonTitled("Save to Downloads")));
    screen.advance(0.5);
    // The overlay names the file in curly quotes.
    EXPECT_EQ(ui::ProgressHUD::status(), "Downloading \u201cnotes.xyz\u201d in the browser.");
    auto requests = ui::Application::shared().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["type"], "download");
    EXPECT_EQ(requests.back()["name"], "notes.xyz");

    // The rating presenter and the XDG variables are put back so later tests see the host's
    // values.
    services::RatingPrompt::shared().setPresenter({});
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

TEST_F(SaveViewControllerTest, TrimAndPlayerOpenTheirScreensOnlyWhenTheyExist) {
    writeTone(docs() / "clip.wav", 1.0);
    open();
    const size_t depth = navigation->viewControllers().size();

    // The audio editor is not registered: nothing happens.
    tapSwipeButton(0, SaveViewController::kTrim);
    screen.advance(1);
    // Without an editor entry the stack keeps its depth.
    EXPECT_EQ(navigation->viewControllers().size(), depth);

    // The editor entry's open returns a StandIn that records the URL it got.
    context->slot<kit::AudioEditorEntry>().open = [](const std::string& url, const std::string&) {
        auto editor = std::make_shared<StandIn>();
        editor->audioURL = url;
        return editor;
    };
    tapSwipeButton(0, SaveViewController::kTrim);
    screen.advance(1);
    auto* editor = dynamic_cast<StandIn*>(navigation->topViewController());
    ASSERT_NE(editor, nullptr);
    // The editor got the row's file as a file URL.
    EXPECT_EQ(editor->audioURL, "file://" + (docs() / "clip.wav").string());
    navigation->popViewController(false);
    screen.advance(1);

    // A row opens the player on its file, with the library's own list as the queue; the
    // first player screen is the one the library keeps.
    ASSERT_FALSE(screen.tap(row(0)));
    screen.advance(1);
    auto* first = dynamic_cast<PRPlayerViewController*>(navigation->topViewController());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(controller->navigationItem().backBarButtonItem(), nullptr);
    // The library's back-button item has an empty title.
    EXPECT_EQ(controller->navigationItem().backBarButtonItem()->title(), "");
    auto& state = PlayerState::shared();
    // The shared player state keeps the player screen just opened.
    EXPECT_EQ(state.playerViewController().get(), first);
    // The queue is the library's own list object, compared by pointer, and the current item its
    // first record.
    EXPECT_EQ(state.mediaItems(), controller->files());
    EXPECT_EQ(state.mediaItem(), controller->files()->front());
    navigation->popViewController(false);
    screen.advance(1);
    ASSERT_FALSE(screen.tap(row(0)));
    screen.advance(1);
    // A second row tap puts another screen on top, yet the shared state keeps the first player
    // screen.
    EXPECT_NE(navigation->topViewController(), first);
    EXPECT_EQ(state.playerViewController().get(), first);
    navigation->popViewController(false);
    screen.runUntilIdle();
    // PlayerState is shared by the whole process, so it is reset before the next test.
    state.reset();
}

}  // namespace
}  // namespace sondrift::library

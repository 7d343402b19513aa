/*
 * Drives BeatViewController on a test screen with no real devices: SetUp rebuilds the storyboard
 * and screen registry, empties the shared history store and audio session, gives the microphone a
 * 120-BPM click file to play, and pushes the controller onto a navigation controller in the main
 * window. Each test taps buttons or answers pickers through their delegate calls, then advances or
 * drains the screen's clock before checking labels, progress, stored tempos, the "beatsFound"
 * default, the rating-prompt count and the files on disk. Shared singletons are reset in both
 * SetUp and TearDown, so no test sees another's history, prompt or microphone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "beat/BeatHistoryViewController.h"
#include "beat/BeatViewController.h"
#include "beat/Screens.h"
#include "kit/File.h"
#include "kit/Screens.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "tests/beat/BeatSignals.h"
#include "tests/beat/StoredTempos.h"
#include "tests/support/BadMedia.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TestScreen.h"

namespace sondrift::beat {
namespace {

namespace fs = std::filesystem;
using core::localizedString;
using testsupport::storedTempos;
using testsupport::writeClickTrack;
using testsupport::writeSilence;

// Names in the folder, compared before and after a run to prove that a folder was left as it was.
std::vector<std::string> listing(const fs::path& folder) {
    return sondrift::testing::folderListing(folder);
}

class BeatScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The storyboard is reset before both registries are filled, because the controller is
        // later instantiated by its name "BeatViewController" and needs the beat screens
        // registered.
        app::MainStoryboard::reset();
        kit::registerScreens(context);
        beat::registerScreens(context);
        services::SharedHistoryStore::resetSharedState();
        media::AudioSession::sharedInstance().resetForTesting();
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        // Thirty seconds of clicks at 120 BPM become the microphone's input, so a live take
        // records a beat the live-take test expects to measure near 120.
        const fs::path click = screen.env().home() / "click120.wav";
        writeClickTrack(click, 120, 30);
        ASSERT_TRUE(media::Microphone::shared().configure("wav:" + click.string()));
        // With the flag already set, no walkthrough is presented over the controller; the
        // walkthrough test clears it itself.
        core::UserDefaults::standard().setBool(BeatViewController::kWalkthroughFlag, true);
        // The presenter only counts, so the rating tests can check how often a prompt would have
        // been shown.
        services::RatingPrompt::shared().setPresenter([this](auto) { ++prompts; });

        // The blank root controller lets the beat screen be pushed now and popped later by the
        // walkthrough and cancellation tests.
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.runUntilIdle();
        vc =
            app::MainStoryboard::storyboard().instantiate<BeatViewController>("BeatViewController");
        ASSERT_TRUE(vc);
        navigation->pushViewController(vc, false);
        // Half a second of screen time lets the push finish; the assertion then checks the beat
        // screen is on top.
        screen.advance(0.5);
        ASSERT_EQ(navigation->topViewController(), vc.get());
    }

    // A prompt still showing is answered before its presenter is cleared, and the test's
    // references to the controllers go before the window drops its root, after which the screen is
    // drained again.
    void TearDown() override {
        screen.runUntilIdle();
        auto& prompt = services::RatingPrompt::shared();
        if (prompt.isShowing()) prompt.userChose(services::RatingPrompt::Choice::RemindLater);
        prompt.setPresenter(nullptr);
        vc.reset();
        navigation.reset();
        ui::Window::main().reset();
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        services::SharedHistoryStore::resetSharedState();
        // The microphone goes back to "silence", so a missing input file set by the failed-take
        // test cannot reach the next test.
        media::Microphone::shared().configure("silence");
        media::AudioSession::sharedInstance().resetForTesting();
    }

    fs::path documents(const std::string& name) { return screen.env().documents() / name; }

    // The saved-file picker's answer, as the picker gives it.
    void chooseSavedFile(const fs::path& path) {
        // The picker is skipped: its delegate call is made directly with a kit::File whose second
        // argument is empty, and one second of screen time lets the labels update.
        vc->didSelectFile(kit::File(path, std::nullopt));
        screen.advance(1.0);
    }

    // Through the source sheet to the music-library picker, which answers with the items.
    void pickFromMusicLibrary(const std::vector<media::MediaItem>& items) {
        // Each screen call must return no value; any returned value fails the test at once.
        ASSERT_EQ(screen.tap(vc->selectSongButton()), std::nullopt);
        screen.runUntilIdle();
        ASSERT_EQ(screen.tapAlertAction(localizedString("iTunesLibrary")), std::nullopt);
        screen.advance(0.5);
        // The music-library picker must be the controller the beat screen presents; its delegate
        // call then answers with the given items.
        auto* picker = dynamic_cast<ui::MusicPickerController*>(vc->presentedViewController());
        ASSERT_NE(picker, nullptr);
        vc->mediaPicker(*picker, items);
        screen.advance(1.0);
    }

    // The tempo button, then the analysis to its end.
    void measure() {
        // The tempo button is hidden until a song is chosen, so the assertion catches a test that
        // measures too early.
        ASSERT_FALSE(vc->getBPMButton()->isHidden());
        ASSERT_EQ(screen.tap(vc->getBPMButton()), std::nullopt);
        // Draining the screen lets the analysis run to its end; the extra half second gives the
        // labels time to show its result.
        screen.runUntilIdle();
        screen.advance(0.5);
    }

    // The tempo on the label, or nothing when it shows no number.
    std::optional<double> shownTempo() const {
        // strtod reports where parsing stopped: "121.3 BPM" yields 121.3, while a text such as
        // "BPM" consumes nothing, so end stays at the start and no tempo is returned.
        const std::string text = vc->lblBPM()->text();
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) return std::nullopt;
        return value;
    }

    std::vector<std::shared_ptr<services::BPMHistory>> history() { return storedTempos(); }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<BeatViewController> vc;
    int prompts = 0;
};

// On load only the source controls show; the layout numbers checked are a 36-point tempo-button
// radius, a select button rounded to half its height, and a 200-point live panel pinned to the
// bottom at full width.
TEST_F(BeatScreenTest, LoadsWithOnlyTheSourceControlsShown) {
    EXPECT_TRUE(vc->getBPMButton()->isHidden());
    EXPECT_TRUE(vc->stopButton()->isHidden());
    EXPECT_TRUE(vc->lblName()->isHidden());
    EXPECT_TRUE(vc->containerView()->isHidden());
    EXPECT_TRUE(vc->progressView()->isHidden());
    EXPECT_FALSE(vc->selectSongButton()->isHidden());
    EXPECT_EQ(vc->getBPMButton()->cornerRadius(), 36);
    EXPECT_EQ(vc->selectSongButton()->cornerRadius(), vc->selectSongButton()->frame().height() / 2);
    EXPECT_EQ(vc->containerView()->cornerRadius(), 8);
    ASSERT_NE(vc->recordView(), nullptr);
    EXPECT_TRUE(vc->recordView()->isHidden());
    EXPECT_EQ(vc->recordView()->frame().height(), 200);
    EXPECT_EQ(vc->recordView()->frame().maxY(), vc->view()->frame().height());
    EXPECT_EQ(vc->recordView()->frame().width(), vc->view()->frame().width());
    EXPECT_EQ(vc->recordSongButton()->titleForState(ui::Button::State::Normal),
              localizedString("Live"));
}

// The setup's controller is popped, the flag cleared and a fresh controller pushed: the
// walkthrough appears and the flag is set again, so a later visit skips it.
TEST_F(BeatScreenTest, TheWalkthroughShowsOnTheFirstVisitOnly) {
    EXPECT_EQ(vc->presentedViewController(), nullptr) << "the flag was set before";
    navigation->popViewController(false);
    screen.advance(0.5);
    core::UserDefaults::standard().setBool(BeatViewController::kWalkthroughFlag, false);
    auto first = app::MainStoryboard::storyboard().instantiate<BeatViewController>(
        "BeatViewController");
    navigation->pushViewController(first, false);
    screen.advance(0.5);
    EXPECT_NE(dynamic_cast<ui::WalkthroughViewController*>(first->presentedViewController()),
              nullptr);
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey(BeatViewController::kWalkthroughFlag));
    first->dismiss(false);
    screen.advance(0.5);
}

// The picker is opened from the sheet and then popped without a choice, so the file is chosen
// through the same delegate call as every other test; localFile and noDelete mark it as a file
// that must survive measuring.
TEST_F(BeatScreenTest, ASavedFileIsMeasuredStoredAndKept) {
    const fs::path song = documents("Saved Click.wav");
    writeClickTrack(song, 120, 30);
    // Through the source sheet to the picker, as the user goes.
    ASSERT_EQ(screen.tap(vc->selectSongButton()), std::nullopt);
    screen.runUntilIdle();
    ASSERT_EQ(screen.tapAlertAction(localizedString("SavedFiles")), std::nullopt);
    screen.advance(0.5);
    auto* picker =
        dynamic_cast<kit::SelectSavedFileViewController*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->minLenght());
    navigation->popViewController(false);
    screen.advance(0.5);
    chooseSavedFile(song);

    EXPECT_EQ(vc->lblName()->text(), "Saved Click");
    EXPECT_EQ(vc->lblBPM()->text(), localizedString("BPM2"));
    EXPECT_EQ(vc->lblPercent()->text(), localizedString("BPMProgress2"));
    EXPECT_TRUE(vc->localFile());
    EXPECT_TRUE(vc->finder()->noDelete());
    measure();

    auto tempo = shownTempo();
    ASSERT_TRUE(tempo) << vc->lblBPM()->text();
    EXPECT_NEAR(*tempo, 121, 2);
    // Progress above 0.9 is enough here; the stored tempo must match the label within 0.05.
    EXPECT_GT(vc->progressView()->progress(), 0.9);
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name(), "Saved Click");
    EXPECT_NEAR(entries[0]->bpm(), *tempo, 0.05);
    EXPECT_TRUE(fs::exists(song));
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("beatsFound"), 1);
    EXPECT_EQ(prompts, 0);
}

// A silent documents file sits beside the library song; the documents listing must be identical
// afterwards, so measuring the library item neither writes over nor removes anything there, and
// the temporary folder ends empty.
TEST_F(BeatScreenTest, AMusicLibraryItemLeavesTheDocumentsFolderAsItWas) {
    writeClickTrack(screen.env().music() / "Library Click.wav", 120, 30);
    writeSilence(documents("Library-Click.wav"), 1);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    const auto before = listing(screen.env().documents());

    pickFromMusicLibrary(items);
    EXPECT_EQ(vc->lblName()->text(), "Library Click");
    // A library item shows the plain "BPM" and "Progress" texts instead of the saved-file keys
    // checked in the saved-file test.
    EXPECT_EQ(vc->lblBPM()->text(), "BPM");
    EXPECT_EQ(vc->lblPercent()->text(), "Progress");
    EXPECT_FALSE(vc->localFile());
    measure();

    auto tempo = shownTempo();
    ASSERT_TRUE(tempo) << vc->lblBPM()->text();
    EXPECT_NEAR(*tempo, 121, 2);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(listing(screen.env().documents()), before);
    EXPECT_TRUE(listing(screen.env().tmp()).empty());
}

// Ten seconds of silence must show the not-found text and a file never written the read-failed
// text; neither stores a tempo or raises the count, and the silent file stays.
TEST_F(BeatScreenTest, SilenceAndAMissingFileShowNoTempoAndStoreNothing) {
    struct Case {
        const char* name;
        bool make;
        const char* shownKey;
    };
    for (const Case& c :
         {Case{"Quiet.wav", true, "BPMNotFound"}, Case{"Gone.wav", false, "BPMReadFailed"}}) {
        SCOPED_TRACE(c.name);
        if (c.make) writeSilence(documents(c.name), 10);
        chooseSavedFile(documents(c.name));
        measure();
        EXPECT_EQ(vc->lblBPM()->text(), localizedString(c.shownKey));
        EXPECT_EQ(shownTempo(), std::nullopt);
    }
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("beatsFound"), 0);
    EXPECT_TRUE(fs::exists(documents("Quiet.wav")));
}

// Any song the library lists is measured to the end; one that cannot be read says so on the
// label and, in an alert, why.
TEST_F(BeatScreenTest, LibrarySongsOfEveryKindAreMeasuredAndABrokenOneSaysWhy) {
    // Each listed library song is picked on its own and must reach 100% with no alert; a broken
    // saved file afterwards must name the failure on both the label and the alert.
    ASSERT_TRUE(testsupport::writeEncodedClickTrack(screen.env().music() / "Flac Click.flac",
                                                    "flac", "flac", 120, 10));
    ASSERT_TRUE(testsupport::writeEncodedClickTrack(screen.env().music() / "Ogg Click.ogg", "ogg",
                                                    "libvorbis", 120, 10));
    media::MusicLibrary::shared().reload();
    const auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        SCOPED_TRACE(item.title);
        pickFromMusicLibrary({item});
        measure();
        auto tempo = shownTempo();
        ASSERT_TRUE(tempo) << vc->lblBPM()->text();
        EXPECT_NEAR(*tempo, 121, 3);
        EXPECT_EQ(vc->lblPercent()->text(), "Progress: 100%");
        EXPECT_EQ(vc->progressView()->progress(), 1.0f);
        EXPECT_EQ(screen.alert(), nullptr);
    }
    EXPECT_EQ(history().size(), 2u);

    sondrift::testing::writeNotASound(documents("Broken.flac"));
    chooseSavedFile(documents("Broken.flac"));
    measure();
    EXPECT_EQ(vc->lblBPM()->text(), localizedString("BPMReadFailed"));
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), localizedString("BPMReadFailed"));
    // The alert's message ends with a full stop, unlike the bare error words the model itself
    // reports.
    EXPECT_EQ(screen.alert()->message(), "The song is damaged or is not in a sound format.");
    ASSERT_EQ(screen.tapAlertAction(localizedString("OK")), std::nullopt);
    EXPECT_EQ(history().size(), 2u);
}

// The first tap on the live button starts a take: the panel shows, the history button hides and
// the button reads "Stop".
TEST_F(BeatScreenTest, ALiveTakeIsMeasuredAndItsFileRemoved) {
    ASSERT_EQ(screen.tap(vc->recordSongButton()), std::nullopt);
    screen.runUntilIdle();
    EXPECT_TRUE(vc->isRecording());
    EXPECT_FALSE(vc->recordView()->isHidden());
    EXPECT_TRUE(vc->showHistoryButton()->isHidden());
    EXPECT_EQ(vc->recordSongButton()->titleForState(ui::Button::State::Normal),
              localizedString("Stop"));
    // Twenty seconds of screen time record about twenty seconds of the microphone's clicks before
    // the second tap ends the take.
    screen.advance(20);
    ASSERT_EQ(screen.tap(vc->recordSongButton()), std::nullopt);
    EXPECT_FALSE(vc->isRecording());
    EXPECT_EQ(vc->lblName()->text(), localizedString("Recording"));
    EXPECT_FALSE(vc->showHistoryButton()->isHidden());
    // The tempo button is tapped at once: the analysis waits for the take's file.
    measure();
    // The tempo was asked for while the take's file may still be written; this extra time lets the
    // take end and the waiting analysis run.
    screen.advance(1.0);
    screen.runUntilIdle();

    auto tempo = shownTempo();
    ASSERT_TRUE(tempo) << vc->lblBPM()->text();
    EXPECT_NEAR(*tempo, 120, 2);
    // Once measured, the take's file "record.wav" is removed, and the tempo is stored under the
    // localized "Recording" name.
    EXPECT_FALSE(fs::exists(documents("record.wav")));
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name(), localizedString("Recording"));
}

TEST_F(BeatScreenTest, AFailedTakeEndsTheLiveModeWithAnAlert) {
    // The microphone is pointed at a file that is never written, so starting a take fails, shows
    // an alert and leaves live mode as it was before the tap.
    ASSERT_TRUE(media::Microphone::shared().configure(
        "wav:" + (screen.env().home() / "missing.wav").string()));
    ASSERT_EQ(screen.tap(vc->recordSongButton()), std::nullopt);
    screen.advance(0.5);
    screen.runUntilIdle();
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), localizedString("BeatRecordFailed"));
    EXPECT_FALSE(vc->isRecording());
    EXPECT_TRUE(vc->recordView()->isHidden());
    EXPECT_FALSE(vc->showHistoryButton()->isHidden());
    EXPECT_EQ(vc->recordSongButton()->titleForState(ui::Button::State::Normal),
              localizedString("Live"));
    ASSERT_EQ(screen.tapAlertAction(localizedString("OK")), std::nullopt);
}

// The same ten-second song is measured four times; the count rises each time, and only the third
// result brings a prompt, which is answered each time so it cannot stay open.
TEST_F(BeatScreenTest, TheThirdTempoFoundAsksForARating) {
    const fs::path song = documents("Song.wav");
    writeClickTrack(song, 120, 10);
    for (int found = 1; found <= 4; ++found) {
        SCOPED_TRACE(found);
        chooseSavedFile(song);
        measure();
        ASSERT_TRUE(shownTempo());
        EXPECT_EQ(core::UserDefaults::standard().integerForKey("beatsFound"), found);
        EXPECT_EQ(prompts, found >= 3 ? 1 : 0);
        if (services::RatingPrompt::shared().isShowing())
            services::RatingPrompt::shared().userChose(services::RatingPrompt::Choice::RemindLater);
    }
    EXPECT_EQ(history().size(), 4u);
}

// A new take, a stop or leaving the screen cancels the running analysis: it reports nothing,
// and the file it was reading is not deleted under a new take.
TEST_F(BeatScreenTest, ARunningAnalysisIsCancelledByATakeAStopOrLeaving) {
    // Stopping through onBtnStop right after the tap ends the analysis, and the label returns to
    // its waiting text.
    const fs::path song = documents("Long.wav");
    writeClickTrack(song, 120, 30);

    chooseSavedFile(song);
    ASSERT_EQ(screen.tap(vc->getBPMButton()), std::nullopt);
    vc->onBtnStop();
    screen.runUntilIdle();
    EXPECT_EQ(vc->lblBPM()->text(), localizedString("BPM2"));

    chooseSavedFile(song);
    ASSERT_EQ(screen.tap(vc->getBPMButton()), std::nullopt);
    // Starting a take while analysing stops the finder at once; two seconds are then recorded and
    // ended.
    ASSERT_EQ(screen.tap(vc->recordSongButton()), std::nullopt);
    EXPECT_FALSE(vc->finder()->isAnalysing());
    screen.advance(2);
    ASSERT_EQ(screen.tap(vc->recordSongButton()), std::nullopt);
    screen.runUntilIdle();
    EXPECT_EQ(vc->lblBPM()->text(), localizedString("BPM2"));
    // The new take is whole: the cancelled analysis neither deleted nor disturbed it.
    const auto take = sondrift::testing::readWav(documents("record.wav"));
    EXPECT_TRUE(take.valid);
    EXPECT_GT(take.frames(), 44100);

    chooseSavedFile(song);
    ASSERT_EQ(screen.tap(vc->getBPMButton()), std::nullopt);
    // The test keeps its own reference to the finder, so it can check that popping the screen
    // stopped the analysis.
    auto finder = vc->finder();
    navigation->popViewController(false);
    screen.advance(0.5);
    EXPECT_FALSE(finder->isAnalysing());
    screen.runUntilIdle();

    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(fs::exists(song));
}

TEST_F(BeatScreenTest, TheHistoryListsNewestFirstAndDeletesBySwipe) {
    // Three entries are stored one second apart with tempos 100 to 102, so "Song 2" is newest and
    // must be the first row.
    auto context = services::SharedHistoryStore::sharedContext();
    const auto now = services::currentDate();
    for (int i = 0; i < 3; ++i) {
        auto entry = context->insertNewObject<services::BPMHistory>();
        entry->setName("Song " + std::to_string(i));
        entry->setBpm(100.0f + i);
        entry->setAuto_id(static_cast<std::uint32_t>(i));
        entry->setCurrent_date(now + std::chrono::seconds(i));
    }
    ASSERT_TRUE(context->save());

    ASSERT_EQ(screen.tap(vc->showHistoryButton()), std::nullopt);
    screen.advance(0.5);
    auto* historyScreen = dynamic_cast<BeatHistoryViewController*>(vc->presentedViewController());
    ASSERT_NE(historyScreen, nullptr);
    ui::TableView* table = historyScreen->tableView();
    ASSERT_EQ(table->numberOfRows(0), 3);
    auto* first = table->cellForRow({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reuseIdentifier(), "SimpleTableItem");
    EXPECT_EQ(first->textLabel()->text(), "Song 2: 102.0 BPM");
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "Song 0: 100.0 BPM");

    // A left swipe shows "Delete"; its tap deletes the row and the entry.
    auto* middle = table->cellForRow({0, 1});
    // A left swipe on the middle row ("Song 1") shows one "Delete" button; tapping it removes both
    // the row and the stored entry.
    ASSERT_EQ(screen.input(middle, "swipe", "left"), std::nullopt);
    ASSERT_EQ(middle->rightButtons().size(), 1u);
    EXPECT_EQ(middle->rightButtons()[0]->titleForState(ui::Button::State::Normal), "Delete");
    ASSERT_EQ(screen.tap(middle->rightButtons()[0]), std::nullopt);
    screen.runUntilIdle();
    EXPECT_EQ(table->numberOfRows(0), 2);
    auto names = history();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]->name(), "Song 2");
    EXPECT_EQ(names[1]->name(), "Song 0");
    // Stored: a fresh store sees the deletion.
    services::SharedHistoryStore::resetSharedState();
    EXPECT_EQ(history().size(), 2u);

    ASSERT_EQ(screen.tap(historyScreen->backButton()), std::nullopt);
    screen.advance(0.5);
    EXPECT_EQ(vc->presentedViewController(), nullptr);
}

// A library song's title may be long (a tag of two hundred Japanese characters is 600 bytes):
// its history row still ends with its tempo and holds whole characters only.
TEST_F(BeatScreenTest, AHistoryRowOfALongTitleKeepsItsTempo) {
    std::string title;
    // Two hundred three-byte characters make a 600-byte title; the row must hold the whole title
    // followed by ": 120.0 BPM".
    for (int i = 0; i < 200; ++i) title += "\xE6\x97\xA5";  // 日
    auto context = services::SharedHistoryStore::sharedContext();
    auto entry = context->insertNewObject<services::BPMHistory>();
    entry->setName(title);
    entry->setBpm(120.0f);
    entry->setAuto_id(1);
    entry->setCurrent_date(services::currentDate());
    ASSERT_TRUE(context->save());

    ASSERT_EQ(screen.tap(vc->showHistoryButton()), std::nullopt);
    screen.advance(0.5);
    auto* historyScreen = dynamic_cast<BeatHistoryViewController*>(vc->presentedViewController());
    ASSERT_NE(historyScreen, nullptr);
    auto* row = historyScreen->tableView()->cellForRow({0, 0});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->textLabel()->text(), title + ": 120.0 BPM");
    ASSERT_EQ(screen.tap(historyScreen->backButton()), std::nullopt);
    screen.advance(0.5);
}

}  // namespace
}  // namespace sondrift::beat

// The recognition screens driven headlessly on the manual clock: takes of a catalogue song,
// silence, a cancelled take, a failed microphone, an empty or unfinished catalogue; the
// history list and its deletion; the top ten; the video search addresses.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "app/WebViewController.h"
#include "kit/entry/SongRecognitionEntry.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/CoverArt.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnManager.h"
#include "platform/services/History.h"
#include "platform/services/Metadata.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/services/TrackCountStore.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/Window.h"
#include "recognition/HistoryViewController.h"
#include "recognition/RecognizeSelectViewController.h"
#include "recognition/Screens.h"
#include "recognition/SongMusicViewController.h"
#include "recognition/Top10ViewController.h"
#include "tests/recognition/RecognitionSignals.h"
#include "tests/support/TestScreen.h"

namespace sondrift::recognition {
namespace {

namespace fs = std::filesystem;
using core::localizedString;
using Finding = SongMusicViewController::Finding;

// Walks the main window's presented controllers in order and returns the first whose dynamic type
// is T, or nullptr when none is. The pointer is not owned and is only good while the window still
// presents that controller, so callers assert it is non-null before using it.
template <class T>
T* presented() {
    for (const auto& screen : ui::Window::main().presentedControllers())
        if (auto* found = dynamic_cast<T*>(screen.get())) return found;
    return nullptr;
}

// Each test starts from a fresh storyboard, history store and audio session, a null output mixer,
// and a navigation controller over a blank root as the window's root. The recognition screen
// itself is pushed later by open() or by the test, and is held in vc so TearDown can release it in
// order.
class RecognitionScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The storyboard is process-wide, so it is emptied before this test's context registers
        // the app's screens and then the recognition screens on top of them.
        app::MainStoryboard::reset();
        app::MainStoryboard::registerAll(context);
        recognition::registerScreens(context);
        // Clearing the shared history here is what lets the tests expect exact counts such as 1u
        // and 2u from historyCount().
        services::SharedHistoryStore::resetSharedState();
        media::AudioSession::sharedInstance().resetForTesting();
        // The "null" output lets the screens run without an audio device. If that configuration is
        // refused, the ASSERT ends SetUp and with it the test.
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        core::UserDefaults::standard().setBool(ui::WalkthroughPages::kChimecraftFlag, true);
        // The music folder exists by default; tests that need it missing or empty remove or
        // rebuild it themselves.
        fs::create_directories(screen.env().music());
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        // Lets the root's setup finish on the manual clock before the test body runs.
        screen.runUntilIdle();
    }

    void TearDown() override {
        // Pending work is drained first, so an identification still queued finishes against the
        // catalogue before the screen, the navigation and the window are released.
        screen.runUntilIdle();
        // The catalogue's pass over this home ends before the home goes.
        services::GnManager::catalogue()->waitForIndexing();
        vc.reset();
        navigation.reset();
        ui::Window::main().reset();
        // This drain runs whatever is still queued after the screen, navigation and window are
        // gone, before the storyboard and shared history are cleared.
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        services::SharedHistoryStore::resetSharedState();
        // The microphone goes back to silence so a clip configured by one test is not heard by the
        // next.
        media::Microphone::shared().configure("silence");
        media::AudioSession::sharedInstance().resetForTesting();
    }

    // Two songs in the music folder; the microphone hears seven seconds of the first.
    void catalogueAndClip() {
        // Seed 21 gives the first song and seed 22 a different second one, both 30 s long. The
        // clip is slice(first, 10, 7): samples 441000 up to 441000 + 308700, which lies well
        // inside the song's 1323000 samples.
        const auto first = testsupport::tune(21, 30);
        testsupport::writeTune(screen.env().music() / "First Song.wav", first);
        testsupport::writeTune(screen.env().music() / "Second Song.wav", testsupport::tune(22, 30));
        microphone(testsupport::slice(first, 10, 7));
    }

    void microphone(const std::vector<std::int16_t>& heard) {
        // The heard clip is written into the test home and handed to the shared microphone as a
        // "wav:" source. An ASSERT failure here marks the test failed but returns only from this
        // helper, so the caller keeps running with the previous source.
        const fs::path clip = screen.env().home() / "heard.wav";
        testsupport::writeTune(clip, heard);
        ASSERT_TRUE(media::Microphone::shared().configure("wav:" + clip.string()));
    }

    // Pushes the screen as the menu does and waits for the catalogue's first pass.
    void open(bool waitForCatalogue = true) {
        // The screen is instantiated by its storyboard identifier and pushed without animation.
        // Half a second on the manual clock lets the push and the screen's appearance run before
        // the top controller is checked.
        vc = app::MainStoryboard::storyboard().instantiate<SongMusicViewController>(
            "SongMusicViewController");
        ASSERT_TRUE(vc);
        navigation->pushViewController(vc, false);
        screen.advance(0.5);
        ASSERT_EQ(navigation->topViewController(), vc.get());
        // Callers that pass false wait for the catalogue themselves, at the point where they need
        // it.
        if (waitForCatalogue) services::GnManager::catalogue()->waitForIndexing();
    }

    // The tap is expected to answer std::nullopt; any other answer fails the assertion here.
    void press() { ASSERT_EQ(screen.tap(vc->centerButton()), std::nullopt); }

    // A whole take: the press, six seconds, the identification and its result.
    void recognise() {
        // The take timer fires within the extra 0.2 s and the first drain lets the identification
        // run. The further half second and the second drain let the result reach the screen before
        // the test inspects it.
        press();
        ASSERT_TRUE(vc->recordView()->isRecording());
        screen.advance(SongMusicViewController::kTakeSeconds + 0.2);
        screen.runUntilIdle();
        screen.advance(0.5);
        screen.runUntilIdle();
    }

    // Counts every History entry in the shared store; a fetch that yields nothing counts as zero
    // rather than failing.
    std::size_t historyCount() {
        auto entries =
            services::SharedHistoryStore::sharedContext()->executeFetchRequest<services::History>();
        return entries ? entries->size() : 0;
    }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<SongMusicViewController> vc;
};

TEST_F(RecognitionScreenTest, LoadsWithThePanelOutOfSightAndTheTabBar) {
    open();
    EXPECT_EQ(vc->navigationItem().title(), localizedString("MainTutorialTitle3"));
    EXPECT_TRUE(vc->hasKit());
    // A y of Window::kHeight puts the panel just below the window's visible height, which is how
    // "out of sight" is checked.
    EXPECT_EQ(vc->resultsContainer()->frame().y(), ui::Window::kHeight);
    EXPECT_EQ(vc->recordView()->alpha(), 0);
    EXPECT_TRUE(vc->listenButton()->isHidden());
    EXPECT_TRUE(vc->statusLabel()->isHidden());
    ASSERT_TRUE(vc->centerButton());
    EXPECT_FALSE(vc->centerButton()->isOpened());
    // The first and third tab items carry tags 1 and 2. The top-ten and history tests below open
    // their screens through items 0 and 2.
    EXPECT_EQ(vc->menuTabBar()->items()[0]->tag, 1);
    EXPECT_EQ(vc->menuTabBar()->items()[2]->tag, 2);
    EXPECT_EQ(vc->menuTabBar()->items()[0]->image->name(), "tab_top10");
}

TEST_F(RecognitionScreenTest, ACatalogueSongIsShownCountedAndKeptThenCountedAgain) {
    catalogueAndClip();
    open();
    recognise();
    ASSERT_EQ(vc->lastFinding(), Finding::Match);
    // An untagged song: its file's name as the title, and no empty fields.
    EXPECT_EQ(vc->songLabel()->text(), "Song: First Song");
    EXPECT_FALSE(vc->songLabel()->isHidden());
    EXPECT_TRUE(vc->albumLabel()->isHidden());
    EXPECT_TRUE(vc->artistLabel()->isHidden());
    EXPECT_EQ(vc->resultsContainer()->frame(), vc->resultsFrame());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(vc->recognizingOn());
    EXPECT_FALSE(vc->centerButton()->isOpened());
    ASSERT_TRUE(vc->albumArtImageView()->image());
    EXPECT_EQ(vc->albumArtImageView()->image()->name(), "Chimecraft_icon");
    // The search string joins artist and title with a space. With no artist the leading space
    // stays, giving " First Song".
    EXPECT_EQ(vc->searchString(), " First Song");
    // After one recognition, this track's count is 1 and one History entry is stored.
    EXPECT_EQ(vc->lastTimesRecognized(), 1);
    EXPECT_EQ(historyCount(), 1u);
    // The take's own file is gone once it was identified; the next take records afresh.
    EXPECT_FALSE(fs::exists(SongMusicViewController::fullPathAtCache("recordTemp2-1.wav")));

    // The same song heard again counts against the same track. The top list therefore stays at one
    // record with a count of 2, while the history gains a second entry.
    recognise();
    ASSERT_EQ(vc->lastFinding(), Finding::Match);
    EXPECT_EQ(vc->lastTimesRecognized(), 2);
    EXPECT_EQ(historyCount(), 2u);
    auto top = services::TrackCountStore::shared()->topTracks();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].timesRecognized, 2);
    EXPECT_EQ(top[0].trackTitle, "First Song");
    EXPECT_FALSE(top[0].albumImage.empty());  // the placeholder's picture

    // Sharing quotes the song.
    ASSERT_EQ(screen.tap(vc->facebookButton()), std::nullopt);
    screen.advance(0.5);
    // The share sheet is found among the window's presented controllers; its first item is the
    // text quoting the title.
    auto* sheet = presented<ui::ActivityViewController>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->items().empty());
    EXPECT_EQ(sheet->items()[0].value, "I just recognized First Song using The Sondrift!");
    // Share posts on the social network's page, Tweet on the micro-blog's, with the cover.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Copy and Open facebook.com",
                                                                "Mail", "Copy", "Cancel"}));
    // The first sheet is cancelled, and half a second passes before the next tap. Otherwise
    // presented<> could find the old sheet instead of the new one.
    ASSERT_EQ(screen.tap(sheet->buttonTitled("Cancel")), std::nullopt);
    screen.advance(0.5);
    ASSERT_EQ(screen.tap(vc->twitterButton()), std::nullopt);
    screen.advance(0.5);
    auto* tweet = presented<ui::ActivityViewController>();
    ASSERT_NE(tweet, nullptr);
    EXPECT_EQ(tweet->buttonTitles(),
              (std::vector<std::string>{"Copy and Open twitter.com", "Mail", "Copy",
                                        "Save to Downloads", "Cancel"}));
    // Copy and Open leaves two requests with the application: the quoted text, then the page
    // address. That is why at least two requests are asserted before the last two are read.
    ASSERT_EQ(screen.tap(tweet->buttonTitled("Copy and Open twitter.com")), std::nullopt);
    screen.advance(0.5);
    auto requests = ui::Application::shared().requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2]["text"],
              "I just recognized First Song using The Sondrift!");
    EXPECT_EQ(requests.back()["url"], "https://twitter.com/sondrift");

    // A micro-blog page that is no public address leaves nowhere to tweet: the phone says so.
    std::ofstream(screen.env().home() / "config.json") << R"({"microBlogPage": "http://127.0.0.1/me"})";
    // The config file is written between two taps, so this tap is expected to read the loopback
    // page afresh. It ends in an alert instead of a sheet.
    ASSERT_EQ(screen.tap(vc->twitterButton()), std::nullopt);
    screen.advance(0.5);
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Error");
    EXPECT_EQ(alert->message(), "Please login to Twitter!");
    EXPECT_EQ(presented<ui::ActivityViewController>(), nullptr);
}

TEST_F(RecognitionScreenTest, ANewTakeWhileTheLastIsIdentifiedDisturbsNeither) {
    catalogueAndClip();
    open();
    press();
    // Without a drain after the take time, the first identification has started but not finished,
    // so the second press lands while it runs.
    screen.advance(SongMusicViewController::kTakeSeconds + 0.2);
    // The first take is being identified from its own file; the second records at once.
    EXPECT_EQ(vc->identificationsStarted(), 1);
    press();
    EXPECT_TRUE(vc->recordView()->isRecording());
    screen.advance(SongMusicViewController::kTakeSeconds + 0.2);
    screen.runUntilIdle();
    screen.advance(0.5);
    screen.runUntilIdle();
    // Both takes are identified as the same song and both are kept. Neither numbered take file,
    // "-1" nor "-2", remains.
    EXPECT_EQ(vc->identificationsStarted(), 2);
    EXPECT_EQ(vc->identificationsFinished(), 2);
    EXPECT_EQ(vc->lastFinding(), Finding::Match);
    EXPECT_EQ(historyCount(), 2u);
    EXPECT_EQ(services::TrackCountStore::shared()->topTracks()[0].timesRecognized, 2);
    for (const char* name : {"recordTemp2-1.wav", "recordTemp2-2.wav"})
        EXPECT_FALSE(fs::exists(SongMusicViewController::fullPathAtCache(name))) << name;
}

TEST_F(RecognitionScreenTest, ARecognitionThatEndsAfterTheScreenWentIsStillCountedAndKept) {
    catalogueAndClip();
    open();
    press();
    screen.advance(SongMusicViewController::kTakeSeconds + 0.2);
    // The take has ended and its identification runs; the user leaves.
    navigation->popViewController(false);
    // A weak pointer checks below that the popped screen was really freed while its identification
    // went on.
    std::weak_ptr<SongMusicViewController> gone = vc;
    vc.reset();
    screen.runUntilIdle();
    screen.advance(0.5);
    screen.runUntilIdle();
    EXPECT_TRUE(gone.expired());
    // The finding is still stored after the screen is gone: one history entry and one counted
    // track.
    EXPECT_EQ(historyCount(), 1u);
    ASSERT_EQ(services::TrackCountStore::shared()->topTracks().size(), 1u);
}

TEST_F(RecognitionScreenTest, LeavingTheScreenPausesTheTakeAndComingBackResumesIt) {
    catalogueAndClip();
    open();
    press();
    screen.advance(2);
    // Two seconds into the take, calling the appearance methods directly pauses the recorder and
    // then resumes it.
    vc->viewWillDisappear(false);
    EXPECT_TRUE(vc->recordView()->isPaused());
    vc->viewWillAppear(false);
    EXPECT_TRUE(vc->recordView()->isRecording());
    // Advancing a full take length from here passes the take's end whether or not the paused time
    // counted, since two seconds had already run.
    screen.advance(SongMusicViewController::kTakeSeconds);
    screen.runUntilIdle();
    screen.advance(0.5);
    screen.runUntilIdle();
    EXPECT_EQ(vc->lastFinding(), Finding::Match);
}

TEST_F(RecognitionScreenTest, ACancelledTakeIsNotIdentifiedAndTheNextOneIs) {
    catalogueAndClip();
    open();
    press();
    screen.advance(2);
    // While the take records, the centre button is open, and a second press on it cancels the
    // take.
    EXPECT_TRUE(vc->centerButton()->isOpened());
    press();  // cancel
    screen.runUntilIdle();
    screen.advance(0.5);
    screen.runUntilIdle();
    EXPECT_FALSE(vc->recognizingOn());
    // Once the cancel has been handled its flag reads false, and no identification was started for
    // the cancelled take.
    EXPECT_FALSE(vc->identificaitonCanceled());
    EXPECT_EQ(vc->identificationsStarted(), 0);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(vc->centerButton()->isOpened());

    // A full take after the cancel is identified as usual, so the cancel leaves nothing behind
    // that blocks the next take.
    recognise();
    EXPECT_EQ(vc->identificationsStarted(), 1);
    EXPECT_EQ(vc->lastFinding(), Finding::Match);
    EXPECT_EQ(historyCount(), 1u);
}

TEST_F(RecognitionScreenTest, SilenceGivesTheNoResultTextAndStoresNothing) {
    // One song of seed 23 is catalogued, but the microphone hears silence, so the take matches
    // nothing. Nothing is stored, and the results panel stays below the window.
    testsupport::writeTune(screen.env().music() / "Only Song.wav", testsupport::tune(23, 20));
    ASSERT_TRUE(media::Microphone::shared().configure("silence"));
    open();
    recognise();
    EXPECT_EQ(vc->lastFinding(), Finding::NoResult);
    EXPECT_EQ(ui::ProgressHUD::status(), localizedString("NoResults"));
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Info);
    EXPECT_EQ(historyCount(), 0u);
    EXPECT_TRUE(services::TrackCountStore::shared()->topTracks().empty());
    EXPECT_EQ(vc->resultsContainer()->frame().y(), ui::Window::kHeight);
}

TEST_F(RecognitionScreenTest, AnEmptyMusicFolderSaysThereIsNothingToRecognise) {
    // The microphone hears seed 24's tune while the music folder is empty, so the finding is
    // NoCatalogue rather than NoResult.
    microphone(testsupport::tune(24, 7));
    open();
    recognise();
    EXPECT_EQ(vc->lastFinding(), Finding::NoCatalogue);
    EXPECT_EQ(ui::ProgressHUD::status(), localizedString("NoCatalogue"));
    EXPECT_EQ(historyCount(), 0u);
}

TEST_F(RecognitionScreenTest, ACatalogueThatCannotBeStoredIsSaidUpFrontAndAfterATake) {
    // A catalogue that cannot be stored never finishes its first pass: the screen says that it
    // cannot learn the music, not that it is still learning it.
    fs::create_directories(screen.env().caches() / services::FingerprintCatalogue::kFileName);
    catalogueAndClip();
    // The screen opens without waiting. The test then waits for the pass and drains, so the
    // label's status update has been delivered before it is read.
    open(false);
    services::GnManager::catalogue()->waitForIndexing();
    screen.runUntilIdle();
    const std::string status = "The catalogue of your music cannot be stored.";
    EXPECT_FALSE(vc->catalogueLabel()->isHidden());
    EXPECT_EQ(vc->catalogueLabel()->text(), status);
    // After a take, the finding names the unavailable catalogue and the label keeps the same
    // status.
    recognise();
    EXPECT_EQ(vc->lastFinding(), Finding::CatalogueUnavailable);
    EXPECT_EQ(ui::ProgressHUD::status(), localizedString("CatalogueUnavailable"));
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Info);
    EXPECT_EQ(vc->catalogueLabel()->text(), status);
    EXPECT_EQ(historyCount(), 0u);
}

TEST_F(RecognitionScreenTest, TheScreenSaysUpFrontWhenTheMusicFolderIsMissingOrEmpty) {
    struct Case {
        const char* what;
        bool makeFolder;
        std::string text;
    };
    // The clip is configured once. Each case rebuilds the music folder from scratch, removing it
    // and recreating it only for the empty case.
    microphone(testsupport::tune(24, 7));
    for (const Case& c : {Case{"missing", false, "The music folder is missing."},
                          Case{"empty", true, localizedString("NoCatalogue")}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(screen.env().music());
        if (c.makeFolder) fs::create_directories(screen.env().music());
        open();
        screen.runUntilIdle();
        // Said on opening, before any take.
        EXPECT_FALSE(vc->catalogueLabel()->isHidden());
        EXPECT_EQ(vc->catalogueLabel()->text(), c.text);
        // A take says the same, not that the catalogue is still being learnt.
        recognise();
        EXPECT_EQ(ui::ProgressHUD::status(), c.text);
        // Each case pops and releases its screen and drains, so the next case opens a new screen
        // over the changed folder.
        navigation->popViewController(false);
        vc.reset();
        screen.runUntilIdle();
    }
}

TEST_F(RecognitionScreenTest, LeavingTheScreenDuringATakeLeavesNoTakeFile) {
    catalogueAndClip();
    open();
    press();
    screen.advance(2);
    // kTakeFile names the file the take records into; two seconds in, it already exists.
    const fs::path take = SongMusicViewController::fullPathAtCache(SongMusicViewController::kTakeFile);
    ASSERT_TRUE(fs::exists(take));
    navigation->popViewController(false);
    std::weak_ptr<SongMusicViewController> gone = vc;
    // After the pop, the screen is released and the clock runs past the take's end. The screen
    // must be freed, its take file removed and nothing stored.
    vc.reset();
    screen.runUntilIdle();
    screen.advance(SongMusicViewController::kTakeSeconds);
    screen.runUntilIdle();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(fs::exists(take));
    EXPECT_EQ(historyCount(), 0u);
}

TEST_F(RecognitionScreenTest, ATakeWithoutAMicrophoneStopsTheSpinnerAndShowsAnAlert) {
    // The microphone is pointed at a clip that does not exist, so the take fails as it starts.
    ASSERT_TRUE(media::Microphone::shared().configure(
        "wav:" + (screen.env().home() / "missing.wav").string()));
    open();
    press();
    screen.runUntilIdle();
    screen.advance(0.5);
    // The failure must undo everything the press began and never reach identification.
    EXPECT_FALSE(vc->recognizingOn());
    EXPECT_FALSE(vc->loadingIndicator()->isAnimating());
    EXPECT_TRUE(vc->loadingIndicator()->isHidden());
    EXPECT_FALSE(vc->centerButton()->isOpened());
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), localizedString("RecognitionFailed"));
    EXPECT_EQ(vc->identificationsStarted(), 0);
}

TEST_F(RecognitionScreenTest, AutoStartBeginsATakeAtLoadAndIsClearedAfter) {
    // As the quick action opens it: through the entry, listening at once.
    const auto& entry = context->slot<kit::SongRecognitionEntry>();
    // Both functions of the entry must be set for the quick action to open and to toggle
    // listening.
    ASSERT_TRUE(entry.openListening && entry.startListening);
    // openListening builds the screen with auto start set. Once pushed, the take begins at load
    // and the flag has been cleared.
    vc = std::dynamic_pointer_cast<SongMusicViewController>(entry.openListening());
    ASSERT_TRUE(vc);
    navigation->pushViewController(vc, false);
    screen.advance(0.5);
    EXPECT_FALSE(vc->autoStart());
    EXPECT_TRUE(vc->recognizingOn());
    EXPECT_TRUE(vc->recordView()->isRecording());
    // The quick action on a screen already on top cancels through the same entry.
    entry.startListening(*vc);
    screen.runUntilIdle();
    // startListening on a screen that is already recording ends the take instead of starting
    // another.
    EXPECT_FALSE(vc->recognizingOn());
}

TEST_F(RecognitionScreenTest, AnEmptyAccountLeavesTheKitOffAndATakeEndsWithNoResult) {
    // An empty client id in the config leaves the screen without its kit, and the status label
    // says why.
    std::ofstream(screen.env().home() / "config.json") << R"({"recognitionClientId": ""})";
    catalogueAndClip();
    vc = app::MainStoryboard::storyboard().instantiate<SongMusicViewController>(
        "SongMusicViewController");
    ASSERT_TRUE(vc);
    // Auto start is set by hand here, yet with no kit no take begins on load.
    vc->setAutoStart(true);
    navigation->pushViewController(vc, false);
    screen.advance(0.5);
    EXPECT_FALSE(vc->hasKit());
    EXPECT_EQ(vc->statusLabel()->text(), "Please set Client ID and Client Tag.");
    EXPECT_FALSE(vc->recognizingOn());  // no automatic start
    recognise();
    // A manual take still ends with the no-result text. No identification was started and nothing
    // is stored.
    EXPECT_EQ(vc->identificationsStarted(), 0);
    EXPECT_EQ(ui::ProgressHUD::status(), localizedString("NoResults"));
    EXPECT_EQ(historyCount(), 0u);
}

TEST_F(RecognitionScreenTest, TheResultsPanelSearchesTheVideoSiteForTheWholeText) {
    open();
    // The whole text goes into the query, with spaces as %20 and the ampersand as %26. "Simon &
    // Garfunkel The Boxer" therefore yields Simon%20%26%20Garfunkel%20The%20Boxer rather than a
    // query cut at the ampersand.
    vc->setSearchString("Simon & Garfunkel The Boxer");
    vc->doYoutubeSearch();
    screen.advance(0.5);
    auto* web = presented<app::WebViewController>();
    ASSERT_NE(web, nullptr);
    EXPECT_NE(web->url().find("/results?search_query=Simon%20%26%20Garfunkel%20The%20Boxer"),
              std::string::npos)
        << web->url();
}

// ---------------------------------------------------------------------------------------------
// History and top ten

TEST_F(RecognitionScreenTest, TheHistoryListsNewestFirstAndADeletionTakesTextsAndCover) {
    catalogueAndClip();
    open();
    recognise();
    screen.advance(1.5);  // a later second
    recognise();
    ASSERT_EQ(historyCount(), 2u);
    // This context shadows the fixture's app context; it is the shared history store's.
    auto context = services::SharedHistoryStore::sharedContext();
    // The older entry gets a cover, the newer none.
    auto entries =
        context->executeFetchRequest<services::History>(services::SortDescriptor{"auto_id", true});
    ASSERT_TRUE(entries);
    // Sorting on auto_id with true puts the older entry first, so entry 0 receives the pulse
    // picture's PNG as its cover and an artist. The save is asserted before the history screen
    // reads the store.
    auto png = ui::Image::named("pulse")->pngData();
    (*entries)[0]->metadata()->coverArt()->setData(png);
    (*entries)[0]->metadata()->setArtist("Simon & Garfunkel");
    ASSERT_TRUE(context->save());

    // Choosing the third tab item, tag 2, presents the history screen.
    vc->tabBar(*vc->menuTabBar(), *vc->menuTabBar()->items()[2]);
    screen.advance(0.5);
    auto* history = presented<HistoryViewController>();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->historyArray().size(), 2u);
    EXPECT_EQ(history->historyArray()[0]->auto_id(), 1u);  // newest first
    auto* newest = history->tableView()->cellForRow(ui::IndexPath::forRow(0));
    auto* oldest = history->tableView()->cellForRow(ui::IndexPath::forRow(1));
    ASSERT_TRUE(newest && oldest);
    // An untagged song's row is its title, not blank lines.
    EXPECT_EQ(newest->textLabel()->text(), "First Song");
    // The newer row has no cover and shows the bundled picture named pulse. The older row's
    // picture comes from its stored cover data, not from the bundle.
    EXPECT_EQ(newest->imageView()->image()->name(), "pulse");
    EXPECT_FALSE(oldest->imageView()->image()->isBundleImage());
    EXPECT_EQ(history->tableView()->rowHeight(), 100);

    // Tapping the older row searches for its artist and title.
    history->tableView()->selectRowByUser(ui::IndexPath::forRow(1));
    screen.advance(0.5);
    // The older row now has an artist, so its search string is artist and title joined by a space,
    // and the web screen's address carries it encoded.
    EXPECT_EQ(history->searchString(), "Simon & Garfunkel First Song");
    auto* web = presented<app::WebViewController>();
    ASSERT_NE(web, nullptr);
    EXPECT_NE(web->url().find("search_query=Simon%20%26%20Garfunkel%20First%20Song"),
              std::string::npos);
    // Going back from the web screen before the deletion leaves the history screen on top.
    web->back();
    screen.advance(0.5);

    // Deleting the older row removes its History entry together with its Metadata and CoverArt, so
    // only one of each remains.
    history->commitDeleteRow(*history->tableView(), ui::IndexPath::forRow(1));
    EXPECT_EQ(history->historyArray().size(), 1u);
    EXPECT_EQ(historyCount(), 1u);
    auto metadata = context->executeFetchRequest<services::Metadata>();
    auto covers = context->executeFetchRequest<services::CoverArt>();
    ASSERT_TRUE(metadata && covers);
    EXPECT_EQ(metadata->size(), 1u);
    EXPECT_EQ(covers->size(), 1u);
}

TEST_F(RecognitionScreenTest, TheTopTenRanksByTheNumberAndSearchesArtistDashTitle) {
    auto store = services::TrackCountStore::shared();
    // count() passes the same record to countRecognition `times` times, so the store's count for
    // that id equals times. The picture bytes are optional.
    auto count = [&](const std::string& id, const std::string& title, int times,
                     std::vector<std::uint8_t> picture = {}) {
        services::TrackRecord record{id, "Artist " + title, "Album", title, 0, std::move(picture)};
        for (int i = 0; i < times; ++i) store->countRecognition(record);
    };
    count("nine", "Nine", 9);
    // These three bytes decode to no image, which is why the first row shows no picture.
    count("ten", "Ten", 10, {1, 2, 3});  // not a picture
    count("one", "One", 1);
    open();
    vc->tabBar(*vc->menuTabBar(), *vc->menuTabBar()->items()[0]);
    screen.advance(0.5);
    auto* top = presented<Top10ViewController>();
    ASSERT_NE(top, nullptr);
    screen.runUntilIdle();
    // The three records rank by their counts, Ten (10), Nine (9), One (1), not by the order they
    // were added.
    ASSERT_EQ(top->topArray().size(), 3u);
    EXPECT_EQ(top->topArray()[0].trackTitle, "Ten");
    EXPECT_EQ(top->topArray()[1].trackTitle, "Nine");
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    auto* first = top->tableView()->cellForRow(ui::IndexPath::forRow(0));
    ASSERT_NE(first, nullptr);
    // A row lists artist, album and title on separate lines.
    EXPECT_EQ(first->textLabel()->text(), "Artist Ten\nAlbum\nTen");
    EXPECT_EQ(first->imageView()->image(), nullptr);

    top->tableView()->selectRowByUser(ui::IndexPath::forRow(1));
    screen.advance(0.5);
    // Unlike the history list, a top-ten row searches for artist and title joined by " - ",
    // encoded with %20 for each space.
    EXPECT_EQ(top->searchString(), "Artist Nine - Nine");
    auto* web = presented<app::WebViewController>();
    ASSERT_NE(web, nullptr);
    EXPECT_NE(web->url().find("search_query=Artist%20Nine%20-%20Nine"), std::string::npos);
}

TEST_F(RecognitionScreenTest, TheChooserPushesRecognitionOrMoviesAndTV) {
    auto chooser = app::MainStoryboard::storyboard().instantiate<RecognizeSelectViewController>(
        "RecognizeSelectViewController");
    ASSERT_TRUE(chooser);
    navigation->pushViewController(chooser, false);
    screen.advance(0.5);
    EXPECT_EQ(chooser->navigationItem().title(), "Choose An Option");
    EXPECT_EQ(chooser->musicButton()->cornerRadius(), 70);
    // The movies button pushes the Movies and TV screen. After the pop, the music button pushes
    // the recognition screen, which does not start listening on its own.
    ASSERT_EQ(screen.tap(chooser->moviesButton()), std::nullopt);
    screen.advance(0.5);
    EXPECT_NE(dynamic_cast<MoviesTVViewController*>(navigation->topViewController()), nullptr);
    navigation->popViewController(false);
    screen.advance(0.5);
    ASSERT_EQ(screen.tap(chooser->musicButton()), std::nullopt);
    screen.advance(0.5);
    auto* recognition = dynamic_cast<SongMusicViewController*>(navigation->topViewController());
    ASSERT_NE(recognition, nullptr);
    EXPECT_FALSE(recognition->recognizingOn());
}

}  // namespace
}  // namespace sondrift::recognition

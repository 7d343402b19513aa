// The text-to-audio screen opened from the menu's row, driven headlessly on the manual clock
// with a "wav:" speaker: languages, the speak / pause / resume button, the return key, leaving,
// failures and the walkthrough; and the drop-down of flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/AppContext.h"
#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "app/MainStoryboard.h"
#include "app/MenuViewController.h"
#include "app/NavViewController.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/OutputMixer.h"
#include "platform/media/SpeechEngine.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/ui/Window.h"
#include "speech/FlagImages.h"
#include "speech/Screens.h"
#include "speech/SpeechLanguages.h"
#include "speech/SpeechViewController.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestScreen.h"

namespace sondrift::speech {
namespace {

namespace fs = std::filesystem;
using core::localizedString;
// Sample rate used to turn clock seconds into frames of the speaker's WAVE file and frame counts
// back into seconds.
constexpr int kRate = 44100;

// Each test starts with the app launched, the shared mixer writing to a WAVE file, and the speech
// screen already pushed from the menu and held in vc.
class SpeechScreenTest : public ::testing::Test {
  protected:
    // Order matters: the storyboard is cleared and re-registered before launch, and both defaults
    // are written before launch so the screen opened at the end of SetUp sees them.
    void SetUp() override {
        app::MainStoryboard::reset();
        app::MainStoryboard::registerAll(context);
        speech::registerScreens(context);
        core::UserDefaults::standard().setBool("ShowHelpMainMenu", true);
        core::UserDefaults::standard().setBool(SpeechViewController::kWalkthroughFlag,
                                               walkthroughSeen);
        app::ApplicationMain::launch(delegate, context);
        // Lets the launch settle on the manual clock before the window's root controller is read.
        screen.advance(1);
        speaker = screen.env().tmp() / "speaker.wav";
        ASSERT_TRUE(media::OutputMixer::shared().configure("wav:" + speaker.string()));
        // The tests treat the WAVE file as starting at this clock time, so clock seconds after it
        // times kRate give a frame position in the file.
        speakerStart = screen.env().clock()->now();
        // Not owned by the fixture; the window keeps the navigation controller alive.
        navigation = dynamic_cast<app::NavViewController*>(ui::Window::main().rootViewController());
        ASSERT_NE(navigation, nullptr);
        open();
    }
    // Drops the fixture's reference to the screen, runs queued work, then stops the shared mixer
    // and clears the storyboard so the next test's SetUp starts from an empty state.
    void TearDown() override {
        vc.reset();
        screen.runUntilIdle();
        media::OutputMixer::shared().shutdown();
        app::MainStoryboard::reset();
    }

    // The menu's Text to Audio row pushes the screen.
    void open() {
        // Relies on the menu being the first controller on the navigation stack.
        auto* menu =
            dynamic_cast<app::MenuViewController*>(navigation->viewControllers().front().get());
        ASSERT_NE(menu, nullptr);
        menu->onTextAudio();
        // One second covers the push and the half-second keyboard delay checked in the opening
        // test.
        screen.advance(1);
        // Holding a shared_ptr keeps the screen alive after it is popped, so tests can still
        // inspect it or its synthesizer after leave().
        vc = std::dynamic_pointer_cast<SpeechViewController>(
            navigation->topViewController()->shared_from_this());
        ASSERT_TRUE(vc);
    }

    void leave() {
        navigation->popViewController(false);
        screen.advance(1);
    }

    // Taps the language button to unfold the list, selects the row whose text matches name as a
    // user would, then waits out the fold animation; a failed ASSERT only returns from this
    // helper.
    void choose(const std::string& name) {
        ASSERT_EQ(screen.tap(vc->selectLanBtn()), std::nullopt);
        Flagfold* list = vc->dropDown();
        ASSERT_NE(list, nullptr);
        const auto& names = list->list();
        auto found = std::find(names.begin(), names.end(), name);
        ASSERT_NE(found, names.end());
        // The row index is the name's position in list(), which assumes the table's rows follow
        // the list's order.
        list->table()->selectRowByUser(
            ui::IndexPath::forRow(static_cast<int>(found - names.begin())));
        screen.advance(Flagfold::kAnimationSeconds);
    }

    // Presses speak and runs until the synthesis has been handed to the speaker.
    void pressSpeak() {
        ASSERT_EQ(screen.tap(vc->speakBtn()), std::nullopt);
        screen.runUntilIdle();
    }
    std::string speakTitle() const { return vc->speakBtn()->currentTitle(); }
    std::string stored() const {
        return core::UserDefaults::standard().stringForKey(SpeechViewController::kLanguageKey);
    }
    // Polls in 0.05 s steps, at most 200 of them with the default 10 seconds, and stops early once
    // the title is back to Speak; it never fails by itself, so callers check the title afterwards.
    void runUntilSpeakTitle(double seconds = 10) {
        for (double t = 0; t < seconds && speakTitle() != localizedString("Speak"); t += 0.05)
            screen.advance(0.05);
    }

    // Written to the defaults in SetUp; SpeechWalkthroughTest sets it to false in its constructor,
    // which runs before SetUp.
    bool walkthroughSeen = true;
    ui::TestScreen screen;
    // Built when the fixture is constructed, before SetUp registers the storyboard and speech
    // screens into it.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    app::AppDelegate delegate;
    app::NavViewController* navigation = nullptr;
    std::shared_ptr<SpeechViewController> vc;
    fs::path speaker;
    double speakerStart = 0;
};

TEST_F(SpeechScreenTest, OpensReadyToTypeWithTheFirstRateAndNoLanguage) {
    EXPECT_EQ(vc->selectLanBtn()->currentTitle(), localizedString("SelectLanguage"));
    EXPECT_EQ(speakTitle(), localizedString("Speak"));
    EXPECT_DOUBLE_EQ(vc->rateSlider()->value(), SpeechViewController::kInitialRate);
    EXPECT_DOUBLE_EQ(vc->pitchSlider()->value(), 1.0);
    // All three views must have the same corner radius of 10.
    for (ui::View* view : std::initializer_list<ui::View*>{vc->messageTextView(), vc->speakBtn(),
                                                           vc->selectLanBtn()})
        EXPECT_EQ(view->cornerRadius(), 10.0);
    EXPECT_EQ(vc->prefersStatusBarHidden(), std::optional<bool>(true));
    // The keyboard opened half a second after loading (the push's second has passed).
    EXPECT_TRUE(vc->messageTextView()->isFirstResponder());
    EXPECT_FALSE(vc->speaking());
    EXPECT_EQ(vc->presentedViewController(), nullptr);  // its walkthrough was seen

    // The rate is 0.35 again on every opening.
    ASSERT_EQ(screen.input(vc->rateSlider(), "value", 0.9), std::nullopt);
    // Leaving and opening again makes a fresh screen from the menu, so the slider's value cannot
    // carry over from the moved one.
    leave();
    open();
    EXPECT_DOUBLE_EQ(vc->rateSlider()->value(), SpeechViewController::kInitialRate);
}

TEST_F(SpeechScreenTest, SpeakingWithoutAChoiceUsesAmericanEnglishWhateverWasStoredBefore) {
    // Stored before speaking to show that a previously saved language neither picks the voice nor
    // survives the press.
    core::UserDefaults::standard().setString(SpeechViewController::kLanguageKey, "sv-SE");
    vc->messageTextView()->setText("Hello world, this is a test.");
    pressSpeak();
    EXPECT_EQ(stored(), "en-US");
    auto speech = vc->synthesizer()->currentSpeech();
    ASSERT_TRUE(speech);
    EXPECT_EQ(speech->voiceIdentifier, "gmw/en-US");
    // At the screen's rate (146 words a minute) the sentence lasts about two seconds.
    ASSERT_TRUE(speech->complete);
    // About 88,600 frames at 44100 per second.
    EXPECT_NEAR(static_cast<double>(speech->framesMade) / kRate, 2.01, 0.08);
    // The title must return to Speak once the speech ends on the clock.
    runUntilSpeakTitle();
    EXPECT_EQ(speakTitle(), localizedString("Speak"));
    EXPECT_FALSE(vc->speaking());
}

TEST_F(SpeechScreenTest, ChoosingSwedishPutsItsNameAndFlagOnTheButtonAndSpeaksSwedish) {
    choose("Swedish");
    ui::Button* button = vc->selectLanBtn();
    EXPECT_EQ(button->currentTitle(), "Swedish");
    EXPECT_EQ(vc->dropDown(), nullptr);  // forgotten after the choice
    std::vector<ui::ImageView*> flags;
    for (const auto& subview : button->subviews())
        if (auto* image = dynamic_cast<ui::ImageView*>(subview.get())) flags.push_back(image);
    ASSERT_EQ(flags.size(), 1u);
    // The flag sits 5 points in from the button's top-left corner and is 25 by 25.
    EXPECT_EQ(flags[0]->frame(), ui::Rect(5, 5, 25, 25));
    EXPECT_EQ(flags[0]->image(), flagImage("Sweden.png"));

    // A second choice replaces the flag rather than adding one.
    choose("Japanese");
    flags.clear();
    for (const auto& subview : button->subviews())
        if (auto* image = dynamic_cast<ui::ImageView*>(subview.get())) flags.push_back(image);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0]->image(), flagImage("Japan.png"));

    choose("Swedish");
    vc->messageTextView()->setText("Hej");
    pressSpeak();
    EXPECT_EQ(stored(), "sv-SE");
    ASSERT_TRUE(vc->synthesizer()->currentSpeech());
    EXPECT_EQ(vc->synthesizer()->currentSpeech()->voiceIdentifier, "gmq/sv");
}

TEST_F(SpeechScreenTest, SpeakPausesAtTheNextWordResumesAndEndsOnSpeak) {
    vc->messageTextView()->setText("Hello world, this is a test.");
    pressSpeak();
    EXPECT_EQ(speakTitle(), localizedString("PauseSpeech"));
    EXPECT_TRUE(vc->speaking());
    // Half a second into the speech, so the tap below lands midway through the words.
    screen.advance(0.5);

    // The title and pause() change at the tap, but the synthesizer itself only stops later, hence
    // the loop that waits up to 40 steps of 0.05 s, that is two seconds.
    ASSERT_EQ(screen.tap(vc->speakBtn()), std::nullopt);
    EXPECT_EQ(speakTitle(), localizedString("ResumeSpeech"));
    EXPECT_TRUE(vc->pause());
    for (int i = 0; i < 40 && !vc->synthesizer()->isPaused(); ++i) screen.advance(0.05);
    ASSERT_TRUE(vc->synthesizer()->isPaused());
    auto speech = vc->synthesizer()->currentSpeech();
    ASSERT_TRUE(speech);
    // The paused frame must equal the start frame of some word, which shows the pause waited for a
    // word boundary.
    const std::int64_t at = vc->synthesizer()->currentFrame();
    EXPECT_TRUE(std::any_of(speech->words.begin(), speech->words.end(),
                            [at](const media::SpeechWord& w) { return w.frame == at; }))
        << "paused at frame " << at;

    // A second tap resumes: the title goes back to the pause label and pause() is cleared.
    ASSERT_EQ(screen.tap(vc->speakBtn()), std::nullopt);
    EXPECT_EQ(speakTitle(), localizedString("PauseSpeech"));
    EXPECT_FALSE(vc->pause());
    runUntilSpeakTitle();
    EXPECT_EQ(speakTitle(), localizedString("Speak"));
    EXPECT_FALSE(vc->speaking());
    // pause() stays false after the speech has ended on its own.
    EXPECT_FALSE(vc->pause());
}

TEST_F(SpeechScreenTest, TappingTheLanguageButtonTwiceFoldsTheListWithoutAChoice) {
    ui::Button* button = vc->selectLanBtn();
    ASSERT_EQ(screen.tap(button), std::nullopt);
    // dropDown() returns the list while it is unfolded; the pointer stays usable after folding
    // because the view remains in the screen.
    Flagfold* list = vc->dropDown();
    ASSERT_NE(list, nullptr);
    screen.advance(Flagfold::kAnimationSeconds);
    // Unfolded downward: its top edge meets the button's bottom edge.
    EXPECT_EQ(list->frame().height(), SpeechViewController::kDropDownHeight);
    EXPECT_EQ(list->frame().y(), button->frame().maxY());
    ASSERT_EQ(screen.tap(button), std::nullopt);
    screen.advance(Flagfold::kAnimationSeconds);
    // After the second tap the screen no longer reports a list and the title is unchanged, so no
    // choice was made.
    EXPECT_EQ(vc->dropDown(), nullptr);
    EXPECT_EQ(list->frame().height(), 0);  // folded, still in the screen
    EXPECT_EQ(list->superview(), button->superview());
    EXPECT_EQ(button->currentTitle(), localizedString("SelectLanguage"));
}

TEST_F(SpeechScreenTest, TheReturnKeyClosesTheKeyboardWithoutALineBreak) {
    ui::TextView* text = vc->messageTextView();
    ASSERT_EQ(screen.input(text, "text", "Hello"), std::nullopt);
    EXPECT_EQ(text->text(), "Hello");
    // The page sends the whole text: a return typed anywhere arrives as an inserted "\n".
    ASSERT_EQ(screen.input(text, "text", "Hel\nlo"), std::nullopt);
    EXPECT_EQ(text->text(), "Hello");
    EXPECT_FALSE(text->isFirstResponder());
    ASSERT_EQ(screen.input(text, "text", "Hello\n"), std::nullopt);
    EXPECT_EQ(text->text(), "Hello");
    // Pasted lines are text, not the return key.
    ASSERT_EQ(screen.input(text, "text", "Hello\nworld"), std::nullopt);
    EXPECT_EQ(text->text(), "Hello\nworld");
}

TEST_F(SpeechScreenTest, TheKeyboardOpensHalfASecondAfterTheScreenLoads) {
    // The fixture's open() already waited a second, so the screen is reopened here without
    // advancing in order to time the keyboard.
    leave();
    vc.reset();
    auto* menu =
        dynamic_cast<app::MenuViewController*>(navigation->viewControllers().front().get());
    ASSERT_NE(menu, nullptr);
    menu->onTextAudio();
    auto opened = std::dynamic_pointer_cast<SpeechViewController>(
        navigation->topViewController()->shared_from_this());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->isViewLoaded());
    // Stops 0.05 s short of the delay, then the next step goes 0.05 s past it.
    screen.advance(SpeechViewController::kKeyboardDelaySeconds - 0.05);
    EXPECT_FALSE(opened->messageTextView()->isFirstResponder());
    screen.advance(0.1);
    EXPECT_TRUE(opened->messageTextView()->isFirstResponder());
    // Handed back to the fixture so TearDown releases it like any other screen.
    vc = opened;
}

TEST_F(SpeechScreenTest, LeavingWhileSpeakingSilencesAtOnce) {
    vc->messageTextView()->setText("Hello world, this is a test.");
    pressSpeak();
    screen.advance(0.5);
    auto synthesizer = vc->synthesizer();
    // The frame in the speaker file at the moment of leaving; for example, 1.5 s on the clock
    // since speakerStart would give frame 66150.
    const std::int64_t left = std::llround((screen.env().clock()->now() - speakerStart) * kRate);
    leave();
    EXPECT_FALSE(synthesizer->isSpeaking());
    screen.advance(2);
    // The mixer is shut down before the file is read.
    media::OutputMixer::shared().shutdown();
    auto wav = testing::readWav(speaker);
    ASSERT_TRUE(wav.valid);
    ASSERT_GT(wav.frames(), left);
    double before = 0;
    // The quarter second before leaving, kRate / 4 = 11025 frames, must hold sound; indexing 2 * i
    // reads the first channel of two-channel frames.
    for (std::int64_t i = left - kRate / 4; i < left; ++i)
        before += std::abs(wav.samples[static_cast<std::size_t>(2 * i)]);
    EXPECT_GT(before, 0);  // it was speaking
    // Every frame from the moment of leaving to the end of the file must be exactly zero.
    for (std::int64_t i = left; i < wav.frames(); ++i)
        ASSERT_EQ(wav.samples[static_cast<std::size_t>(2 * i)], 0) << "frame " << i;
}

TEST_F(SpeechScreenTest, AFailedSynthesisBringsTheButtonBackToSpeakAndSaysWhy) {
    vc->messageTextView()->setText("Hello world.");
    const struct {
        media::SpeechEngine::Failure failure;
        std::string message;
    } cases[] = {
        {media::SpeechEngine::Failure::AtStart, "The voices for speech are not installed."},
        {media::SpeechEngine::Failure::Midway, "The speech stopped before the end of the text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        // The failure applies to the next synthesis only, so each case injects its own.
        media::SpeechEngine::failNextSynthesisForTesting(c.failure);
        pressSpeak();
        runUntilSpeakTitle();
        screen.runUntilIdle();
        EXPECT_EQ(speakTitle(), localizedString("Speak"));
        EXPECT_FALSE(vc->speaking());
        EXPECT_FALSE(vc->pause());
        ui::AlertController* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), "The text could not be spoken");
        EXPECT_EQ(alert->message(), c.message);
        const std::string button = alert->actions().front().title;
        // Dismissing the alert lets the next case check a fresh one.
        ASSERT_EQ(screen.tapAlertAction(button), std::nullopt);
    }
    // Speech that goes well shows no alert.
    pressSpeak();
    runUntilSpeakTitle();
    screen.runUntilIdle();
    EXPECT_EQ(screen.alert(), nullptr);
}

class SpeechWalkthroughTest : public SpeechScreenTest {
  protected:
    // Runs before SetUp, so the defaults say the walkthrough was never seen.
    SpeechWalkthroughTest() { walkthroughSeen = false; }
};

TEST_F(SpeechWalkthroughTest, TheFirstVisitShowsTheWalkthroughOnce) {
    // The flag is already set during the first visit, while the walkthrough is still showing.
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey(SpeechViewController::kWalkthroughFlag));
    EXPECT_TRUE(dynamic_cast<ui::WalkthroughViewController*>(vc->presentedViewController()));
    vc->presentedViewController()->dismiss(false);
    screen.advance(1);
    leave();
    // Reopening after dismissal must not present it again.
    open();
    EXPECT_EQ(vc->presentedViewController(), nullptr);
}

TEST(Flagfold, UnfoldsUnderOrAboveItsButtonAndFillsItsRows) {
    ui::TestScreen screen;
    ui::View root(ui::Rect(0, 0, 375, 667));
    auto* button = root.add<ui::Button>(ui::Rect(20, 300, 300, 35));
    struct Case {
        std::string direction;
        ui::Rect frame;
        ui::Size shadow;
    };
    // With the button at y 300 and 35 tall, "down" starts the list at its bottom edge, 335, and
    // "up" ends it at its top, 300 - 150 = 150; the shadow's vertical offset follows the
    // direction.
    for (const Case& c : {Case{"down", ui::Rect(20, 335, 300, 150), {-5, 5}},
                          Case{"up", ui::Rect(20, 150, 300, 150), {-5, -5}}}) {
        SCOPED_TRACE(c.direction);
        const double height = 150;
        // Three names, two pictures: the third row has none.
        Flagfold* list =
            Flagfold::showDropDown(*button, height, {"A", "B", "C"},
                                   {flagImage("Japan"), flagImage("Italy")}, c.direction);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->superview(), &root);
        EXPECT_EQ(list->frame(), c.frame);
        EXPECT_EQ(list->table()->frame(), ui::Rect(0, 0, 300, 150));
        EXPECT_EQ(list->shadow().offset, c.shadow);
        EXPECT_EQ(list->cornerRadius(), 8);
        list->table()->layoutIfNeeded();
        // Three rows for three names even though only two pictures were given.
        ASSERT_EQ(list->table()->numberOfRows(0), 3);
        EXPECT_EQ(list->table()->rectForRow(ui::IndexPath::forRow(1)).height(),
                  Flagfold::kRowHeight);
        auto* third = list->table()->cellForRow(ui::IndexPath::forRow(2));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->textLabel()->text(), "C");
        EXPECT_EQ(third->imageView()->image(), nullptr);
        EXPECT_EQ(list->table()->cellForRow(ui::IndexPath::forRow(0))->imageView()->image(),
                  flagImage("Japan"));
        // Folding keeps the list but brings its height to zero.
        list->hideDropDown(*button);
        screen.advance(Flagfold::kAnimationSeconds);
        EXPECT_EQ(list->frame().height(), 0);
    }
}

TEST(FlagImages, EveryLanguageHasItsOwnDrawnFlag) {
    ui::TestScreen screen;
    std::set<std::vector<std::uint8_t>> distinct;
    // Each of the 35 languages must have a 36 by 24 flag.
    ASSERT_EQ(speechLanguages().size(), 35u);
    for (const SpeechLanguage& language : speechLanguages()) {
        auto image = flagImage(language.flagImage);
        ASSERT_TRUE(image) << language.flagImage;
        EXPECT_EQ(image->size(), ui::Size(36, 24));
        distinct.insert(image->rgba());
    }
    // Collecting the RGBA bytes in a set yields 35 entries only if no two flags have identical
    // pixels.
    EXPECT_EQ(distinct.size(), 35u);
    // An unknown name gives no image rather than a fallback.
    EXPECT_EQ(flagImage("Atlantis.png"), nullptr);
}

}  // namespace
}  // namespace sondrift::speech

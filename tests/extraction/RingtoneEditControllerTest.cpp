/*
 * Tests the ringtone editor at two levels: the RingtoneCut helpers directly, and the
 * RingtoneEditController driven through a TestScreen on a navigation stack. SetUp registers the
 * screens, feeds the music picker from the shared MusicLibrary, configures the output mixer and
 * roots a navigation controller in the main window. TearDown releases those objects and resets the
 * global storyboard, picker source and ProgressHUD so no state leaks between tests. Each editor
 * test writes sine WAVs, calls openEditor, loadSavedFile, setStart and convertAs in that order,
 * and checks labels, the overlay, the player and the written files. Time only moves through
 * screen.advance and runUntilIdle, so delayed steps such as the return to the menu must be stepped
 * explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "extraction/RingtoneCut.h"
#include "extraction/RingtoneEditController.h"
#include "extraction/Screens.h"
#include "kit/Screens.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/OutputMixer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestScreen.h"

namespace sondrift::extraction {
namespace {

namespace fs = std::filesystem;
// The one sample rate for writing, decoding and turning seconds into sample indexes; all test
// audio is mono.
constexpr int kRate = 44100;
using Controller = RingtoneEditController;

// The saved-file picker as far as the editor needs it: what the hook hands over.
void writeTone(const fs::path& path, double seconds, double frequency = 1000) {
    // The frame count is the length rounded to whole samples, so 185.7 s gives 185.7 × 44100 =
    // 8,189,370 frames.
    sondrift::testing::writeWav(
        path, sondrift::testing::sineFrames(frequency, kRate, std::llround(seconds * kRate)), kRate,
        1);
}

// Decodes a whole file to mono 16-bit samples at kRate; if the decoder cannot open the file it
// returns an empty vector, so later length checks fail instead of crashing.
std::vector<std::int16_t> decodeMono(const fs::path& path) {
    auto decoder = media::AudioDecoder::open(path, kRate, 1);
    std::vector<std::int16_t> all;
    if (!decoder) return all;
    std::vector<std::int16_t> block(4096);
    // Reads 4096-sample blocks until read returns 0 or less, appending only the first got samples
    // because the last block is usually partial.
    for (std::int64_t got; (got = decoder->read(block.data(), 4096)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + got);
    return all;
}

// Level in dB relative to full scale (32768) between two times in seconds; from 10 to 20 covers
// samples 441,000 up to 882,000.
double rmsDb(const std::vector<std::int16_t>& sound, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate);
    // The end is clamped to the decoded length, so a window running past the end is shortened, not
    // read out of range.
    const auto last = std::min(sound.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(sound[i]) * sound[i];
    // max(1, …) keeps an empty window from dividing by zero, and the 1e-12 keeps log10 finite on
    // pure silence, which then reads about -240 dB.
    return 20 * std::log10(std::sqrt(sum / std::max<std::size_t>(1, last - first)) / 32768 + 1e-12);
}

// Reads a file's bytes as text, used to show that an earlier ringtone was left untouched.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Labels truncate to whole seconds and the end is always the start plus 30: 90.5 shows 01:30 and
// ends at 120.5, shown as 02:00. Minutes are not folded into hours, so 3599.5 ends at 60:29.
TEST(RingtoneCutTest, WindowTextsAndRangesFollowTheStartPoint) {
    struct Case {
        double start;
        const char* startText;
        const char* endText;
        double cutStart, cutEnd;
    };
    const Case cases[] = {
        {0, "Start Time: 00:00", "End Time: 00:30", 0, 30},
        {90.5, "Start Time: 01:30", "End Time: 02:00", 90.5, 120.5},
        {105, "Start Time: 01:45", "End Time: 02:15", 105, 135},
        // In single precision 29.99 lies just below itself: the cut rounds it down to 29.98.
        {29.99, "Start Time: 00:29", "End Time: 00:59", 29.98, 59.99},
        {3599.5, "Start Time: 59:59", "End Time: 60:29", 3599.5, 3629.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(Controller::startText(c.start), c.startText);
        EXPECT_EQ(Controller::endText(c.start), c.endText);
        const auto window = RingtoneCut::window(static_cast<float>(c.start));
        EXPECT_NEAR(window.startSeconds, c.cutStart, 1e-9);
        EXPECT_NEAR(window.endSeconds, c.cutEnd, 1e-9);
    }
    // lengthText truncates the song length too: 185.7 s is 185 s, shown as 03:05.
    EXPECT_EQ(Controller::lengthText(185.7), "00:00 / 03:05");
    EXPECT_EQ(Controller::lengthText(0), "00:00 / 00:00");
    // A song that ends at the window's end holds it; one a moment shorter does not.
    EXPECT_TRUE(RingtoneCut::fits(60, 30));
    EXPECT_FALSE(RingtoneCut::fits(29, 0));
    EXPECT_FALSE(RingtoneCut::fits(59.9, 30));
}

TEST(RingtoneCutTest, TheFadesRunAsTheEditorTimesThem) {
    // Start 90.5 s: in from 90.5 to 95.5, out from 115 to 120 (whole seconds): the cut's last
    // half second is silent.
    const auto both = RingtoneCut::fades(90.5f, true, true);
    struct Case {
        double at;
        float volume;
    };
    // Both ramps are linear: 93 is 2.5 s into the 5 s fade-in and 117.5 is 2.5 s into the
    // fade-out, so both give 0.5; 120.4 falls in the silent tail.
    const Case cases[] = {{90.5, 0}, {93, 0.5},    {95.5, 1}, {100, 1},
                          {115, 1},  {117.5, 0.5}, {120, 0},  {120.4, 0}};
    for (const auto& c : cases) EXPECT_NEAR(both.volumeAt(c.at), c.volume, 1e-5) << c.at;
    // With neither fade chosen the envelope holds no points.
    EXPECT_TRUE(RingtoneCut::fades(90.5f, false, false).empty());
    // A start with a fraction of .5 or more: the silence before the fade-in still ends where
    // the fade-in begins, never inside it.
    const auto late = RingtoneCut::fades(90.7f, true, false);
    // Start 90.7 puts the fade-in from 90.7 to 95.7, so 93.2 is 2.5 s in and gives about half
    // volume.
    EXPECT_NEAR(late.volumeAt(93.2), 0.5, 0.005);
    // No fade-out was asked for, so 110 s, well past the fade-in, plays at full volume.
    EXPECT_NEAR(late.volumeAt(110), 1, 1e-6);
}

// The typed name gets .m4r appended in the test environment's documents folder, keeping inner dots
// and spaces; empty, dot-only, slash, newline and blank-only names yield no path.
TEST(RingtoneCutTest, TypedNamesStayInTheDocumentsFolder) {
    core::TestEnvironment env;
    EXPECT_EQ(RingtoneCut::ringtonePath("tone"), env.documents() / "tone.m4r");
    EXPECT_EQ(RingtoneCut::ringtonePath("my tone.v2"), env.documents() / "my tone.v2.m4r");
    for (const char* name : {"", ".", "..", "../x", "a/b", "/", "bad\nname", "   "})
        EXPECT_FALSE(RingtoneCut::ringtonePath(name)) << name;
}

// Fixture for the editor tests; its helpers assume the order openEditor, loadSavedFile, then
// setStart and convertAs.
class RingtoneEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app::MainStoryboard::reset();
        // Kit screens are registered before the extraction screens, both into this test's context.
        kit::registerScreens(context);
        registerScreens(context);
        // The lambda reads the shared library on every call, so a reload inside a test reaches the
        // picker.
        ui::MusicPickerController::setItemSource(
            [] { return media::MusicLibrary::shared().items(); });
        // Playback tests need the shared mixer configured; the test stops at once if the "null"
        // output cannot be set.
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        // A plain root controller sits under the editor, so a finished conversion that pops back
        // leaves exactly one controller on the stack.
        navigation =
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.runUntilIdle();
    }
    // Queued work runs first, then the editor and navigation are released before the window, and
    // the global storyboard, picker source and HUD are reset for the next test.
    void TearDown() override {
        screen.runUntilIdle();
        editor.reset();
        navigation.reset();
        ui::Window::main().reset();
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        ui::MusicPickerController::setItemSource(nullptr);
        ui::ProgressHUD::reset();
    }

    // The editor on top, its source sheet up.
    void openEditor() {
        // The storyboard identifier must give a RingtoneEditController; a failed cast yields null
        // and stops the test.
        auto made = app::MainStoryboard::storyboard().instantiateViewController(
            "RingtoneEditController_Improved");
        editor = std::dynamic_pointer_cast<Controller>(made);
        ASSERT_NE(editor, nullptr);
        navigation->pushViewController(editor, false);
        screen.runUntilIdle();
        // Stepping just past kOpenDelay lets the editor raise its source sheet by itself.
        screen.advance(Controller::kOpenDelay + 0.01);
        screen.runUntilIdle();
    }

    // Chooses a saved file through the sheet and waits for its waveform.
    void loadSavedFile(const fs::path& file) {
        // openEditor normally leaves the sheet up; if it is gone, onBtnOpen brings it back.
        if (!screen.alert()) {
            editor->onBtnOpen();
            screen.runUntilIdle();
        }
        // Screen helpers return an empty result when the action went through, hence the FALSE
        // checks throughout.
        ASSERT_FALSE(screen.tapAlertAction("Saved Files"));
        screen.advance(0.5);
        auto picker = std::dynamic_pointer_cast<kit::SelectSavedFileViewController>(
            navigation->topViewControllerShared());
        ASSERT_NE(picker, nullptr);
        // The editor asks the picker for no minLenght, so the 29-second song in the short-song
        // test still gets through.
        EXPECT_FALSE(picker->minLenght());
        ASSERT_NE(picker->delegate(), nullptr);
        // The test hands the file to the delegate as the picker would, then pops the picker
        // itself; the last half second lets the waveform load.
        picker->delegate()->didSelectFile(kit::File(file, std::nullopt));
        navigation->popViewController(false);
        screen.runUntilIdle();
        screen.advance(0.5);
        screen.runUntilIdle();
    }

    void setStart(double seconds) {
        // Going through screen.input acts like a user drag, so the slider's change handling runs,
        // including stopping playback.
        EXPECT_FALSE(screen.input(editor->slider(), "value", seconds));
        screen.runUntilIdle();
    }

    // Types the ringtone's name into the name alert and starts converting.
    void convertAs(const std::string& name) {
        // Tapping convert raises the name alert with one text field; tapping its button starts
        // converting, and callers must run the screen to let it finish.
        ASSERT_FALSE(screen.tap(editor->convertButton()));
        screen.runUntilIdle();
        auto* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), Controller::kNameTitle);
        EXPECT_EQ(alert->message(), Controller::kNameMessage);
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_FALSE(screen.input(alert->textFields()[0], "text", name));
        ASSERT_FALSE(screen.tapAlertAction(Controller::kNameButton));
    }

    // Gives an empty string while the HUD is hidden, so comparing it with an expected message
    // fails cleanly.
    std::string overlayText() {
        return ui::ProgressHUD::isVisible() ? ui::ProgressHUD::status() : std::string();
    }

    // Drives events and the stepped clock for every helper above.
    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    // Kept by the test so the editor can be inspected after it leaves the stack.
    std::shared_ptr<Controller> editor;
};

TEST_F(RingtoneEditTest, OpensItsSourceSheetByItselfWithTheControlsWaiting) {
    openEditor();
    auto* sheet = screen.alert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->style(), ui::AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->alertTitle(), Controller::kSheetTitle);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[0].title, "iTunes Library");
    EXPECT_EQ(sheet->actions()[1].title, "Saved Files");
    EXPECT_EQ(sheet->actions()[2].title, "Cancel");
    // Cancelling leaves the editor on top with the controls waiting for a song: fades off and the
    // slider disabled.
    EXPECT_FALSE(screen.tapAlertAction("Cancel"));
    EXPECT_EQ(navigation->topViewController(), editor.get());
    EXPECT_EQ(editor->navigationItem().rightBarButtonItem(), editor->openButton());
    EXPECT_FALSE(editor->fadeInSelected());
    EXPECT_FALSE(editor->fadeOutSelected());
    EXPECT_FALSE(editor->slider()->isEnabled());
    EXPECT_EQ(editor->convertButton()->cornerRadius(), 14);

    // With nothing loaded, play and convert say so.
    EXPECT_FALSE(screen.tap(editor->btnPlay()));
    EXPECT_EQ(overlayText(), Controller::kNoSongToPlay);
    EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Error);
    EXPECT_FALSE(screen.tap(editor->convertButton()));
    EXPECT_EQ(overlayText(), Controller::kNoSongToConvert);
    EXPECT_EQ(screen.alert(), nullptr);
}

TEST_F(RingtoneEditTest, ASavedFileShowsItsWaveformAndTheWindowFollowsTheSlider) {
    const fs::path song = screen.env().documents() / "song.wav";
    writeTone(song, 185.7);
    openEditor();
    loadSavedFile(song);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(editor->lblTitle()->text(), "song.wav");
    EXPECT_EQ(editor->combinedStartEndTimeLabel()->text(), "00:00 / 03:05");
    ASSERT_NE(editor->audioFile(), nullptr);
    EXPECT_FALSE(editor->audioPlot()->buffer().empty());
    EXPECT_TRUE(editor->audioPlot()->shouldFill());
    EXPECT_TRUE(editor->audioPlot()->shouldMirror());
    // The marker width is the plot width × 30 / song length; on a 320-point plot that is 320 × 30
    // / 185.7 ≈ 51.7 points.
    const double width = editor->audioPlot()->frame().width();
    EXPECT_NEAR(editor->cursorWidth(), width * 30 / 185.7, 0.01);
    EXPECT_NEAR(editor->imgCursor()->frame().width(), width * 30 / 185.7, 0.01);
    // The slider spans the whole song, so its value is the start time in seconds.
    EXPECT_NEAR(editor->slider()->maximumValue(), 185.7, 0.01);

    setStart(90.5);
    EXPECT_EQ(editor->combinedRingtoneStartTimeLabel()->text(), "Start Time: 01:30");
    EXPECT_EQ(editor->combinedRingtoneEndTimeLabel()->text(), "End Time: 02:00");
    // The marker covers the 30 seconds that will be cut: from the start point on.
    EXPECT_NEAR(editor->imgCursor()->frame().x(), 90.5 * width / 185.7, 0.05);
    EXPECT_NEAR(editor->imgCursor()->frame().maxX(), 120.5 * width / 185.7, 0.05);
    setStart(105);
    EXPECT_EQ(editor->combinedRingtoneEndTimeLabel()->text(), "End Time: 02:15");
}

// A 40 s song started at 20 reaches its end within the 35 seconds stepped later.
TEST_F(RingtoneEditTest, PlaysFromTheStartPointAndStopsAtTheSongsEnd) {
    const fs::path song = screen.env().documents() / "short.wav";
    writeTone(song, 40);
    openEditor();
    loadSavedFile(song);
    setStart(20);
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    ASSERT_NE(editor->player(), nullptr);
    EXPECT_TRUE(editor->player()->isPlaying());
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->btnPlay()->imageForState(ui::Button::State::Normal)->name(), "pause");
    screen.advance(3);
    // The timer moves the start point along with the playing position.
    EXPECT_NEAR(editor->slider()->value(), 23, 1.1);
    // Only the minutes are checked, since the seconds depend on when the timer last fired.
    EXPECT_EQ(editor->combinedRingtoneStartTimeLabel()->text().substr(0, 15), "Start Time: 00:");

    // Moving the slider stops playback; the next play starts there.
    setStart(10);
    EXPECT_FALSE(editor->player()->isPlaying());
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_EQ(editor->btnPlay()->imageForState(ui::Button::State::Normal)->name(), "play1");
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    // The new play starts within 0.2 s of the slider's 10.
    EXPECT_NEAR(editor->player()->currentTime(), 10, 0.2);

    // The song's end stops the timer and shows Play again.
    for (int i = 0; i < 35; ++i) screen.advance(1);
    screen.runUntilIdle();
    EXPECT_FALSE(editor->player()->isPlaying());
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_EQ(editor->btnPlay()->imageForState(ui::Button::State::Normal)->name(), "play1");

    // Leaving the screen while it plays stops the song and releases the player.
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    navigation->popViewController(false);
    screen.runUntilIdle();
    EXPECT_EQ(editor->player(), nullptr);
    EXPECT_FALSE(editor->isTimerRunning());
}

// A 180 s song cut from 90.5 with both fades, so the window is 90.5 to 120.5.
TEST_F(RingtoneEditTest, MakesTheRingtoneWithBothFadesAndReturnsToTheMenu) {
    const fs::path song = screen.env().documents() / "tone180.wav";
    writeTone(song, 180);
    openEditor();
    loadSavedFile(song);
    setStart(90.5);
    ASSERT_FALSE(screen.tap(editor->btnFadeIn()));
    ASSERT_FALSE(screen.tap(editor->btnFadeOut()));
    EXPECT_TRUE(editor->fadeInSelected());
    EXPECT_TRUE(editor->fadeOutSelected());
    EXPECT_EQ(editor->btnFadeIn()->backgroundImageForState(ui::Button::State::Normal)->name(),
              "fadeIn_focus");
    // An earlier ringtone of that name is replaced.
    std::ofstream(screen.env().documents() / "tone.m4r") << "an older ringtone";
    convertAs("tone");
    // While converting, the HUD uses a black mask over the screen.
    EXPECT_TRUE(editor->isConverting());
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::Black);
    screen.runUntilIdle();
    // Conversion has finished once progress reads 1; the return to the menu waits one more second,
    // hence the 1.01 step.
    EXPECT_DOUBLE_EQ(editor->progressView()->progress(), 1.0);
    EXPECT_EQ(navigation->topViewController(), editor.get());  // a second later
    screen.advance(1.01);
    screen.runUntilIdle();
    // Only the plain root remains after the editor pops itself.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    const fs::path ringtone = screen.env().documents() / "tone.m4r";
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(ringtone, info));
    EXPECT_EQ(info.audioCodec, "aac");
    // The ringtone is AAC and 30 s long within 0.03 s, matching the window.
    EXPECT_NEAR(info.durationSeconds, 30.0, 0.03);
    const auto sound = decodeMono(ringtone);
    EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, 30.0, 0.03);
    const double full = rmsDb(sound, 10, 20);
    // Half-amplitude sine gives RMS 0.5 / √2 ≈ 0.354, about -9.03 dB; this is the reference the
    // fade checks compare against.
    EXPECT_NEAR(full, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
    // The fade-in: 0 at the start, half-way at 2.5 s, full from 5 s.
    EXPECT_LT(rmsDb(sound, 0, 0.05) - full, -25);
    // Half gain at 2.5 s in lowers the level by 20 log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR(rmsDb(sound, 2.45, 2.55) - full, 20 * std::log10(0.5), 0.5);
    // Between the ramps, from 5.1 s to 24.4 s, the level stays within 0.2 dB of full.
    EXPECT_NEAR(rmsDb(sound, 5.1, 24.4) - full, 0, 0.2);
    // The fade-out: from 115 s of the song (24.5 s in) to 120 s (29.5 s in), then silence.
    EXPECT_NEAR(rmsDb(sound, 26.95, 27.05) - full, 20 * std::log10(0.5), 0.5);
    // After 29.5 s the output must be more than 60 dB below full, i.e. silent.
    EXPECT_LT(rmsDb(sound, 29.52, 30.0) - full, -60);
}

// A 29 s song cannot hold a 30 s window from any start.
TEST_F(RingtoneEditTest, ASongShorterThanTheWindowIsRefusedAndNothingIsWritten) {
    const fs::path song = screen.env().documents() / "short29.wav";
    writeTone(song, 29);
    openEditor();
    loadSavedFile(song);  // the picker takes it
    convertAs("tone");
    // Refusal shows kTooShort, starts no conversion and leaves neither the ringtone nor the
    // working file behind.
    EXPECT_EQ(overlayText(), Controller::kTooShort);
    EXPECT_FALSE(editor->isConverting());
    screen.runUntilIdle();
    EXPECT_FALSE(fs::exists(screen.env().documents() / "tone.m4r"));
    EXPECT_FALSE(fs::exists(RingtoneCut::workingFile()));
    EXPECT_EQ(navigation->topViewController(), editor.get());

    // Exactly 60 s with the start at 30 s is accepted.
    const fs::path sixty = screen.env().documents() / "sixty.wav";
    writeTone(sixty, 60);
    loadSavedFile(sixty);
    // Start 30 on a 60 s song ends exactly at the song's end, which fits accepts.
    setStart(30);
    convertAs("sixty");
    screen.runUntilIdle();
    screen.advance(1.01);
    EXPECT_TRUE(fs::exists(screen.env().documents() / "sixty.m4r"));
}

TEST_F(RingtoneEditTest, AFailedConversionKeepsTheEarlierRingtoneAndSaysWhy) {
    const fs::path song = screen.env().documents() / "tone180.wav";
    writeTone(song, 180);
    const fs::path ringtone = screen.env().documents() / "tone.m4r";
    std::ofstream(ringtone) << "the ringtone the user has";
    openEditor();
    loadSavedFile(song);
    setStart(10);
    // Makes the next export fail, so the error path runs with a real song and start.
    media::M4AExportSession::failNextExportForTesting();
    convertAs("tone");
    screen.runUntilIdle();
    EXPECT_EQ(screen.alert(), nullptr);  // a second later
    screen.advance(1.01);
    screen.runUntilIdle();
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Converting audio");
    // rfind at position 0 checks the message only for this prefix; the reason after it comes from
    // the export.
    EXPECT_EQ(alert->message().rfind("Couldn't convert audio: ", 0), 0u) << alert->message();
    // The earlier ringtone keeps its bytes, so a failed export never replaced it.
    EXPECT_EQ(readText(ringtone), "the ringtone the user has");
    EXPECT_EQ(navigation->topViewController(), editor.get());
    EXPECT_FALSE(editor->isConverting());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    // The alert needs its OK tapped before the fixture tears down.
    ASSERT_FALSE(screen.tapAlertAction("OK"));
}

TEST_F(RingtoneEditTest, NamesThatLeaveTheDocumentsFolderAreRefused) {
    const fs::path song = screen.env().documents() / "tone180.wav";
    writeTone(song, 180);
    openEditor();
    loadSavedFile(song);
    // The overlay says that the name cannot be used, then why.
    const std::string refused = core::localizedString("NewFileNameInvalid") + ".\n";
    const std::string slash = refused + "The name contains \"/\".";
    struct Case {
        std::string name, overlay;
    };
    for (const auto& [name, overlay] :
         {Case{"", refused + "The name is empty."}, Case{"../x", slash}, Case{"a/b", slash},
          Case{"/", slash}, Case{"   ", refused + "The name is only blanks."},
          Case{"..", refused + "The name is \".\" or \"..\"."},
          Case{std::string(252, 'x'), refused + "The name does not fit in 255 bytes."}}) {
        SCOPED_TRACE(name);
        convertAs(name);
        EXPECT_FALSE(editor->isConverting());
        EXPECT_EQ(ui::ProgressHUD::mode(), ui::ProgressHUD::Mode::Error);
        EXPECT_EQ(overlayText(), overlay);
        // Queued work runs before the next name is tried.
        screen.runUntilIdle();
    }
    // "../x" would land in home as x.m4r; neither there nor in documents may a file appear.
    EXPECT_FALSE(fs::exists(screen.env().home() / "x.m4r"));
    EXPECT_FALSE(fs::exists(screen.env().documents() / "x.m4r"));
    EXPECT_FALSE(fs::exists(RingtoneCut::workingFile()));
}

TEST_F(RingtoneEditTest, OneConversionAtATimeAndALeftEditorIsNotPoppedLater) {
    const fs::path song = screen.env().documents() / "tone180.wav";
    writeTone(song, 180);
    openEditor();
    loadSavedFile(song);
    convertAs("first");
    ASSERT_TRUE(editor->isConverting());
    // A second convert while the first runs is ignored: the overlay takes every input, and
    // the editor itself starts no second one.
    EXPECT_TRUE(screen.tap(editor->convertButton()).has_value());
    // Calling the handlers directly shows the editor itself also refuses: no alert, and "second"
    // is never written.
    editor->onBtnConvert();
    EXPECT_EQ(screen.alert(), nullptr);
    editor->nameEntered("second");
    screen.runUntilIdle();
    EXPECT_TRUE(fs::exists(screen.env().documents() / "first.m4r"));
    EXPECT_FALSE(fs::exists(screen.env().documents() / "second.m4r"));

    // The user leaves before the return to the menu: that screen stays where it is.
    auto other = std::make_shared<ui::ViewController>();
    // The editor is popped and another screen pushed before the one-second delay ends; the delayed
    // return must leave that screen on top.
    navigation->popViewController(false);
    navigation->pushViewController(other, false);
    // Drops the test's own reference, so only the pending conversion could still reach the editor.
    editor.reset();
    screen.runUntilIdle();
    screen.advance(1.01);
    screen.runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), other.get());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(RingtoneEditTest, AMusicLibraryCopyIsNamedByItsIdentifierAndThePickerKeepsTheSongPlaying) {
    const fs::path saved = screen.env().documents() / "saved.wav";
    writeTone(saved, 60, 440);
    fs::create_directories(screen.env().music());
    // A title that names a path: the copy must never go there.
    const fs::path music = screen.env().music() / "song.wav";
    writeTone(music, 45);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    // Changing this copy's title shows the cache name comes from persistentID, not the title.
    items[0].title = "../../evil/x";

    openEditor();
    loadSavedFile(saved);
    // The saved song plays so the test can check that the library picker does not stop it.
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    ASSERT_TRUE(editor->player()->isPlaying());
    editor->onBtnOpen();
    screen.runUntilIdle();
    ASSERT_FALSE(screen.tapAlertAction("iTunes Library"));
    screen.advance(0.5);
    ASSERT_NE(editor->mediaPickerController(), nullptr);
    // Under the picker, and after it is cancelled, the loaded song plays on.
    EXPECT_TRUE(editor->player()->isPlaying());
    editor->mediaPickerDidCancel(*editor->mediaPickerController());
    screen.advance(0.5);
    EXPECT_TRUE(editor->player()->isPlaying());
    EXPECT_TRUE(editor->isTimerRunning());
    // After the cancel the editor still points at the saved song through a file URL.
    EXPECT_EQ(editor->url().rfind("file://", 0), 0u);

    // A pick: the picker stays until the waveform is drawn.
    editor->onBtnOpen();
    screen.runUntilIdle();
    ASSERT_FALSE(screen.tapAlertAction("iTunes Library"));
    screen.advance(0.5);
    auto picker = editor->mediaPickerController();
    ASSERT_NE(picker, nullptr);
    // A pick shows a Loading overlay, switches url to the asset URL and shows the title exactly as
    // given.
    editor->mediaPicker(*picker, {items[0]});
    EXPECT_EQ(overlayText(), "Loading...");
    EXPECT_EQ(editor->url(), items[0].assetURL());
    EXPECT_EQ(editor->lblTitle()->text(), "../../evil/x");
    screen.runUntilIdle();
    screen.advance(0.5);
    EXPECT_EQ(editor->mediaPickerController(), nullptr);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(editor->audioPlot()->buffer().empty());
    // The copy lands in caches as persistentID.m4a, and nothing is created at the path the title
    // names.
    EXPECT_TRUE(
        fs::exists(screen.env().caches() / (std::to_string(items[0].persistentID) + ".m4a")));
    EXPECT_FALSE(fs::exists(screen.env().home() / "evil"));
    EXPECT_FALSE(fs::exists(screen.env().caches() / ".." / ".." / "evil"));
    // The library song is 45 s long, shown as 00:45.
    EXPECT_EQ(editor->combinedStartEndTimeLabel()->text(), "00:00 / 00:45");

    // The ringtone is cut from the library's song itself.
    setStart(15);
    convertAs("fromlibrary");
    screen.runUntilIdle();
    screen.advance(1.01);
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(screen.env().documents() / "fromlibrary.m4r", info));
    EXPECT_NEAR(info.durationSeconds, 30, 0.03);
}

// Cancelling the copy ends it neither completed nor failed; the overlay must still close, the
// picker go away and no waveform be drawn.
TEST_F(RingtoneEditTest, ACopyThatEndsNeitherCompletedNorFailedStillEndsTheOverlay) {
    fs::create_directories(screen.env().music());
    writeTone(screen.env().music() / "song.wav", 45);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    openEditor();
    ASSERT_FALSE(screen.tapAlertAction("iTunes Library"));
    screen.advance(0.5);
    auto picker = editor->mediaPickerController();
    ASSERT_NE(picker, nullptr);
    core::LogCapture log;
    editor->mediaPicker(*picker, {items[0]});
    ASSERT_NE(editor->copySession(), nullptr);
    editor->copySession()->cancelExport();
    screen.runUntilIdle();
    screen.advance(0.5);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(editor->mediaPickerController(), nullptr);
    EXPECT_TRUE(editor->audioPlot()->buffer().empty());
    // The editor logs this exact text, spelling included, for that outcome.
    EXPECT_TRUE(log.contains("Exporter status not fialed or complete"));
}

TEST_F(RingtoneEditTest, ASongWithoutLengthLeavesTheControlsOffAndSaysWhy) {
    const fs::path empty = screen.env().documents() / "empty.wav";
    // A WAV with no frames has zero length.
    sondrift::testing::writeWav(empty, {}, kRate, 1);
    openEditor();
    loadSavedFile(empty);
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), core::localizedString(Controller::kOpenFailedKey));
    EXPECT_EQ(alert->message(), "The file holds no sound.");
    EXPECT_EQ(editor->lblTitle()->text(), "empty.wav");
    // An error or other HUD may show, but a loading overlay must not stay up.
    EXPECT_FALSE(ui::ProgressHUD::isVisible() &&
                 ui::ProgressHUD::mode() == ui::ProgressHUD::Mode::Loading);
    // With no length every control stays off and the marker is hidden; calling the handlers
    // directly must keep the marker's x finite rather than dividing by the zero length.
    EXPECT_EQ(editor->cursorWidth(), 0);
    EXPECT_FALSE(editor->slider()->isEnabled());
    EXPECT_FALSE(editor->btnPlay()->isEnabled());
    EXPECT_FALSE(editor->convertButton()->isEnabled());
    EXPECT_TRUE(editor->imgCursor()->isHidden());
    editor->onSliderChanged();
    editor->updateSlider();
    editor->twoFingerPinch(2);
    EXPECT_TRUE(std::isfinite(editor->imgCursor()->frame().x()));
}

// Zoom is clamped between 1 and RingtoneEditModel::kMaximumZoom times the content's first width.
TEST_F(RingtoneEditTest, APinchZoomsTheContentButNeverBelowItsWidth) {
    const fs::path song = screen.env().documents() / "song.wav";
    writeTone(song, 120);
    openEditor();
    loadSavedFile(song);
    const double width = editor->viewContent()->frame().width();
    setStart(60);
    // The display's pinch on the waveform reaches the content.
    EXPECT_FALSE(screen.input(editor->audioPlot(), "pinch", 2.0));
    // A pinch of 2 doubles content, scroll area and plot; the marker becomes 2w × 30 / 120 = w / 2
    // wide and the start at 60 of 120 sits at x = w.
    EXPECT_NEAR(editor->viewContent()->frame().width(), 2 * width, 1e-6);
    EXPECT_NEAR(editor->scrollContainer()->contentSize().width, 2 * width, 1e-6);
    EXPECT_NEAR(editor->audioPlot()->frame().width(), 2 * width, 1e-6);
    EXPECT_NEAR(editor->cursorWidth(), 2 * width * 30 / 120, 1e-6);
    EXPECT_NEAR(editor->imgCursor()->frame().x(), width, 0.05);
    // 0.3 would give 0.6w, but the width stops at the starting w.
    EXPECT_FALSE(screen.input(editor->viewContent(), "pinch", 0.3));
    EXPECT_NEAR(editor->viewContent()->frame().width(), width, 1e-6);
    EXPECT_NEAR(editor->scrollContainer()->contentSize().width, width, 1e-6);

    // Six pinches of 2 stop at the largest zoom, where the waveform is still drawn.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(screen.input(editor->audioPlot(), "pinch", 2.0));
    const double widest = width * RingtoneEditModel::kMaximumZoom;
    EXPECT_NEAR(editor->viewContent()->frame().width(), widest, 1e-6);
    EXPECT_NEAR(editor->scrollContainer()->contentSize().width, widest, 1e-6);
    EXPECT_NEAR(editor->imgCursor()->frame().x(), widest / 2, 0.05);
    auto drawing = editor->audioPlot()->renderedPNG();
    ASSERT_TRUE(drawing.has_value());
    // A PNG over 1000 bytes shows that something was drawn at the largest zoom.
    EXPECT_GT(drawing->size(), 1000u);
}

}  // namespace
}  // namespace sondrift::extraction

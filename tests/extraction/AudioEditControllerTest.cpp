// The audio editor driven headlessly on the manual clock: loading a saved file, a song of the
// music library or the extraction's "trim.m4a"; the waveform, marks and playback; clipping and
// saving the marked range, the names it refuses, its failures and the rating count.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "app/AppContext.h"
#include "app/MainStoryboard.h"
#include "extraction/AudioEditController.h"
#include "extraction/Screens.h"
#include "kit/ClipExport.h"
#include "kit/entry/AudioEditorEntry.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MediaURL.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/OutputMixer.h"
#include "platform/services/Analytics.h"
#include "platform/services/RatingPrompt.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"
#include "tests/support/VideoFixtures.h"

namespace sondrift::extraction {
namespace {

namespace fs = std::filesystem;
namespace video = sondrift::testing::video;

// Looks up a key in the localization, so the expectations follow the strings the editor shows
// rather than fixed English.
std::string L(const char* key) {
    return core::localizedString(key);
}

// Reads the whole file as bytes, for checking that a source is left unchanged byte for byte.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under a folder, by path.
std::set<fs::path> filesUnder(const fs::path& root) {
    std::set<fs::path> found;
    // Only regular files count, so a new empty folder does not change the set.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) found.insert(entry.path());
    return found;
}

// A song of `seconds` as AAC in an m4a: a quiet tone with a click at `clickAt`.
fs::path makeSong(const fs::path& folder, const std::string& name, double seconds = 12,
                  double clickAt = 5.0) {
    fs::create_directories(folder);
    const fs::path wav = folder / (name + ".source.wav");
    video::writeToneWithClick(wav, seconds, clickAt);
    const fs::path song = folder / name;
    // The tone is encoded synchronously so the song exists before a test opens it. The
    // intermediate WAV is then removed, so the folder holds only the song and file snapshots stay
    // exact.
    auto session = media::M4AExportSession::exportSessionWithPath(wav);
    session->setOutputPath(song);
    EXPECT_EQ(session->exportSynchronously(), media::M4AExportSession::Status::Completed)
        << session->error();
    fs::remove(wav);
    return song;
}

double lengthOf(const fs::path& path) {
    media::MediaInfo info;
    // Returns -1 when the file cannot be probed, so a damaged file fails any check for a positive
    // length.
    return media::probeMedia(path, info) ? info.durationSeconds : -1;
}

class AudioEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The storyboard is cleared first so that no screen registered by an earlier test is
        // reused.
        app::MainStoryboard::reset();
        registerScreens(context);
        // The null output lets playback run without sound hardware. If it cannot be configured, no
        // test can play.
        ASSERT_TRUE(media::OutputMixer::shared().configure("null"));
        menu = std::make_shared<ui::ViewController>();
        navigation = std::make_shared<ui::NavigationController>(menu);
        ui::Window::main().setRootViewController(navigation);
        // One second on the clock lets the root controller appear before a test pushes the editor.
        screen.advance(1);
        // The rating prompt is replaced by a counter that answers RemindLater at once. No dialog
        // blocks the test, and the tests can count how often a prompt was asked for.
        services::RatingPrompt::shared().setPresenter(
            [this](std::function<void(services::RatingPrompt::Choice)> answer) {
                ++prompts;
                answer(services::RatingPrompt::Choice::RemindLater);
            });
    }
    void TearDown() override {
        // Order matters here. Pending work runs first, then the editor and the navigation stack
        // are dropped and the loop runs again so their teardown work finishes. Only then are the
        // globals reset that the next test reads.
        screen.runUntilIdle();
        editor.reset();
        navigation.reset();
        menu.reset();
        ui::Window::main().reset();
        screen.runUntilIdle();
        app::MainStoryboard::reset();
        ui::ProgressHUD::reset();
        services::RatingPrompt::shared().setPresenter({});
    }

    fs::path docs() { return screen.env().documents(); }
    fs::path tmp() { return screen.env().tmp(); }

    // Opens the editor as its openers do: through its entry, then a push.
    void open(const std::string& url, const std::string& screenName = {}, bool wait = true) {
        // The context's entry slot builds the editor exactly as the app's openers get it. The
        // result must be an AudioEditController so the tests can reach its outlets.
        const auto& entry = context->slot<kit::AudioEditorEntry>();
        ASSERT_TRUE(entry.open);
        auto made = entry.open(url, screenName);
        ASSERT_NE(made, nullptr);
        editor = std::dynamic_pointer_cast<AudioEditController>(made);
        ASSERT_NE(editor, nullptr);
        navigation->pushViewController(made, true);
        // With wait false, the waveform load is still pending when open returns, so the loading
        // state can be inspected.
        if (wait) settle();
    }

    void settle() {
        // Runs, advances the clock by one second, then runs again, so that work queued by timers
        // or animations during the first pass also completes.
        screen.runUntilIdle();
        screen.advance(1);
        screen.runUntilIdle();
    }

    void setMarks(double in, double out) {
        // Each mark is set by moving the slider and then tapping In or Out. input and tap return
        // true when the input is refused, hence ASSERT_FALSE.
        ASSERT_FALSE(screen.input(editor->markView()->slider(), "value", in));
        ASSERT_FALSE(screen.tap(editor->btnIn()));
        ASSERT_FALSE(screen.input(editor->markView()->slider(), "value", out));
        ASSERT_FALSE(screen.tap(editor->btnOut()));
    }

    // Taps Save, types the name into the alert and taps its Save.
    void saveAs(const std::string& name) {
        ASSERT_FALSE(screen.tap(editor->btnSave()));
        screen.runUntilIdle();
        auto* alert = screen.alert();
        // The name is typed into the alert's single text field. A refused name brings the alert
        // back, which callers inspect afterwards.
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1u);
        ASSERT_FALSE(screen.input(alert->textFields()[0], "text", name));
        ASSERT_FALSE(screen.tapAlertAction(L("Save")));
        settle();
    }

    // With no alert shown, these return "(none)", which no expected title or message equals.
    std::string alertMessage() { return screen.alert() ? screen.alert()->message() : "(none)"; }
    std::string alertTitle() { return screen.alert() ? screen.alert()->alertTitle() : "(none)"; }

    ui::TestScreen screen;
    // Built from the process services. Its slots provide the editor entry that open uses.
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::ViewController> menu;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<AudioEditController> editor;
    // Counts the prompts shown through the presenter set in SetUp.
    int prompts = 0;
};

TEST_F(AudioEditorTest, ASavedFileOpensWithItsWaveformLengthAndMarks) {
    const fs::path song = makeSong(docs(), "song.m4a");
    // Opened without waiting, so the background waveform read is still running for the checks
    // below.
    open(media::MediaURL::fileURLWithPath(song), {}, false);
    // The waveform is read in the background under the loading overlay, which leaves the
    // screen usable.
    EXPECT_TRUE(editor->isLoadingWaveform());
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::status(), L("Loading"));
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::None);
    settle();
    ASSERT_EQ(navigation->topViewController(), editor.get());
    EXPECT_EQ(editor->url(), media::MediaURL::fileURLWithPath(song));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(editor->isLoadingWaveform());
    ASSERT_NE(editor->audioPlayer(), nullptr);

    // The waveform: peaks of channel 0, loudest where the click is.
    const auto& points = editor->audioPlot()->buffer();
    ASSERT_GT(points.size(), 100u);
    const auto loudest = std::max_element(points.begin(), points.end()) - points.begin();
    // The click at 5 s of a 12 s song puts the loudest point at 5/12, about 0.417 of the buffer.
    // The check needs more than 100 points for a 0.01 tolerance to mean anything.
    EXPECT_NEAR(static_cast<double>(loudest) / points.size(), 5.0 / 12, 0.01);
    EXPECT_TRUE(editor->audioPlot()->shouldFill());
    EXPECT_TRUE(editor->audioPlot()->shouldMirror());
    EXPECT_EQ(editor->audioPlot()->plotType(), ui::AudioPlot::PlotType::Buffer);
    // Save is drawn as a pill: its corner radius is half its height.
    EXPECT_EQ(editor->btnSave()->cornerRadius(), editor->btnSave()->frame().height() / 2);

    // The slider spans the song; the marks stand at its ends.
    EXPECT_NEAR(editor->markView()->maximumValue(), 12, 0.03);
    EXPECT_EQ(editor->markView()->markInValue(), 0);
    EXPECT_EQ(editor->markView()->markOutValue(), editor->markView()->maximumValue());
    // rfind with a start of 0 is a prefix test. Only the start is fixed, because the encoded
    // length may differ from 12 s by a few milliseconds.
    EXPECT_EQ(editor->lblDuration()->text().rfind("Duration: 0:0:12.0", 0), 0u)
        << editor->lblDuration()->text();
    EXPECT_EQ(editor->lblTime()->text(), "Current: 0:0:0.000");
    for (auto* button : {editor->btnPlay(), editor->btnIn(), editor->btnOut(), editor->btnClip(),
                         editor->btnSave()})
        EXPECT_TRUE(button->isEnabled());

    // Marks: the length text follows them.
    setMarks(2.7, 9.9);
    // 9.9 minus 2.7 is 7.2 s, shown with milliseconds.
    EXPECT_EQ(editor->lblDuration()->text(), "Duration: 0:0:7.200");

    // Opened without a screen name: "Audio Share".
    EXPECT_EQ(editor->screenName(), "Audio Share");
    // The screen name must also reach the analytics log.
    const std::string log = bytesOf(services::Analytics::shared().logFile());
    EXPECT_NE(log.find("Audio Share"), std::string::npos);
}

TEST_F(AudioEditorTest, TheExtractionsTrimKeepsItsScreenNameAndAMusicLibrarySongOpensToo) {
    const fs::path trim = makeSong(tmp(), "trim.m4a");
    // A screen name passed to open replaces the default.
    open(media::MediaURL::fileURLWithPath(trim), "Reelpull Audio Edit");
    EXPECT_EQ(editor->screenName(), "Reelpull Audio Edit");
    navigation->popViewController(false);
    settle();

    // A 4 s song with its click at 1 s goes into the music folder, and reload makes it the
    // library's only item.
    makeSong(screen.env().music(), "tune.m4a", 4, 1);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    const std::string url = items.front().assetURL();
    // A library item opens by its library address, not by a file URL.
    ASSERT_EQ(url.rfind("ipod-library://", 0), 0u);
    open(url);
    EXPECT_EQ(editor->url(), url);
    EXPECT_NEAR(editor->duration(), 4, 0.03);
    EXPECT_FALSE(editor->audioPlot()->buffer().empty());
    setMarks(0.5, 2.5);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    settle();
    const auto clip = media::MediaURL::pathFromURL(editor->url());
    ASSERT_TRUE(clip);
    // A clip of a library song is written into the temporary folder.
    EXPECT_EQ(clip->parent_path(), tmp());
    const auto heard = video::listen(*clip);
    EXPECT_NEAR(heard.seconds, 2.0, 0.03);
    // Marks at 0.5 and 2.5 give a 2 s clip. The click at 1 s lands 0.5 s into it.
    EXPECT_NEAR(heard.clickAt, 0.5, 0.03);
}

TEST_F(AudioEditorTest, ClipCutsTheMarkedRangeAndTheClipBecomesTheFileEdited) {
    const fs::path song = makeSong(docs(), "song.m4a");
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(2.7, 9.9);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    // One export at a time, under an overlay that takes every input.
    EXPECT_TRUE(editor->isClipping());
    EXPECT_EQ(ui::ProgressHUD::status(), L("Clipping"));
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::Black);
    EXPECT_TRUE(screen.tap(editor->btnClip()));  // the overlay takes the taps
    EXPECT_TRUE(screen.tap(editor->btnSave()));
    editor->onBtnClip();  // and a second clip or a save would be ignored anyway
    editor->onBtnSave();
    // No name alert appeared, which shows that the direct onBtnSave was ignored while the clip was
    // being made.
    EXPECT_EQ(screen.alert(), nullptr);
    settle();
    // Only one file is in tmp: the second clip request wrote nothing.
    EXPECT_EQ(filesUnder(tmp()).size(), 1u);

    EXPECT_FALSE(editor->isClipping());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::None);
    const auto first = media::MediaURL::pathFromURL(editor->url());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), tmp());
    EXPECT_EQ(first->extension(), ".m4a");
    auto heard = video::listen(*first);
    EXPECT_NEAR(heard.seconds, 7.2, 0.03);
    // The click at 5 s minus the in mark at 2.7 puts it 2.3 s into the 7.2 s clip.
    EXPECT_NEAR(heard.clickAt, 2.3, 0.03);
    // The screen describes the clip now: length, marks, waveform, a player on it.
    EXPECT_NEAR(editor->markView()->maximumValue(), 7.2, 0.03);
    EXPECT_EQ(editor->markView()->markInValue(), 0);
    EXPECT_EQ(editor->markView()->markOutValue(), editor->markView()->maximumValue());
    EXPECT_EQ(editor->lblDuration()->text().rfind("Duration: 0:0:7.2", 0), 0u)
        << editor->lblDuration()->text();
    const auto& points = editor->audioPlot()->buffer();
    ASSERT_FALSE(points.empty());
    const auto loudest = std::max_element(points.begin(), points.end()) - points.begin();
    // 2.3/7.2 is about 0.319 of the new waveform's length.
    EXPECT_NEAR(static_cast<double>(loudest) / points.size(), 2.3 / 7.2, 0.01);
    ASSERT_NE(editor->audioPlayer(), nullptr);
    EXPECT_NEAR(editor->audioPlayer()->duration(), 7.2, 0.03);
    // The saved source keeps its full 12 s; clipping never rewrites it.
    EXPECT_EQ(lengthOf(song) > 11.9, true);  // the saved file is untouched

    // A second clip cuts the clip, into a file of its own even within the same second.
    setMarks(1.0, 4.0);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    settle();
    const auto second = media::MediaURL::pathFromURL(editor->url());
    ASSERT_TRUE(second);
    // Two clips made within the same second get different paths, and the first clip still lasts
    // 7.2 s.
    EXPECT_NE(*second, *first);
    heard = video::listen(*second);
    EXPECT_NEAR(heard.seconds, 3.0, 0.03);
    // 2.3 minus the in mark at 1.0 gives 1.3 s.
    EXPECT_NEAR(heard.clickAt, 1.3, 0.03);
    EXPECT_NEAR(video::listen(*first).seconds, 7.2, 0.03);

    // Clipping the whole clip again: the waveform describes the file loaded last.
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    // No clock advance here. The new clip, its length and its waveform must all be ready once
    // pending work has run.
    screen.runUntilIdle();
    EXPECT_NEAR(editor->duration(), 3.0, 0.03);
    const auto& latest = editor->audioPlot()->buffer();
    ASSERT_FALSE(latest.empty());
    const auto peak = std::max_element(latest.begin(), latest.end()) - latest.begin();
    // 1.3/3.0 is about 0.433: the peak follows the 3 s file loaded last, not an earlier one.
    EXPECT_NEAR(static_cast<double>(peak) / latest.size(), 1.3 / 3.0, 0.01);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(AudioEditorTest, SaveWritesTheChosenFormatReturnsToTheMenuAndCountsTheSaves) {
    const fs::path song = makeSong(docs(), "song.m4a");
    // audio_format 2 selects MP3 output, as the codec check below confirms.
    core::UserDefaults::standard().setInteger("audio_format", 2);
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(2.7, 9.9);
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    settle();

    ASSERT_FALSE(screen.tap(editor->btnSave()));
    screen.runUntilIdle();
    ASSERT_NE(screen.alert(), nullptr);
    // Tapping Save asks for a name first. Cancel leaves the editor on top with no save in
    // progress.
    EXPECT_EQ(alertTitle(), L("NoFilenameTitle"));
    EXPECT_EQ(alertMessage(), L("NoFilenameMessage"));
    ASSERT_FALSE(screen.tapAlertAction(L("Cancel")));
    EXPECT_FALSE(editor->isSaving());
    EXPECT_EQ(navigation->topViewController(), editor.get());

    saveAs("cut");
    const fs::path mp3 = docs() / "cut.mp3";
    ASSERT_TRUE(fs::exists(mp3));
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(mp3, info));
    EXPECT_EQ(info.audioCodec, "mp3");
    EXPECT_NEAR(video::listen(mp3).seconds, 7.2, 0.05);
    EXPECT_NEAR(video::listen(mp3).clickAt, 2.3, 0.05);
    // A finished save pops back to the menu, which is then the only controller.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), menu.get());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    // Each successful save raises clipsExported in user defaults by one.
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsExported"), 1);
    EXPECT_EQ(prompts, 0);

    // The rating prompt comes at the second save only.
    for (int save = 2; save <= 3; ++save) {
        open(media::MediaURL::fileURLWithPath(song));
        saveAs("cut" + std::to_string(save));
        EXPECT_TRUE(fs::exists(docs() / ("cut" + std::to_string(save) + ".mp3")));
        EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsExported"), save);
        // The count stays at 1 for saves 2 and 3: the presenter was called once, at the second
        // save.
        EXPECT_EQ(prompts, 1) << save;
    }
}

TEST_F(AudioEditorTest, TypedNamesAreValidatedAndNothingIsWrittenOutsideDocuments) {
    const fs::path song = makeSong(docs(), "song.m4a");
    core::UserDefaults::standard().setInteger("audio_format", 2);
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(2.7, 9.9);
    // A snapshot of every file under home, compared after the loop, so a refused name provably
    // wrote nothing anywhere.
    const auto before = filesUnder(screen.env().home());
    // A refusal says why before asking again, and keeps the refused name in the field.
    struct Case {
        const char* name;
        const char* titleKey;
        std::string why;
    };
    // The slash rule covers a lone slash and climbing paths like ../x, so no name can leave
    // documents.
    const std::string slash = "The name contains \"/\".\n";
    // An empty name only asks again under NewFileNameTitle, with no reason line. A non-ASCII name
    // has its own title and no reason line either.
    for (const auto& c :
         {Case{"", "NewFileNameTitle", ""}, Case{"../x", "NewFileNameInvalid", slash},
          Case{"../Documents/x", "NewFileNameInvalid", slash},
          Case{"/", "NewFileNameInvalid", slash},
          Case{"..", "NewFileNameInvalid", "The name is \".\" or \"..\".\n"},
          Case{"   ", "NewFileNameInvalid", "The name is only blanks.\n"},
          Case{"ümlaut", "NewFileNameNotAscii", ""}}) {
        saveAs(c.name);
        ASSERT_NE(screen.alert(), nullptr) << c.name;
        EXPECT_EQ(alertTitle(), L(c.titleKey)) << c.name;
        // The message is the reason line followed by the usual prompt for a name.
        EXPECT_EQ(alertMessage(), c.why + L("NoFilenameMessage")) << c.name;
        EXPECT_EQ(screen.alert()->textFields().at(0)->text(), c.name);
        EXPECT_FALSE(editor->isSaving());
        ASSERT_FALSE(screen.tapAlertAction(L("Cancel")));
    }
    EXPECT_EQ(filesUnder(screen.env().home()), before);
    EXPECT_EQ(navigation->topViewController(), editor.get());
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsExported"), 0);
}

TEST_F(AudioEditorTest, AnExportNeverWritesOverItsOwnSource) {
    // The extraction hands over tmp/trim.m4a; saving it as "trim" exports to tmp/trim.m4a's
    // name, which must not replace the file being edited.
    const fs::path trim = makeSong(tmp(), "trim.m4a");
    const std::string original = bytesOf(trim);
    open(media::MediaURL::fileURLWithPath(trim), "Reelpull Audio Edit");
    setMarks(2.7, 9.9);
    saveAs("trim");
    EXPECT_EQ(screen.alert(), nullptr) << alertTitle();
    // The source's bytes are unchanged after the save.
    EXPECT_EQ(bytesOf(trim), original);
    ASSERT_TRUE(fs::exists(docs() / "trim.m4a"));
    EXPECT_NEAR(video::listen(docs() / "trim.m4a").seconds, 7.2, 0.03);
    EXPECT_EQ(navigation->topViewController(), menu.get());

    // The naming rule itself.
    EXPECT_EQ(kit::ClipExport::distinctFrom(tmp() / "trim.m4a", trim), tmp() / "trim-1.m4a");
    EXPECT_EQ(kit::ClipExport::distinctFrom(tmp() / "other.m4a", trim), tmp() / "other.m4a");
    // A path that reaches the source through a "." component is still recognised as the source.
    EXPECT_EQ(kit::ClipExport::distinctFrom(tmp() / "." / "trim.m4a", trim).lexically_normal(),
              tmp() / "trim-1.m4a");
    // exportRange itself refuses to write onto its source: it returns no value and leaves the
    // bytes intact.
    const auto written = kit::ClipExport::exportRange(trim, 1, 2, tmp() / "." / "trim.m4a");
    EXPECT_FALSE(written);
    EXPECT_EQ(bytesOf(trim), original);
}

TEST_F(AudioEditorTest, EmptyOrReversedMarksFailWithTheirErrorAndWriteNothing) {
    const fs::path song = makeSong(docs(), "song.m4a");
    open(media::MediaURL::fileURLWithPath(song));
    const auto before = filesUnder(screen.env().home());
    // A reversed range (5 to 3) and an empty range (4 to 4) both fail.
    for (auto [in, out] : {std::pair{5.0, 3.0}, std::pair{4.0, 4.0}}) {
        setMarks(in, out);
        for (auto* button : {editor->btnClip(), editor->btnSave()}) {
            // A fresh log capture for each button, so each check sees only its own attempt.
            core::LogCapture log;
            ASSERT_FALSE(screen.tap(button));
            screen.runUntilIdle();
            EXPECT_EQ(alertMessage(), L("ExportEmptyRange")) << in << " " << out;
            EXPECT_TRUE(log.contains("Failed"));
            ASSERT_FALSE(screen.tapAlertAction(L("Ok")));
            // After Ok no name alert follows, because Save checks the range before it asks for a
            // name.
            EXPECT_EQ(screen.alert(), nullptr);  // no name was asked for
            EXPECT_FALSE(editor->isClipping());
            EXPECT_FALSE(editor->isSaving());
        }
    }
    EXPECT_EQ(filesUnder(screen.env().home()), before);
    // The editor still edits the original song.
    EXPECT_EQ(editor->url(), media::MediaURL::fileURLWithPath(song));
}

TEST_F(AudioEditorTest, AFailedClipExportOrConversionShowsAnAlertAndTheEditorStays) {
    const fs::path song = makeSong(docs(), "song.m4a");
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(2.0, 6.0);

    // The converter answers NO (no such output format), for a value beyond any int too, which
    // must not wrap round to a format that exists (2^32 + 2 is not mp3).
    for (const std::int64_t stored : {std::int64_t(7), (std::int64_t(1) << 32) + 2}) {
        SCOPED_TRACE(stored);
        core::UserDefaults::standard().setInteger("audio_format", stored);
        saveAs("odd");
        EXPECT_EQ(alertTitle(), L("AudioSaveFailed"));
        // The editor stays on top, the overlay is gone and no file is written.
        EXPECT_EQ(navigation->topViewController(), editor.get());
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        EXPECT_FALSE(fs::exists(docs() / "odd.mp3"));
        ASSERT_FALSE(screen.tapAlertAction(L("OK")));
    }
    // Failed saves are not counted.
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsExported"), 0);

    // The file can no longer be read: the clip's export and the save's export fail.
    core::UserDefaults::standard().setInteger("audio_format", 0);
    // Writing text over the song while it is open makes it unreadable.
    std::ofstream(song, std::ios::trunc) << "no sound here any more";
    core::LogCapture log;
    ASSERT_FALSE(screen.tap(editor->btnClip()));
    settle();
    // What failed, then why.
    EXPECT_EQ(alertMessage(),
              L("ExportFailed") + "\nThe file cannot be read: it is damaged or not an audio file.");
    EXPECT_TRUE(log.contains("Failed"));
    // The failed clip leaves the editor on the original file.
    EXPECT_EQ(editor->url(), media::MediaURL::fileURLWithPath(song));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::None);
    ASSERT_FALSE(screen.tapAlertAction(L("Ok")));

    saveAs("broken");
    EXPECT_EQ(alertTitle(), L("AudioSaveFailed"));
    EXPECT_FALSE(fs::exists(docs() / "broken.m4a"));
    EXPECT_EQ(navigation->topViewController(), editor.get());
    // Save stays enabled, so the user can try again.
    EXPECT_TRUE(editor->btnSave()->isEnabled());
}

TEST_F(AudioEditorTest, PlaybackFollowsTheSliderAndEndsWithTheSong) {
    const fs::path song = makeSong(docs(), "song.m4a", 6, 1);
    open(media::MediaURL::fileURLWithPath(song));
    // width maps seconds to the cursor's x, as x = value * width / 6 for this 6 s song.
    const double width = editor->markView()->frame().width();
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    EXPECT_TRUE(editor->audioPlayer()->isPlaying());
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->btnPlay()->currentTitle(), L("Stop"));
    for (int i = 0; i < 20; ++i) screen.advance(0.1);
    // Twenty steps of 0.1 s give 2 s of playback, and the slider follows it within 0.15.
    EXPECT_NEAR(editor->markView()->value(), 2.0, 0.15);
    EXPECT_EQ(editor->lblTime()->text().rfind("Current: 0:0:", 0), 0u);
    EXPECT_NEAR(editor->imgCursor()->center().x, editor->markView()->value() * width / 6, 0.5);

    // Moving the slider stops playback; the next play starts there.
    ASSERT_FALSE(screen.input(editor->markView()->slider(), "value", 4.5));
    EXPECT_FALSE(editor->audioPlayer()->isPlaying());
    EXPECT_FALSE(editor->isTimerRunning());
    // The time label and the cursor show the slider's value even while stopped.
    EXPECT_EQ(editor->lblTime()->text(), "Current: 0:0:4.500");
    EXPECT_NEAR(editor->imgCursor()->center().x, 4.5 * width / 6, 0.5);
    EXPECT_EQ(editor->btnPlay()->currentTitle(), L("Play"));
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    // Play resumes from where the slider was left, not from the start.
    EXPECT_NEAR(editor->audioPlayer()->currentTime(), 4.5, 0.05);

    // The end: the timer stops and Play shows again.
    for (int i = 0; i < 30; ++i) screen.advance(0.1);
    // Thirty steps of 0.1 s carry playback from 4.5 s past the 6 s end.
    screen.runUntilIdle();
    EXPECT_FALSE(editor->audioPlayer()->isPlaying());
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_EQ(editor->btnPlay()->currentTitle(), L("Play"));
}

TEST_F(AudioEditorTest, LeavingReleasesThePlayerAndComingBackMakesItAgain) {
    const fs::path song = makeSong(docs(), "song.m4a", 6, 1);
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(1.0, 5.0);
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    ASSERT_TRUE(editor->isTimerRunning());

    // Another screen covers the editor: playback stops, no timer runs, the player is gone.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle();
    EXPECT_EQ(editor->audioPlayer(), nullptr);
    EXPECT_FALSE(editor->isTimerRunning());
    // Nothing that reaches the editor now finds a null player.
    editor->onBtnPlay();
    editor->platAtTime(2);
    editor->updateSlider();
    editor->onSliderChanged();

    navigation->popViewController(false);
    settle();
    ASSERT_NE(editor->audioPlayer(), nullptr);
    // The marks survive leaving and coming back; only the player is rebuilt.
    EXPECT_FLOAT_EQ(editor->markView()->markInValue(), 1.0f);
    EXPECT_FLOAT_EQ(editor->markView()->markOutValue(), 5.0f);
    ASSERT_FALSE(screen.tap(editor->btnPlay()));
    EXPECT_TRUE(editor->audioPlayer()->isPlaying());

    // Leaving for good while playing.
    navigation->popViewController(false);
    settle();
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_EQ(editor->audioPlayer(), nullptr);
}

TEST_F(AudioEditorTest, TheSaveReturnsToTheMenuOnlyWhileTheEditorIsOnTop) {
    const fs::path song = makeSong(docs(), "song.m4a");
    open(media::MediaURL::fileURLWithPath(song));
    setMarks(2.0, 4.0);
    ASSERT_FALSE(screen.tap(editor->btnSave()));
    screen.runUntilIdle();
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    ASSERT_FALSE(screen.input(alert->textFields()[0], "text", "covered"));
    // Save is tapped directly on the alert and the test does not settle, so the push below lands
    // while the export is still running.
    alert->tapAction(*alert->indexOfAction(L("Save")));
    // Something else comes on top before the save ends (a screen pushed by code).
    auto other = std::make_shared<ui::ViewController>();
    navigation->pushViewController(other, false);
    settle();
    EXPECT_TRUE(fs::exists(docs() / "covered.m4a"));
    EXPECT_EQ(navigation->topViewController(), other.get());
    // Three controllers: menu, editor and the new one. The save finished (the file is written and
    // counted) but did not pop, because the editor was no longer on top.
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("clipsExported"), 1);
}

TEST_F(AudioEditorTest, ASongWithoutLengthOrSoundDisablesTheControlsAndSaysWhy) {
    const fs::path empty = docs() / "empty.wav";
    // A WAV with no samples: a valid file that holds no sound.
    sondrift::testing::writeWav(empty, {}, 44100, 1);
    const fs::path broken = docs() / "broken.m4a";
    std::ofstream(broken) << "not a song";
    struct Case {
        std::string url;
        std::string why;  // the alert's message; none for an item without an address
    } cases[] = {
        {media::MediaURL::fileURLWithPath(empty), "The file holds no sound."},
        {media::MediaURL::fileURLWithPath(broken),
         "The file holds no sound that can be read: it is damaged or not an audio file."},
        {std::string(), ""},
    };
    for (const auto& [url, why] : cases) {
        open(url);
        // Each case opens with a length of 0 and no loading overlay left showing.
        EXPECT_EQ(editor->duration(), 0) << url;
        EXPECT_FALSE(ui::ProgressHUD::isVisible()) << url;
        if (!why.empty()) {
            // Not an empty screen with a length of 0: what cannot be done, and why.
            auto* alert = screen.alert();
            ASSERT_NE(alert, nullptr) << url;
            EXPECT_EQ(alert->alertTitle(), L("AudioOpenFailed"));
            EXPECT_EQ(alert->message(), why);
            EXPECT_EQ(editor->lblDuration()->text(), "");
            ASSERT_FALSE(screen.tapAlertAction(L("OK")));
        }
        for (auto* button : {editor->btnPlay(), editor->btnIn(), editor->btnOut(),
                             editor->btnClip(), editor->btnSave()}) {
            EXPECT_FALSE(button->isEnabled()) << url;
            EXPECT_TRUE(screen.tap(button)) << url;  // refused
        }
        EXPECT_FALSE(editor->markView()->slider()->isEnabled());
        // Called anyway, nothing divides by zero or starts.
        editor->onBtnClip();
        editor->onBtnSave();
        editor->updateSlider();
        screen.runUntilIdle();
        EXPECT_EQ(screen.alert(), nullptr);
        EXPECT_FALSE(editor->isClipping());
        // With a length of 0, the cursor stays at x 0.
        EXPECT_EQ(editor->imgCursor()->center().x, 0);
        navigation->popViewController(false);
        settle();
    }
}

TEST(ClipExportTest, ClipNamesFollowTheDateAndNeverTheSource) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    // tm_isdst -1 lets mktime decide daylight saving, so the name below matches local time in any
    // zone.
    when.tm_isdst = -1;
    const std::time_t now = std::mktime(&when);
    const fs::path folder = "/nowhere/tmp";
    // Clip names come from the time, as year-month-day_hour:minute:second in the given folder. The
    // source's name is not used.
    EXPECT_EQ(kit::ClipExport::clipPath(folder, now, "/elsewhere/a.m4a"),
              folder / "2026-12-14_09:05:07.m4a");
    // When the dated name would be the source itself, -1 is appended.
    EXPECT_EQ(kit::ClipExport::clipPath(folder, now, folder / "2026-12-14_09:05:07.m4a"),
              folder / "2026-12-14_09:05:07-1.m4a");
    // Equal in and out marks make an empty range. A NaN in mark is refused with the same error.
    EXPECT_EQ(kit::ClipExport::exportRange("/nowhere/a.m4a", 3, 3, "/nowhere/b.m4a").error(),
              kit::ClipExport::kEmptyRange);
    EXPECT_EQ(kit::ClipExport::exportRange("/nowhere/a.m4a", NAN, 3, "/nowhere/b.m4a").error(),
              kit::ClipExport::kEmptyRange);
}

}  // namespace
}  // namespace sondrift::extraction

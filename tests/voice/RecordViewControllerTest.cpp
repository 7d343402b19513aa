// The voice changer screen driven headlessly: the take and its layouts, the import in blocks,
// playback with the ring and loop, saving by route, the walkthrough and leaving the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "kit/AudioConverter.h"
#include "kit/EAFRead.h"
#include "kit/SelectSavedFileViewController.h"
#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/WalkthroughViewController.h"
#include "tests/support/BadMedia.h"
#include "tests/voice/VoiceScreenFixture.h"
#include "voice/CircleProgressView.h"

using namespace sondrift;
using voice::RecordViewController;
using voice::screentest::VoiceScreenTest;
namespace fs = std::filesystem;
namespace signals = sondrift::testing;

namespace {

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string L(const char* key) {
    return core::localizedString(key);
}

std::int64_t wavFrames(const fs::path& path) {
    return signals::readWav(path).frames();
}

template <class T>
T* presented() {
    for (const auto& screen : ui::Window::main().presentedControllers())
        if (auto* found = dynamic_cast<T*>(screen.get())) return found;
    return nullptr;
}

double distance(ui::Point a, ui::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// What of a view the screen shows, in window points: its frame cut by every clipping view
// around it; empty when it or one of them is hidden.
ui::Rect shownPart(const ui::View* view) {
    if (!view->isVisibleInTree()) return {};
    ui::Rect shown = view->frameInWindow();
    for (const ui::View* around = view->superview(); around; around = around->superview()) {
        if (!around->clipsToBounds()) continue;
        const ui::Rect clip = around->frameInWindow();
        const double x0 = std::max(shown.minX(), clip.minX());
        const double y0 = std::max(shown.minY(), clip.minY());
        const double x1 = std::min(shown.maxX(), clip.maxX());
        const double y1 = std::min(shown.maxY(), clip.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        shown = ui::Rect(x0, y0, x1 - x0, y1 - y0);
    }
    return shown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The take

TEST_F(VoiceScreenTest, LoadedScreenShowsTheRecordAreaAndNothingToUseYet) {
    EXPECT_EQ(vc->navigationItem().rightBarButtonItem(), vc->importButton());
    EXPECT_EQ(vc->importButton()->title(), L("Import"));
    ASSERT_TRUE(vc->btnRecord()->backgroundImageForState(ui::Button::State::Normal));
    EXPECT_EQ(vc->btnRecord()->backgroundImageForState(ui::Button::State::Normal)->name(), "mic_1");
    EXPECT_EQ(vc->btnRecord()->backgroundImageForState(ui::Button::State::Highlighted)->name(),
              "mic_2");
    EXPECT_TRUE(vc->btnRecord()->isEnabled());
    EXPECT_FALSE(vc->effectsCollectionView()->isVisibleInTree());
    EXPECT_TRUE(vc->circleProgressView()->isHidden());
    EXPECT_TRUE(vc->playerContainer()->isHidden());
    EXPECT_TRUE(vc->waveView()->isHidden());
    EXPECT_FALSE(vc->spinner()->isShowing());
    // The take view spans the width, 200 points tall, along the bottom; no time shown yet.
    const ui::Rect take = vc->recordView()->frame();
    EXPECT_EQ(take, ui::Rect(0, ui::Window::kHeight - 200, ui::Window::kWidth, 200));
    EXPECT_EQ(vc->recordView()->timeLabel()->text(), "");
    // The voice buttons lie behind the record area: Loop, Play, Save with tags 1 to 3.
    EXPECT_EQ(vc->btnVoice1()->currentTitle(), L("Loop"));
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), L("Play"));
    EXPECT_EQ(vc->btnVoice3()->currentTitle(), L("Save"));
    EXPECT_EQ(vc->btnVoice1()->currentTitleColor(), ui::Color::darkGray());
    auto* root = vc->view();
    EXPECT_LT(*root->indexOf(vc->btnVoice3()), *root->indexOf(vc->recordContainer()));
    EXPECT_EQ(distance(vc->btnVoice2()->center(), vc->recordContainer()->center()), 0);
    EXPECT_FALSE(vc->btnVoice2()->isEnabled());
    EXPECT_FALSE(vc->btnVoice3()->isEnabled());
    EXPECT_TRUE(vc->btnVoice1()->isEnabled());
}

TEST_F(VoiceScreenTest, ATakeCollapsesRecordsAndFansOutWhenItsReportHasCome) {
    ASSERT_EQ(screen.tap(vc->btnRecord()), std::nullopt);
    // The take starts when the half-second collapse has ended.
    EXPECT_TRUE(vc->isTakeRunning());
    EXPECT_FALSE(vc->recordView()->isRecording());
    EXPECT_FALSE(vc->btnRecord()->isEnabled());
    EXPECT_FALSE(vc->importButton()->isEnabled());
    EXPECT_FALSE(vc->btnStopRecord()->isHidden());
    EXPECT_EQ(vc->circleProgressView()->frame().size, (ui::Size{1, 1}));
    screen.advance(0.5);
    ASSERT_TRUE(vc->recordView()->isRecording());
    EXPECT_EQ(vc->recordView()->recordPath(), takePath().string());
    screen.advance(1.0);
    EXPECT_EQ(vc->recordView()->timeLabel()->text(), "1.0");

    ASSERT_EQ(screen.tap(vc->btnStopRecord()), std::nullopt);
    // Fanned out at once, but nothing can use the take before the take view's report.
    EXPECT_FALSE(vc->circleProgressView()->isHidden());
    EXPECT_EQ(vc->circleProgressView()->frame(),
              ui::Rect(vc->recordContainer()->frame().x() - 20,
                       vc->recordContainer()->frame().y() - 20, 140, 140));
    EXPECT_EQ(vc->recordView()->alpha(), 0);
    EXPECT_EQ(vc->effectsCollectionViewBottomEdgeConstant(), 20);
    EXPECT_FALSE(vc->effectsCollectionView()->isHidden());
    EXPECT_FALSE(vc->btnVoice2()->isEnabled());
    EXPECT_FALSE(vc->btnVoice3()->isEnabled());
    EXPECT_FALSE(vc->effectsCollectionView()->isUserInteractionEnabled());
    EXPECT_TRUE(vc->recordView()->isRecording());
    screen.advance(0.5);  // the commit
    screen.runUntilIdle();
    EXPECT_FALSE(vc->isTakeRunning());
    EXPECT_TRUE(vc->hasTake());
    EXPECT_TRUE(vc->btnVoice2()->isEnabled());
    EXPECT_TRUE(vc->btnVoice3()->isEnabled());
    EXPECT_TRUE(vc->btnRecord()->isEnabled());
    EXPECT_TRUE(vc->effectsCollectionView()->isUserInteractionEnabled());

    // The file holds the half second recorded after the stop too.
    auto wav = signals::readWav(takePath());
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(wav.frames()) / 44100, 1.5, 0.02);

    // The voice buttons sit 100 points from the record area's centre at 225, 270 and 315
    // degrees: up-left, straight up, up-right.
    const ui::Point centre = vc->recordContainer()->center();
    struct Expected {
        ui::Button* button;
        double dx, dy;
    };
    const double d = 100 / std::sqrt(2.0);
    for (const auto& e : {Expected{vc->btnVoice1(), -d, -d}, Expected{vc->btnVoice2(), 0, -100},
                          Expected{vc->btnVoice3(), d, -d}}) {
        EXPECT_NEAR(e.button->center().x, centre.x + e.dx, 1e-9);
        EXPECT_NEAR(e.button->center().y, centre.y + e.dy, 1e-9);
        EXPECT_EQ(e.button->frame().size, (ui::Size{43, 43}));
        EXPECT_EQ(vc->calcBtnFrame(*e.button), e.button->frame());
    }
}

TEST_F(VoiceScreenTest, ANewTakeClearsTheLastOutputAndAFailedTakeIsShown) {
    recordTake(0.5);
    renderPreset(4);
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    vc->onStopPlay();
    recordTake(0.5);
    EXPECT_FALSE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->fileToSave(), takePath());

    // No microphone: the take fails, the error shows and the take is not usable.
    ASSERT_TRUE(media::Microphone::shared().configure(
        "wav:" + (screen.env().home() / "missing.wav").string()));
    ASSERT_EQ(screen.tap(vc->btnRecord()), std::nullopt);
    screen.advance(0.5);
    screen.runUntilIdle();
    EXPECT_EQ(alertTitle(), L("VoiceRecordFailed"));
    EXPECT_FALSE(vc->isTakeRunning());
    EXPECT_FALSE(vc->hasTake());
    EXPECT_TRUE(vc->btnStopRecord()->isHidden());
    EXPECT_TRUE(vc->btnRecord()->isEnabled());
    EXPECT_FALSE(vc->btnVoice3()->isEnabled());
    ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);
}

// A second voice changer (a quick action while the first is covered by its picker) records and
// renders into the same working files. Back on the first, what it rendered from its own take
// is gone: Save and Play both take the take now in "record.wav"; a take that is gone leaves
// nothing to use.
TEST_F(VoiceScreenTest, TakesOfAnotherVoiceChangerAreNotSavedAsThisScreensResult) {
    recordTake(1.0);
    renderPreset(0);  // Echo: a stereo result
    vc->onStopPlay();
    auto first = vc;
    ASSERT_EQ(signals::readWav(first->fileToSave()).channels, 2);
    // Covered and uncovered with nothing else done, it keeps its result.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen.advance(0.5);
    navigation->popToViewController(first.get(), false);
    screen.advance(0.5);
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), 0);

    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen.advance(0.5);
    open();
    recordTake(2.0);
    renderPreset(4);  // Very Fast: a mono result, into the same file
    vc->onStopPlay();

    navigation->popToViewController(first.get(), false);
    screen.advance(0.5);
    vc = first;
    EXPECT_TRUE(vc->hasTake());
    EXPECT_FALSE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->fileToSave(), takePath());
    EXPECT_TRUE(vc->btnVoice3()->isEnabled());

    // The take itself gone while the screen was covered: nothing to play, render or save.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen.advance(0.5);
    fs::remove(takePath());
    navigation->popToViewController(first.get(), false);
    screen.advance(0.5);
    EXPECT_FALSE(vc->hasTake());
    EXPECT_FALSE(vc->btnVoice2()->isEnabled());
    EXPECT_FALSE(vc->btnVoice3()->isEnabled());
}

TEST_F(VoiceScreenTest, LeavingTheScreenEndsARunningTakeAndStopsPlayback) {
    ASSERT_EQ(screen.tap(vc->btnRecord()), std::nullopt);
    screen.advance(0.5);
    screen.advance(1.0);
    ASSERT_TRUE(vc->recordView()->isRecording());
    std::weak_ptr<RecordViewController> weak = vc;
    navigation->popViewController(false);
    vc.reset();
    screen.advance(1.0);
    EXPECT_TRUE(weak.expired());
    auto wav = signals::readWav(takePath());
    ASSERT_TRUE(wav.valid);
    EXPECT_NEAR(static_cast<double>(wav.frames()) / 44100, 1.0, 0.02);

    // A new visit: a new screen, playing the take; leaving stops the sound.
    open();
    vc->onChangeVoice();
    ASSERT_TRUE(vc->audioPlayer());
    EXPECT_EQ(vc->audioPlayer()->path(), takePath());
    auto player = vc->audioPlayer();
    navigation->popViewController(false);
    screen.runUntilIdle();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(vc->audioPlayer());
    EXPECT_FALSE(vc->isPlaybackTimerRunning());
}

// The effects grid springs out of view behind the record area when a take or an import starts:
// at no moment of either does any of it show over the record area or the import progress.
TEST_F(VoiceScreenTest, TheEffectsGridNeverShowsOverTheRecordAreaWhenATakeOrAnImportStarts) {
    const fs::path song = screen.env().documents() / "song.wav";
    signals::writeWav(song, signals::countingFrames(44100, 2), 44100, 2);
    recordTake(0.5);
    ASSERT_FALSE(shownPart(vc->effectsCollectionView()).isEmpty());
    auto checkEvery50ms = [&](const char* what) {
        for (int step = 0; step <= 30; ++step) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(step * 50) + " ms");
            const ui::Rect grid = shownPart(vc->effectsCollectionView());
            EXPECT_FALSE(grid.intersects(vc->recordContainer()->frameInWindow()));
            if (!vc->waveView()->isHidden()) {
                EXPECT_FALSE(grid.intersects(vc->waveView()->frameInWindow()));
            }
            screen.advance(0.05);
        }
    };
    ASSERT_EQ(screen.tap(vc->btnRecord()), std::nullopt);
    checkEvery50ms("a take");
    ASSERT_EQ(screen.tap(vc->btnStopRecord()), std::nullopt);
    screen.advance(RecordViewController::kLayoutAnimationSeconds);
    screen.runUntilIdle();
    // Shown again below the record area, whole.
    EXPECT_EQ(shownPart(vc->effectsCollectionView()), vc->effectsCollectionView()->frameInWindow());

    kit::File file(song, std::nullopt);
    vc->didSelectFile(file);
    checkEvery50ms("an import");
    screen.runUntilIdle();
    EXPECT_FALSE(vc->isImporting());
}

// ---------------------------------------------------------------------------------------------
// The import

TEST_F(VoiceScreenTest, ImportCopiesASavedFileInBlocksWithProgress) {
    // 10000 frames at 44100 Hz stereo: one block of 8192 and one of 1808.
    const fs::path song = screen.env().documents() / "song.wav";
    signals::writeWav(song, signals::countingFrames(10000, 2), 44100, 2);
    std::vector<int> progress;
    vc->onImportProgress = [&progress](int percent) { progress.push_back(percent); };

    kit::File file(song, std::nullopt);
    vc->didSelectFile(file);
    // While it runs: the progress shows and nothing else can start.
    EXPECT_TRUE(vc->isImporting());
    EXPECT_FALSE(vc->waveView()->isHidden());
    EXPECT_EQ(vc->waveView()->percent(), 0);
    EXPECT_EQ(vc->waveView()->captionLabel()->text(), L("Importing"));
    EXPECT_FALSE(vc->btnRecord()->isEnabled());
    EXPECT_FALSE(vc->importButton()->isEnabled());
    EXPECT_FALSE(vc->btnVoice3()->isEnabled());
    screen.runUntilIdle();

    EXPECT_EQ(progress, (std::vector<int>{81, 100}));
    EXPECT_FALSE(vc->isImporting());
    EXPECT_TRUE(vc->waveView()->isHidden());
    EXPECT_TRUE(vc->hasTake());
    EXPECT_TRUE(vc->btnVoice3()->isEnabled());
    EXPECT_EQ(vc->effectsCollectionViewBottomEdgeConstant(), 20);
    auto wav = signals::readWav(takePath());
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.frames(), 10000);
    EXPECT_EQ(wav.samples, signals::countingFrames(10000, 2));
    // Nothing but the take is left in the caches folder.
    for (const auto& entry : fs::directory_iterator(screen.env().caches()))
        EXPECT_EQ(entry.path().filename(), "record.wav");
}

TEST_F(VoiceScreenTest, ALongImportPostsOneProgressTaskPerShownPercentage) {
    // Ten minutes read in 8192-frame blocks are about 3,200 blocks; the main loop hears only
    // the percentages that change, and the answer.
    const fs::path song = screen.env().documents() / "ten minutes.wav";
    signals::writeWav(song, signals::sineFrames(440, 8000, 600 * 8000), 8000, 1);
    std::vector<int> progress;
    vc->onImportProgress = [&progress](int percent) { progress.push_back(percent); };
    const std::uint64_t before = core::EventLoop::main().postedTasks();
    vc->didSelectFile(kit::File(song, std::nullopt));
    while (vc->isImporting()) screen.runUntilIdle();
    const std::uint64_t posted = core::EventLoop::main().postedTasks() - before;

    EXPECT_LE(progress.size(), 101u);
    EXPECT_GE(progress.size(), 99u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    // The progress tasks, the answer and the few the finished import starts itself.
    EXPECT_LE(posted, 101u + 10u);
    EXPECT_TRUE(vc->hasTake());
    EXPECT_EQ(fs::file_size(takePath()), 44u + 600u * 44100u * 4u);
}

TEST_F(VoiceScreenTest, ImportConvertsAnyRateAndChannelCountToStereo44100) {
    const fs::path song = screen.env().documents() / "low.wav";
    signals::writeWav(song, signals::sineFrames(441, 22050, 22050), 22050, 1);
    vc->didSelectFile(kit::File(song, std::nullopt));
    screen.runUntilIdle();
    auto wav = signals::readWav(takePath());
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_NEAR(static_cast<double>(wav.frames()), 44100, 2);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < wav.samples.size(); i += 2) left.push_back(wav.samples[i]);
    EXPECT_NEAR(signals::measureFrequency(left.data(), left.size(), 44100), 441, 1);
}

TEST_F(VoiceScreenTest, AFailedImportKeepsTheEarlierTakeAndShowsAnError) {
    recordTake(0.5);
    renderPreset(0);
    vc->onStopPlay();
    const std::string before = bytesOf(takePath());
    const fs::path broken = screen.env().documents() / "broken.mp3";
    std::ofstream(broken, std::ios::binary) << std::string(4000, '\x13');
    vc->didSelectFile(kit::File(broken, std::nullopt));
    screen.runUntilIdle();
    EXPECT_EQ(alertTitle(), L("VoiceImportFailed"));
    EXPECT_EQ(bytesOf(takePath()), before);
    EXPECT_FALSE(vc->isImporting());
    EXPECT_TRUE(vc->waveView()->isHidden());
    EXPECT_TRUE(vc->hasTake());
    // The last output is still the earlier render of the earlier take.
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    EXPECT_TRUE(vc->btnRecord()->isEnabled());
    ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);

    // A successful import is a new take: the last output is forgotten.
    const fs::path song = screen.env().documents() / "song.wav";
    signals::writeWav(song, signals::sineFrames(440, 44100, 4410), 44100, 1);
    vc->didSelectFile(kit::File(song, std::nullopt));
    screen.runUntilIdle();
    EXPECT_FALSE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(wavFrames(takePath()), 4410);
}

// A long take renders for a while under the loading indicator: its title tells how far the
// render is, and is plain again once it is done.
TEST_F(VoiceScreenTest, ARenderShowsItsProgressOnTheLoadingIndicator) {
    recordTake(0.5);
    const int verySlow = 6;
    ASSERT_EQ(voice::EffectPresets::name(verySlow), "Very Slow");
    // Streamed through one stretcher, the render reports every block it writes.
    vc->renderer()->timePitch().setThreads(1);
    std::vector<std::string> titles;
    vc->onRenderProgress = [&](int) { titles.push_back(vc->spinner()->title()); };
    vc->didSelectItem(*vc->effectsCollectionView(), ui::IndexPath::forItem(verySlow));
    ASSERT_TRUE(vc->spinner()->isShowing());
    EXPECT_EQ(vc->spinner()->title(), L("Processing"));
    // Its work starts only 0.4 s after the indicator shows; on the way it says how far it is.
    screen.advance(0.4);
    screen.runUntilIdle();
    const bool halfWay = std::any_of(titles.begin(), titles.end(), [](const std::string& title) {
        const std::string prefix = L("Processing") + " ";
        if (title.rfind(prefix, 0) != 0 || title.back() != '%') return false;
        const int percent = std::stoi(title.substr(prefix.size()));
        return percent > 0 && percent < 100;
    });
    EXPECT_TRUE(halfWay) << ::testing::PrintToString(titles);
    screen.advance(0.4);
    screen.runUntilIdle();
    screen.advance(0.4);
    screen.runUntilIdle();
    EXPECT_FALSE(vc->isRendering());
    EXPECT_EQ(vc->renderer()->progressPercent(), 100);
    EXPECT_EQ(vc->spinner()->title(), L("Processing"));
    EXPECT_EQ(wavFrames(cache("SoundWithEffects.wav")), 2 * wavFrames(takePath()));
}

// Another screen over the voice changer (a quick action's, or one it opened) calls its render
// off at whatever step it is: the indicator and the hidden bar go with it, nothing plays on the
// screen on top or on this one when it shows again, and Save still stores what was heard last.
TEST_F(VoiceScreenTest, CoveringTheScreenCallsItsRenderOffAndNothingPlaysAnywhere) {
    const fs::path song = screen.env().documents() / "long.wav";
    signals::writeWav(song, signals::sineFrames(440, 44100, 20 * 44100), 44100, 1);
    vc->didSelectFile(kit::File(song, std::nullopt));
    screen.runUntilIdle();
    ASSERT_TRUE(vc->hasTake());
    renderPreset(4);  // Very Fast: what the user hears first
    ASSERT_TRUE(vc->audioPlayer());
    vc->onStopPlay();
    const std::string heard = bytesOf(cache("SoundWithEffects.wav"));
    vc->renderer()->timePitch().setThreads(1);

    enum class When { BeforeTheWork, DuringTheWork, AfterTheWork };
    for (When when : {When::BeforeTheWork, When::DuringTheWork, When::AfterTheWork}) {
        SCOPED_TRACE(static_cast<int>(when));
        auto cover = [&] {
            if (navigation->topViewController() == vc.get())
                navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
        };
        vc->onRenderProgress = [&](int percent) {
            if (when == When::DuringTheWork && percent > 0) cover();
        };
        vc->didSelectItem(*vc->effectsCollectionView(), ui::IndexPath::forItem(6));  // Very Slow
        ASSERT_TRUE(vc->isRendering());
        ASSERT_TRUE(navigation->isNavigationBarHidden());
        if (when == When::BeforeTheWork) {
            screen.advance(0.2);
            cover();
        }
        screen.advance(0.2);
        screen.advance(0.2);
        screen.runUntilIdle();
        if (when == When::AfterTheWork) {
            ASSERT_TRUE(vc->isRendering());
            cover();
        }
        ASSERT_NE(navigation->topViewController(), vc.get());
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        screen.advance(2.0);
        screen.runUntilIdle();
        EXPECT_FALSE(vc->isRendering());
        EXPECT_FALSE(vc->audioPlayer());
        EXPECT_FALSE(vc->spinner()->isShowing());
        EXPECT_EQ(screen.alert(), nullptr);
        EXPECT_FALSE(navigation->isNavigationBarHidden());

        navigation->popViewController(false);
        screen.advance(1.0);
        screen.runUntilIdle();
        ASSERT_EQ(navigation->topViewController(), vc.get());
        EXPECT_FALSE(vc->audioPlayer());
        EXPECT_TRUE(vc->btnRecord()->isEnabled());
        ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
        EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), 4);
        EXPECT_EQ(vc->fileToSave(), cache("SoundWithEffects.wav"));
        EXPECT_EQ(bytesOf(cache("SoundWithEffects.wav")), heard);
    }
    // On its own screen a render plays its result.
    vc->onRenderProgress = {};
    renderPreset(5);
    screen.runUntilIdle();
    ASSERT_TRUE(vc->audioPlayer());
    EXPECT_EQ(vc->audioPlayer()->path(), cache("SoundWithEffects.wav"));
    EXPECT_EQ(wavFrames(cache("SoundWithEffects.wav")), 30 * 44100);
}

// A render that fails says so and keeps what the user heard last: Save stores that result.
TEST_F(VoiceScreenTest, AFailedRenderKeepsTheResultHeardLastAndSaveStoresIt) {
    recordTake(0.5);
    renderPreset(4);  // Very Fast: half the take
    vc->onStopPlay();
    const std::int64_t heardFrames = wavFrames(cache("SoundWithEffects.wav"));
    ASSERT_GT(heardFrames, 0);
    // The take is damaged under the screen: the next render cannot read it.
    signals::writeNoise(takePath(), 5000, 7);
    renderPreset(6);
    EXPECT_EQ(alertTitle(), L("VoiceEffectFailed"));
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->message().rfind("Very Slow", 0), 0u) << screen.alert()->message();
    ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);
    EXPECT_FALSE(vc->audioPlayer());
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), 4);
    EXPECT_EQ(vc->fileToSave(), cache("SoundWithEffects.wav"));

    core::UserDefaults::standard().setInteger("audio_format", 0);
    saveAs("heard");
    EXPECT_EQ(alertTitle(), "(none)");
    const fs::path saved = screen.env().documents() / "heard.m4a";
    ASSERT_TRUE(fs::exists(saved));
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(saved, info));
    EXPECT_NEAR(info.audioDurationSeconds, static_cast<double>(heardFrames) / 44100, 0.05);
}

// The import's error names the cause in words, never a status number.
TEST_F(VoiceScreenTest, AFailedImportSaysWhyInWords) {
    const fs::path documents = screen.env().documents();
    const fs::path empty = documents / "empty.m4a";
    std::ofstream(empty, std::ios::binary).flush();
    const fs::path broken = documents / "broken.mp3";
    std::ofstream(broken, std::ios::binary) << std::string(4000, '\x13');
    const fs::path folder = documents / "folder.wav";
    fs::create_directories(folder);
    struct Case {
        fs::path source;
        const char* says;
    } cases[] = {
        {empty, "The file is empty."},
        {broken, "The file holds no sound that can be read: it is damaged or not an audio file."},
        {documents / "gone.wav", "The file does not exist any more."},
        {folder, "It is not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        vc->didSelectFile(kit::File(c.source, std::nullopt));
        screen.runUntilIdle();
        ASSERT_EQ(alertTitle(), L("VoiceImportFailed"));
        EXPECT_EQ(screen.alert()->message(), c.says);
        ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);
    }
}

TEST_F(VoiceScreenTest, TheImportSheetOffersBothSourcesAndCancelChangesNothing) {
    vc->importButton()->onTap();
    screen.runUntilIdle();
    auto* sheet = screen.alert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->style(), ui::AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->alertTitle(), L("ImportSelect"));
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[0].title, L("iTunesLibrary"));
    EXPECT_EQ(sheet->actions()[1].title, L("SavedFiles"));
    EXPECT_EQ(sheet->actions()[2].title, L("Cancel"));
    ASSERT_EQ(screen.tapAlertAction(L("Cancel")), std::nullopt);
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_EQ(navigation->topViewController(), vc.get());
    EXPECT_FALSE(vc->isImporting());

    // "Saved Files" pushes the picker with the screen as its delegate and no minimum length.
    vc->importButton()->onTap();
    screen.runUntilIdle();
    ASSERT_EQ(screen.tapAlertAction(L("SavedFiles")), std::nullopt);
    screen.advance(0.5);
    auto* picker =
        dynamic_cast<kit::SelectSavedFileViewController*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->delegate(), vc.get());
    EXPECT_FALSE(picker->minLenght());
    navigation->popViewController(false);
    screen.advance(0.5);

    // "Music Library" presents the music-library picker; a picked song is imported once the
    // picker has gone.
    const fs::path song = screen.env().music() / "tune.wav";
    signals::writeWav(song, signals::sineFrames(440, 44100, 8820, 2), 44100, 2);
    vc->importButton()->onTap();
    screen.runUntilIdle();
    ASSERT_EQ(screen.tapAlertAction(L("iTunesLibrary")), std::nullopt);
    screen.advance(0.5);
    auto* music = presented<ui::MusicPickerController>();
    ASSERT_NE(music, nullptr);
    EXPECT_FALSE(music->allowsPickingMultipleItems());
    EXPECT_FALSE(music->showsCloudItems());
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    vc->mediaPicker(*music, items);
    EXPECT_TRUE(vc->isImporting());
    screen.advance(0.5);
    screen.runUntilIdle();
    EXPECT_EQ(presented<ui::MusicPickerController>(), nullptr);
    EXPECT_FALSE(vc->isImporting());
    EXPECT_EQ(wavFrames(takePath()), 8820);
}

// ---------------------------------------------------------------------------------------------
// Playback

TEST_F(VoiceScreenTest, PlayShowsTheRingAndEndsWithTheTake) {
    recordTake(0.5);  // about 1 s in the file
    ASSERT_EQ(screen.tap(vc->btnVoice2()), std::nullopt);
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), L("Stop"));
    ASSERT_TRUE(vc->audioPlayer());
    EXPECT_TRUE(vc->isPlaybackTimerRunning());
    EXPECT_FALSE(vc->playerContainer()->isHidden());
    EXPECT_TRUE(vc->recordContainer()->isHidden());
    const double duration = vc->audioPlayer()->duration();
    ASSERT_NEAR(duration, 1.0, 0.05);
    screen.advance(duration / 2);
    EXPECT_NEAR(vc->circleProgressView()->progress(), 0.5, 0.1);
    screen.advance(duration);
    screen.runUntilIdle();
    EXPECT_FALSE(vc->isPlaybackTimerRunning());
    EXPECT_TRUE(vc->playerContainer()->isHidden());
    EXPECT_FALSE(vc->recordContainer()->isHidden());
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), L("Play"));
    EXPECT_EQ(vc->circleProgressView()->progress(), 0.0f);
}

TEST_F(VoiceScreenTest, LoopRestartsPlaybackAndKeepsTheTitle) {
    recordTake(0.5);
    ASSERT_EQ(screen.tap(vc->btnVoice1()), std::nullopt);
    EXPECT_TRUE(vc->loop());
    EXPECT_EQ(vc->btnVoice1()->currentTitleColor(), ui::Color::whiteColor());
    ASSERT_EQ(screen.tap(vc->btnVoice2()), std::nullopt);
    auto player = vc->audioPlayer();
    const double duration = player->duration();
    screen.advance(duration + 0.2);
    screen.runUntilIdle();
    EXPECT_EQ(vc->audioPlayer(), player);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_LT(player->currentTime(), 0.5);
    EXPECT_LT(vc->circleProgressView()->progress(), 0.5f);
    EXPECT_TRUE(vc->isPlaybackTimerRunning());
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), L("Stop"));
    // The Stop control of the player area ends it.
    ASSERT_EQ(screen.tap(vc->btnStopPlay()), std::nullopt);
    EXPECT_FALSE(vc->audioPlayer());
    EXPECT_FALSE(vc->isPlaybackTimerRunning());
    EXPECT_TRUE(vc->playerContainer()->isHidden());
    ASSERT_EQ(screen.tap(vc->btnVoice1()), std::nullopt);
    EXPECT_FALSE(vc->loop());
    EXPECT_EQ(vc->btnVoice1()->currentTitleColor(), ui::Color::darkGray());
}

TEST(CircleProgressView, ProgressIsClampedAndTheArcCoversWhatIsLeft) {
    ui::TestScreen screen;
    voice::CircleProgressView ring(ui::Rect(0, 0, 140, 140), 0);
    struct Case {
        float in, out;
    };
    for (const auto& c :
         {Case{-1, 0}, Case{0, 0}, Case{NAN, 0}, Case{0.25f, 0.25f}, Case{1, 1}, Case{7, 1}}) {
        ring.setProgress(c.in);
        EXPECT_EQ(ring.progress(), c.out) << c.in;
    }
    // Half played: the white arc runs from the top counterclockwise to the bottom, the left half.
    ring.setProgress(0.5f);
    auto png = ring.renderedPNG();
    ASSERT_TRUE(png);
    auto image = ui::Image::fromPNG(*png);
    const auto rgba = image->rgba();
    const int w = image->pixelWidth();
    auto white = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
        return rgba[at] > 200 && rgba[at + 1] > 200 && rgba[at + 2] > 200 && rgba[at + 3] > 150;
    };
    // The radius is 70 - 7 = 63 points: 126 pixels from the centre (140, 140).
    EXPECT_TRUE(white(140 - 126, 140));
    EXPECT_FALSE(white(140 + 126, 140));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(VoiceScreenTest, SaveWithoutAPresetStoresTheTakeAndReturnsToTheMenu) {
    recordTake(0.5);
    core::UserDefaults::standard().setInteger("audio_format", 0);
    saveAs("plain take");
    EXPECT_EQ(vc->effectsFilePath(), takePath());
    const fs::path saved = screen.env().documents() / "plain take.m4a";
    ASSERT_TRUE(fs::exists(saved));
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(saved, info));
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_NEAR(info.audioDurationSeconds, 1.0, 0.1);
    // The export's m4a and the conversion's working files are gone with the save.
    EXPECT_TRUE(fs::is_empty(screen.env().tmp()));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(VoiceScreenTest, AMixedPresetIsCopiedUnchangedOrConvertedAndSavingTwiceReplaces) {
    recordTake(0.5);
    renderPreset(11);  // Applause: the m4a
    vc->onStopPlay();
    const fs::path mixed = cache("SoundWithEffects.m4a");
    EXPECT_EQ(vc->fileToSave(), mixed);

    // An earlier file of the same name is replaced.
    const fs::path saved = screen.env().documents() / "cheer.m4a";
    std::ofstream(saved) << "an older file";
    core::UserDefaults::standard().setInteger("audio_format", 0);
    ASSERT_EQ(screen.tap(vc->btnVoice3()), std::nullopt);
    screen.runUntilIdle();
    auto* alert = screen.alert();
    ASSERT_NE(alert, nullptr);
    alert->textFields()[0]->setText("cheer");
    // The answer as the alert gives it, so that the state before the copy's answer shows.
    vc->alertView(*alert, 1);
    alert->dismiss(false);
    // Blocked until the answer: the overlay takes every input, the screen stays.
    EXPECT_TRUE(vc->isSaving());
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::Black);
    EXPECT_NE(screen.tap(vc->btnVoice3()), std::nullopt);
    EXPECT_EQ(navigation->topViewController(), vc.get());
    screen.runUntilIdle();
    screen.advance(0.5);
    EXPECT_EQ(bytesOf(saved), bytesOf(mixed));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(ui::ProgressHUD::maskType(), ui::ProgressHUD::MaskType::None);

    // Format 2 converts the same file to mp3.
    open();
    core::UserDefaults::standard().setInteger("audio_format", 2);
    recordTake(0.5);
    renderPreset(11);
    vc->onStopPlay();
    saveAs("cheer");
    const fs::path mp3 = screen.env().documents() / "cheer.mp3";
    ASSERT_TRUE(fs::exists(mp3));
    media::MediaInfo info;
    ASSERT_TRUE(media::probeMedia(mp3, info));
    EXPECT_EQ(info.audioCodec, "mp3");
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(VoiceScreenTest, TheNameAlertRefusesEmptyAndUnusableNamesAndCancelChangesNothing) {
    recordTake(0.5);
    ASSERT_EQ(screen.tap(vc->btnVoice3()), std::nullopt);
    screen.runUntilIdle();
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), "");
    EXPECT_EQ(screen.alert()->message(), L("NewFileNameMessage"));
    ASSERT_EQ(screen.tapAlertAction(L("Cancel")), std::nullopt);
    EXPECT_EQ(screen.alert(), nullptr);
    EXPECT_FALSE(vc->isSaving());

    // A refusal says why and keeps the refused name in the field for mending; an mp3 name
    // outside plain ASCII is refused for that reason in words.
    struct Case {
        int format;
        const char* name;
        const char* titleKey;
        std::string why;
    };
    const std::string ask = L("NewFileNameMessage");
    for (const auto& c :
         {Case{0, "", "NewFileNameTitle", ask},
          Case{0, "a/b", "NewFileNameInvalid", "The name contains \"/\".\n" + ask},
          Case{2, "a/b", "NewFileNameInvalid", "The name contains \"/\".\n" + ask},
          Case{0, "..", "NewFileNameInvalid", "The name is \".\" or \"..\".\n" + ask},
          Case{2, "   ", "NewFileNameInvalid", "The name is only blanks.\n" + ask},
          Case{2, "Chanson d'été", "NewFileNameNotAscii", ask}}) {
        SCOPED_TRACE(c.name);
        core::UserDefaults::standard().setInteger("audio_format", c.format);
        ASSERT_EQ(screen.tap(vc->btnVoice3()), std::nullopt);
        screen.runUntilIdle();
        screen.alert()->textFields()[0]->setText(c.name);
        ASSERT_EQ(screen.tapAlertAction(L("Save")), std::nullopt);
        ASSERT_NE(screen.alert(), nullptr);
        EXPECT_EQ(screen.alert()->alertTitle(), L(c.titleKey));
        EXPECT_EQ(screen.alert()->message(), c.why);
        ASSERT_EQ(screen.alert()->textFields().size(), 1u);
        EXPECT_EQ(screen.alert()->textFields()[0]->text(), c.name);
        EXPECT_FALSE(vc->isSaving());
        ASSERT_EQ(screen.tapAlertAction(L("Cancel")), std::nullopt);
    }
    // The same name is fine for an m4a.
    core::UserDefaults::standard().setInteger("audio_format", 0);
    EXPECT_EQ(kit::AudioConverter::checkOutputName("Chanson d'été", 0),
              core::FileNameValidator::Problem::None);
    EXPECT_FALSE(fs::exists(screen.env().documents() / "a"));
    EXPECT_TRUE(fs::is_empty(screen.env().documents()));
}

TEST_F(VoiceScreenTest, AFailedSaveIsShownAndTheScreenStays) {
    recordTake(0.5);
    core::UserDefaults::standard().setInteger("audio_format", 7);  // no such format
    saveAs("odd");
    EXPECT_EQ(alertTitle(), L("VoiceSaveFailed"));
    EXPECT_EQ(navigation->topViewController(), vc.get());
    EXPECT_FALSE(vc->isSaving());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);
    EXPECT_TRUE(vc->btnVoice3()->isEnabled());
}

// A failed save says why in words, never with the name of a working file: a full disk, a
// format the converter does not know, a take that is gone.
TEST_F(VoiceScreenTest, AFailedSaveSaysWhyInWords) {
    recordTake(0.5);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* says;
    };
    const Case cases[] = {
        {"full", [] { media::M4AExportSession::failNextExportForTesting(ENOSPC); },
         "The export cannot be written: No space left on device."},
        {"odd", [] { core::UserDefaults::standard().setInteger("audio_format", 7); },
         "The output format is not one of m4a, aif and mp3."},
        {"gone", [&] { fs::remove(takePath()); }, "The file does not exist any more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::UserDefaults::standard().setInteger("audio_format", 0);
        c.prepare();
        saveAs(c.name);
        ASSERT_EQ(alertTitle(), L("VoiceSaveFailed"));
        EXPECT_EQ(screen.alert()->message(), c.says);
        EXPECT_FALSE(vc->isSaving());
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        ASSERT_EQ(screen.tapAlertAction(L("OK")), std::nullopt);
    }
    EXPECT_TRUE(fs::is_empty(screen.env().documents()));
}

// ---------------------------------------------------------------------------------------------
// The walkthrough and rotation

TEST_F(VoiceScreenTest, TheWalkthroughShowsOnceAndTheScreenStaysPortrait) {
    navigation->popViewController(false);
    screen.advance(0.5);
    core::UserDefaults::standard().setBool(RecordViewController::kWalkthroughFlag, false);
    open();
    screen.advance(1.0);
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey(RecordViewController::kWalkthroughFlag));
    auto* walkthrough = presented<ui::WalkthroughViewController>();
    ASSERT_NE(walkthrough, nullptr);
    ASSERT_EQ(walkthrough->config()->dataObjects().size(), 1u);
    const auto& page = walkthrough->config()->dataObjects()[0];
    EXPECT_EQ(page.imageName(), "btn_recorder");
    EXPECT_EQ(page.wTitle(), L("MainTutorialTitle5"));
    EXPECT_EQ(page.wDetail(), L("VoiceChangerTutorial"));
    walkthrough->dismiss(false);
    screen.advance(1.0);

    navigation->popViewController(false);
    screen.advance(0.5);
    open();
    screen.advance(1.0);
    EXPECT_EQ(presented<ui::WalkthroughViewController>(), nullptr);
    EXPECT_EQ(vc->supportedInterfaceOrientations(),
              ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown);
    EXPECT_FALSE(vc->shouldAutorotate());
}

// The microphone take view: takes on the "wav:" and "silence" microphones, moved by the manual
// clock; the wave's geometry; the reports and failures its delegate receives.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/EAFRead.h"
#include "kit/FXRecordArcView.h"
#include "platform/core/Log.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/ui/Image.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;
using kit::FXRecordArcView;
namespace signals = sondrift::testing;

namespace {

// One delegate callback as the tests see it: a success carries the path and length with an empty
// reason, and a failure carries the path and reason with length 0.
struct Report {
    std::string path;
    float length = 0;
    bool failed = false;
    std::string reason;
};

// Keeps every callback in arrival order, so a test can check both how many reports came and that
// none came before the loop ran.
class RecordingDelegate : public kit::FXRecordArcViewDelegate {
  public:
    void recordArcView(FXRecordArcView&, const std::string& path, float length) override {
        reports.push_back({path, length, false, {}});
    }
    void recordArcViewDidFail(FXRecordArcView&, const std::string& path,
                              const std::string& reason) override {
        reports.push_back({path, 0, true, reason});
    }
    std::vector<Report> reports;
};

// Each test starts from a reset shared audio session and a microphone that plays a five-second
// tone. These are process-wide singletons, so TearDown puts them back for the tests that follow.
class FXRecordArcViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        media::AudioSession::sharedInstance().resetForTesting();
        // The tone lives under home and the take under caches, so the tests never write over their
        // own source.
        tone = screen.env().home() / "tone.wav";
        // Five seconds of 440 Hz at half of full scale (about -9 dB on average).
        signals::writeWav(tone, signals::sineFrames(440, 44100, 5 * 44100), 44100, 1);
        // An ASSERT in SetUp ends the test before its body runs if the microphone refuses the
        // source.
        ASSERT_TRUE(media::Microphone::shared().configure("wav:" + tone.string()));
        take = (screen.env().caches() / "take.wav").string();
        // A 375 by 200 point view; its rendering is 400 pixels tall (two pixels a point), which
        // the silence test relies on.
        view = std::make_unique<FXRecordArcView>(ui::Rect(0, 0, 375, 200));
        view->setDelegate(delegate);
    }
    void TearDown() override {
        // The view goes first, so its take and timer end before the microphone and session it uses
        // are reset.
        view.reset();
        media::Microphone::shared().configure("silence");
        media::AudioSession::sharedInstance().resetForTesting();
    }

    ui::TestScreen screen;
    std::filesystem::path tone;
    std::string take;
    // The delegate is a shared_ptr because setDelegate takes one, and tests swap it for other
    // delegates.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<FXRecordArcView> view;
};

}  // namespace

TEST_F(FXRecordArcViewTest, ATakeShowsItsTimeAndReportsAFileTheReaderReads) {
    // The label stays empty until a take starts.
    EXPECT_EQ(view->timeLabel()->text(), "");
    view->startForFilePath(take);
    EXPECT_EQ(media::AudioSession::sharedInstance().category(),
              media::AudioSession::Category::PlayAndRecord);
    EXPECT_TRUE(media::AudioSession::sharedInstance().isActive());
    screen.advance(3.0);
    EXPECT_EQ(view->timeLabel()->text(), "3.0");
    EXPECT_TRUE(delegate->reports.empty());
    // The tone meters at about -9 dB; the newest reading drives the first segment.
    EXPECT_GE(view->soundMeters().back(), -10);
    EXPECT_LE(view->soundMeters().back(), -8);
    // A height of 100 is the flat baseline that silence produces, so anything else shows the tone
    // moving the first segment.
    EXPECT_NE(FXRecordArcView::segmentHeights(view->soundMeters(), 1)[0], 100);

    view->commitRecording();
    // A report that arrived inline would fail this check, because commitRecording returns before
    // the loop has run.
    EXPECT_TRUE(delegate->reports.empty()) << "the report is posted, never sent inline";
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_FALSE(delegate->reports[0].failed);
    EXPECT_EQ(delegate->reports[0].path, take);
    // 0.02 s of tolerance is 882 frames at 44100 Hz.
    EXPECT_NEAR(delegate->reports[0].length, 3.0, 0.02);
    EXPECT_FALSE(view->isMeterTimerRunning());

    // Mono 16-bit PCM at 44100 Hz, as a strict parser and the application's reader see it.
    auto wav = signals::readWav(take);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.bitsPerSample, 16);
    kit::EAFRead reader;
    // openFileForRead returns 0 on success.
    ASSERT_EQ(reader.openFileForRead(take, 44100, 1), 0);
    // 3.0 s at 44100 Hz is 132300 frames, give or take 882.
    EXPECT_NEAR(static_cast<double>(reader.fileNumFrames()), 3.0 * 44100, 0.02 * 44100);
    // A pitch within 2 Hz of 440 shows the file holds the tone itself and not just the right
    // amount of audio.
    EXPECT_NEAR(signals::measureFrequency(wav.samples.data(), wav.samples.size(), 44100), 440, 2);
}

TEST_F(FXRecordArcViewTest, ATakeWithADurationEndsByItselfAndUsesTheGain) {
    // Gain 0.5 and a 6 s limit; the limit is longer than the five-second tone.
    view->startForFilePath(take, 0.5f, 6.0f);
    EXPECT_FLOAT_EQ(media::AudioSession::sharedInstance().inputGain(), 0.5f);
    screen.advance(5.9);
    EXPECT_TRUE(delegate->reports.empty());
    EXPECT_TRUE(view->isRecording());
    // 5.9 + 0.2 crosses 6.0, so the take ends and reports during advance, with no runUntilIdle.
    // The length is exactly 6.0, and the file holds exactly 264600 frames.
    screen.advance(0.2);
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_FALSE(delegate->reports[0].failed);
    EXPECT_FLOAT_EQ(delegate->reports[0].length, 6.0f);
    EXPECT_FALSE(view->isMeterTimerRunning());
    EXPECT_EQ(signals::readWav(take).frames(), 6 * 44100);
}

TEST_F(FXRecordArcViewTest, AStartWhileRecordingLeavesTheTakeAlone) {
    view->startForFilePath(take);
    screen.advance(1.0);
    // The recorder pointer is compared after the second start to prove no new recorder was made.
    auto recorder = view->recorder();
    view->startForFilePath((screen.env().caches() / "other.wav").string());
    EXPECT_EQ(view->recorder(), recorder);
    EXPECT_EQ(view->recordPath(), take);
    // The ignored start must not even create its file.
    EXPECT_FALSE(std::filesystem::exists(screen.env().caches() / "other.wav"));
    screen.advance(1.0);
    // The timer carried on from the first take: 1.0 + 1.0.
    EXPECT_EQ(view->timeLabel()->text(), "2.0");
    view->commitRecording();
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_NEAR(delegate->reports[0].length, 2.0, 0.02);
}

TEST_F(FXRecordArcViewTest, AStartOverAnExistingFileReplacesIt) {
    // 100000 bytes of 'x' that are not a WAVE file; after the take, a strict parse must find a
    // valid file of about one second.
    std::ofstream(take, std::ios::binary) << std::string(100000, 'x');
    view->startForFilePath(take);
    screen.advance(1.0);
    view->commitRecording();
    screen.runUntilIdle();
    auto wav = signals::readWav(take);
    ASSERT_TRUE(wav.valid);
    EXPECT_NEAR(static_cast<double>(wav.frames()), 44100, 0.02 * 44100);
}

TEST_F(FXRecordArcViewTest, APausedTakeIsReplacedByANewStartWithoutAReport) {
    view->startForFilePath(take);
    screen.advance(1.0);
    view->pause();
    screen.advance(1.0);
    // The meter timer runs on while paused, so the time goes on.
    EXPECT_EQ(view->timeLabel()->text(), "2.0");
    auto paused = view->recorder();
    const auto second = (screen.env().caches() / "second.wav").string();
    view->startForFilePath(second);
    // Unlike a start while recording, a start while paused makes a new recorder. The paused take
    // never reports, so exactly one report comes, for the second path.
    EXPECT_NE(view->recorder(), paused);
    screen.advance(0.5);
    // The label restarts from the new take's start.
    EXPECT_EQ(view->timeLabel()->text(), "0.5");
    view->commitRecording();
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_EQ(delegate->reports[0].path, second);
    // The reported length counts the frames in the file.
    EXPECT_NEAR(delegate->reports[0].length, 0.5, 0.02);
}

TEST_F(FXRecordArcViewTest, PauseAndResumeKeepOneFileAndTheLengthIsWhatWasRecorded) {
    view->startForFilePath(take);
    screen.advance(1.0);
    view->pause();
    screen.advance(2.0);
    view->resume();
    screen.advance(1.0);
    // The label counts clock time including the pause (1 + 2 + 1), while the report and the file
    // count only the recorded 1 + 1 seconds, which is 88200 frames.
    EXPECT_EQ(view->timeLabel()->text(), "4.0");
    view->commitRecording();
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_NEAR(delegate->reports[0].length, 2.0, 0.02);
    EXPECT_NEAR(static_cast<double>(signals::readWav(take).frames()), 2 * 44100, 0.02 * 44100);
}

TEST_F(FXRecordArcViewTest, SilenceKeepsTheWaveFlat) {
    ASSERT_TRUE(media::Microphone::shared().configure("silence"));
    view->startForFilePath(take);
    screen.advance(1.0);
    // Every stored reading is the silent constant.
    for (auto meter : view->soundMeters()) EXPECT_EQ(meter, FXRecordArcView::kSilentMeter);
    // Both signs leave every segment at 100, the flat baseline.
    for (int sign : {1, -1})
        for (int height : FXRecordArcView::segmentHeights(view->soundMeters(), sign))
            EXPECT_EQ(height, 100);
    // The drawing: the stroke colour only along the baseline (two pixels a point).
    auto png = view->renderedPNG();
    ASSERT_TRUE(png);
    auto image = ui::Image::fromPNG(*png);
    ASSERT_TRUE(image);
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    ASSERT_EQ(height, 400);
    auto rgba = image->rgba();
    int onBaseline = 0, elsewhere = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Four bytes a pixel in RGBA order, rows of `width` pixels; the size_t cast keeps the
            // product out of int.
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            // Opaque enough, strongly blue and low in red counts as the stroke colour.
            const bool blue = rgba[at + 3] > 128 && rgba[at + 2] > 200 && rgba[at] < 120;
            if (!blue) continue;
            (y >= 196 && y <= 204 ? onBaseline : elsewhere)++;
        }
    // More stroke pixels than one row's width means the baseline is drawn across the view.
    EXPECT_GT(onBaseline, width);
    EXPECT_EQ(elsewhere, 0);
    // The take ends here, while the fixture's microphone and session are still in place.
    view->commitRecording();
    screen.runUntilIdle();
}

TEST(FXRecordArcViewGeometry, ReadingsHeightsAndTheFlippingSign) {
    struct Case {
        float power;
        std::int32_t reading;
    };
    // Readings below -45 dB come out as 45, while -45 itself reads -45. Other values truncate
    // toward zero: -12.7 reads -12 and -0.4 reads 0.
    for (const Case& c : {Case{-160.0f, 45}, Case{-45.5f, 45}, Case{-45.0f, -45}, Case{-12.7f, -12},
                          Case{-0.4f, 0}, Case{0.0f, 0}})
        EXPECT_EQ(FXRecordArcView::meterReading(c.power), c.reading) << c.power;

    std::array<std::int32_t, 6> meters;
    meters.fill(45);
    meters[5] = 0;  // the newest reading at 0 dB drives the first segment: A = 400, width 0.05
    // 100 minus 400 × 0.05 gives 80; the opposite sign adds the 20 and gives 120.
    EXPECT_EQ(FXRecordArcView::segmentHeights(meters, 1)[0], 80);
    EXPECT_EQ(FXRecordArcView::segmentHeights(meters, -1)[0], 120);
    meters.fill(45);
    meters[3] = 0;  // the third-newest drives the third (widest) segment
    // The widest segment swings by 140: 100 − 140 = −40 and 100 + 140 = 240, so a height may leave
    // the view.
    EXPECT_EQ(FXRecordArcView::segmentHeights(meters, 1)[2], -40);
    EXPECT_EQ(FXRecordArcView::segmentHeights(meters, -1)[2], 240);
    meters.fill(-9);  // odd segments swing the other way
    // With every reading equal, segment 0 falls below the baseline and segment 1 rises above it.
    auto heights = FXRecordArcView::segmentHeights(meters, 1);
    EXPECT_LT(heights[0], 100);
    EXPECT_GT(heights[1], 100);

    // Rendering needs a screen even without the fixture.
    ui::TestScreen screen;
    FXRecordArcView view(ui::Rect(0, 0, 375, 200));
    // The sign is static and flips on every render, so two renders bring it back. Tests of heights
    // pass the sign explicitly rather than read this shared state.
    const int before = FXRecordArcView::drawingSign();
    ASSERT_TRUE(view.renderedPNG());
    EXPECT_EQ(FXRecordArcView::drawingSign(), -before);
    ASSERT_TRUE(view.renderedPNG());
    EXPECT_EQ(FXRecordArcView::drawingSign(), before);
}

TEST_F(FXRecordArcViewTest, FailuresReachTheDelegateAndNothingRecords) {
    // The capture is made first so the session's message is caught.
    core::LogCapture log;
    // The audio session refuses the category: no take.
    media::AudioSession::sharedInstance().failNextCallForTesting(
        media::AudioSession::Call::Category);
    view->startForFilePath(take);
    EXPECT_TRUE(delegate->reports.empty());
    // The refusal, too, reaches the delegate only once the loop runs.
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_TRUE(delegate->reports[0].failed);
    EXPECT_FALSE(view->isMeterTimerRunning());
    EXPECT_TRUE(log.contains("audioSession: "));

    // No microphone to open.
    delegate->reports.clear();
    // Configuring a missing file succeeds; the failure appears only once the take tries to read
    // it, within the second advanced.
    ASSERT_TRUE(media::Microphone::shared().configure("wav:" +
                                                      (screen.env().home() / "none.wav").string()));
    view->startForFilePath(take);
    screen.advance(1.0);
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_TRUE(delegate->reports[0].failed);
    EXPECT_FALSE(delegate->reports[0].reason.empty());
    EXPECT_FALSE(view->isRecording());
    EXPECT_EQ(view->timeLabel()->text(), "");

    // A folder that cannot hold the file.
    delegate->reports.clear();
    ASSERT_TRUE(media::Microphone::shared().configure("silence"));
    // The folder "missing" is never created under home.
    view->startForFilePath((screen.env().home() / "missing" / "take.wav").string());
    screen.runUntilIdle();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_TRUE(delegate->reports[0].failed);
}

TEST_F(FXRecordArcViewTest, ADelegateWithoutTheOperationsAndAGoneViewHearNothing) {
    // The base delegate overrides neither callback; the take must still run through to commit.
    auto plain = std::make_shared<kit::FXRecordArcViewDelegate>();
    view->setDelegate(plain);
    view->startForFilePath(take);
    screen.advance(0.5);
    view->commitRecording();
    screen.runUntilIdle();

    // A view that goes away mid-take stops its timer and reports nothing.
    view->setDelegate(delegate);
    view->startForFilePath(take);
    screen.advance(0.5);
    view.reset();
    // A second after the view is gone its timer would have fired, yet nothing reaches the
    // delegate.
    screen.advance(1.0);
    EXPECT_TRUE(delegate->reports.empty());
}

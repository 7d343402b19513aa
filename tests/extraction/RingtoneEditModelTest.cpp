#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "extraction/RingtoneCut.h"
#include "extraction/RingtoneEditModel.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/M4AExportSession.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/BadMedia.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::extraction {
namespace {

namespace fs = std::filesystem;
using Model = RingtoneEditModel;
using State = Model::State;
constexpr int kRate = 44100;

void writeTone(const fs::path& path, double seconds) {
    sondrift::testing::writeWav(
        path, sondrift::testing::sineFrames(1000, kRate, std::llround(seconds * kRate)), kRate, 1);
}

struct RingtoneEditModelTest : ::testing::Test {
    // Opens a saved file and waits for its waveform; answers what the waveform callback got.
    core::Result<std::vector<float>> openAndDraw(const fs::path& path) {
        core::Result<std::vector<float>> drawn = core::Error("no waveform came");
        model.onWaveform = [&](core::Result<std::vector<float>> points) { drawn = points; };
        auto song = model.openFile(path);
        EXPECT_TRUE(song) << song.error();
        EXPECT_EQ(model.state(), State::Loading);
        env.runUntilIdle();
        return drawn;
    }

    core::TestEnvironment env;
    Model model;
};

TEST_F(RingtoneEditModelTest, TheBandCoversTheThirtySecondsThatWillBeCut) {
    struct Case {
        double start, song, width;
        double x, bandWidth;
    } cases[] = {
        // Start 0:19 of a 120-second song: the cut runs 0:19 to 0:49, and so does the band.
        {19, 120, 360, 57, 90},
        {0, 60, 300, 0, 150},
        {90.5, 185.7, 375, 90.5 * 375 / 185.7, 30 * 375 / 185.7},
        // A start past the end stays on the waveform; no song, no band.
        {200, 100, 100, 100, 30},
        {10, 0, 375, 0, 0},
        {NAN, 60, 375, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const auto band = Model::band(c.start, c.song, c.width);
        EXPECT_NEAR(band.x, c.x, 1e-9);
        EXPECT_NEAR(band.width, c.bandWidth, 1e-9);
        // The band's right edge is the cut's end at the waveform's scale.
        if (c.song > 0 && c.start + 30 <= c.song) {
            const auto cut = RingtoneCut::window(static_cast<float>(c.start));
            EXPECT_NEAR(band.x + band.width, cut.endSeconds * c.width / c.song,
                        c.width / c.song * 0.02);
        }
    }
}

TEST_F(RingtoneEditModelTest, ZoomStopsWhereTheDrawingStillHoldsDetail) {
    const double unscaled = 375, height = 150;
    // Six pinches of 2 end at the largest zoom, and the next pinch out stays there.
    double width = unscaled;
    for (int i = 0; i < 6; ++i) width = Model::zoomedWidth(width, 2, unscaled, height);
    EXPECT_DOUBLE_EQ(width, unscaled * Model::kMaximumZoom);
    EXPECT_DOUBLE_EQ(Model::zoomedWidth(width, 2, unscaled, height), width);
    // Every peak of the waveform gets at least a point at the largest zoom, and no more than a
    // few: further zoom would only stretch them.
    const double pointsPerPeak = width / media::AudioFile::kDefaultWaveformPoints;
    EXPECT_GE(pointsPerPeak, 1);
    EXPECT_LE(pointsPerPeak, 4);

    struct Case {
        double width, scale, height, expected;
    } cases[] = {
        {750, 0.5, height, 375},   // back to the unscaled width
        {750, 0.3, height, 375},   // never below it
        {750, 1.5, height, 1125},  // within the bounds
        {750, 2, 100, 375},        // too low a content returns to the unscaled width
        {750, NAN, height, 750},   // a scale that means nothing changes nothing
        {750, 0, height, 750},    {750, -2, height, 750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(Model::zoomedWidth(c.width, c.scale, unscaled, c.height), c.expected);
    }
}

TEST_F(RingtoneEditModelTest, FilesThatHoldNothingToCutSayWhy) {
    const auto bad = sondrift::testing::makeBadMedia(env.documents());
    ASSERT_FALSE(bad.noise.empty());
    const fs::path empty = env.documents() / "empty.wav";
    sondrift::testing::writeWav(empty, {}, kRate, 1);
    const fs::path zeroBytes = env.documents() / "zero.m4a";
    std::ofstream{zeroBytes};
    struct Case {
        fs::path path;
        core::ErrorKind kind;
        std::string words;
    } cases[] = {
        {bad.noise, core::ErrorKind::Unreadable, "damaged or not an audio file"},
        {bad.text, core::ErrorKind::Unreadable, "damaged or not an audio file"},
        {empty, core::ErrorKind::NoSound, "holds no sound"},
        {zeroBytes, core::ErrorKind::NoSound, "The file is empty"},
        {env.documents() / "gone.wav", core::ErrorKind::NotFound, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        auto song = model.openFile(c.path);
        ASSERT_FALSE(song);
        EXPECT_EQ(song.errorKind(), c.kind);
        EXPECT_NE(song.error().find(c.words), std::string::npos) << song.error();
        EXPECT_EQ(model.state(), State::Empty);
        EXPECT_TRUE(model.url().empty());
        EXPECT_FALSE(model.canStart(Model::Action::Convert));
    }
}

TEST_F(RingtoneEditModelTest, ASongLoadsThenConvertsAndReportsASecondLater) {
    const fs::path song = env.documents() / "tone.wav";
    writeTone(song, 45);
    EXPECT_FALSE(model.canStart(Model::Action::Convert));
    auto drawn = openAndDraw(song);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn.value().size(), static_cast<size_t>(media::AudioFile::kDefaultWaveformPoints));
    EXPECT_EQ(model.state(), State::Ready);
    EXPECT_NEAR(model.songSeconds(), 45, 1e-3);
    EXPECT_TRUE(model.canStart(Model::Action::Convert));

    std::vector<double> progress;
    std::optional<core::Result<fs::path>> finished;
    model.onProgress = [&](double fraction) { progress.push_back(fraction); };
    model.onFinished = [&](core::Result<fs::path> ringtone) { finished = ringtone; };
    ASSERT_TRUE(model.setFilename("bell"));
    ASSERT_TRUE(model.convert(10));
    EXPECT_EQ(model.state(), State::Converting);
    EXPECT_FALSE(model.canStart(Model::Action::Open));
    // A second conversion while one runs is refused.
    EXPECT_FALSE(model.convert(5));
    env.runUntilIdle();
    EXPECT_FALSE(finished.has_value());
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    env.advance(Model::kReportDelay + 0.01);
    ASSERT_TRUE(finished.has_value());
    ASSERT_TRUE(*finished) << finished->error();
    EXPECT_EQ(finished->value(), env.documents() / "bell.m4r");
    EXPECT_EQ(model.state(), State::Finished);
    // The ringtone holds the 30 seconds from the start point.
    auto decoder = media::AudioDecoder::open(finished->value(), kRate, 1);
    ASSERT_NE(decoder, nullptr);
    std::vector<std::int16_t> block(kRate);
    std::int64_t frames = 0;
    for (std::int64_t got; (got = decoder->read(block.data(), kRate)) > 0;) frames += got;
    EXPECT_NEAR(static_cast<double>(frames) / kRate, 30, 0.03);
}

TEST_F(RingtoneEditModelTest, RefusalsAndFailuresKeepTheirReasons) {
    const fs::path song = env.documents() / "tone.wav";
    writeTone(song, 40);
    ASSERT_TRUE(openAndDraw(song));
    std::optional<core::Result<fs::path>> finished;
    model.onFinished = [&](core::Result<fs::path> ringtone) { finished = ringtone; };

    // Names that leave the documents folder, or name nothing, are refused.
    for (const char* name : {"", "   ", "../x", "a/b"}) {
        SCOPED_TRACE(name);
        auto named = model.setFilename(name);
        ASSERT_FALSE(named);
        EXPECT_EQ(named.errorKind(), core::ErrorKind::NotAllowed);
    }
    ASSERT_TRUE(model.setFilename("bell"));

    // Fewer than 30 seconds from the start point: refused at once, the state stays.
    auto tooLate = model.convert(15);
    ASSERT_FALSE(tooLate);
    EXPECT_EQ(tooLate.errorKind(), core::ErrorKind::TooShort);
    EXPECT_EQ(model.state(), State::Ready);

    // A conversion that fails says why a second later, and the song can be cut again.
    media::M4AExportSession::failNextExportForTesting(ENOSPC);
    ASSERT_TRUE(model.convert(5));
    env.runUntilIdle();
    env.advance(Model::kReportDelay + 0.01);
    ASSERT_TRUE(finished.has_value());
    ASSERT_FALSE(*finished);
    EXPECT_EQ(finished->errorKind(), core::ErrorKind::NoSpace);
    EXPECT_EQ(finished->error().find("trim"), std::string::npos) << finished->error();
    EXPECT_EQ(model.state(), State::Ready);
    EXPECT_FALSE(fs::exists(env.documents() / "bell.m4r"));
}

TEST_F(RingtoneEditModelTest, AModelThatGoesEndsItsWorkAndReportsNothing) {
    const fs::path song = env.documents() / "tone.wav";
    writeTone(song, 60);
    bool reported = false;
    {
        Model gone;
        gone.onWaveform = [&](core::Result<std::vector<float>>) { reported = true; };
        gone.onFinished = [&](core::Result<fs::path>) { reported = true; };
        ASSERT_TRUE(gone.openFile(song));
        ASSERT_TRUE(gone.setFilename("late"));
        ASSERT_TRUE(gone.convert(0));
    }
    env.runUntilIdle();
    env.advance(Model::kReportDelay + 0.01);
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace sondrift::extraction

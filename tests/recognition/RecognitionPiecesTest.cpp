// The recognition screen's pieces without a screen: the 16-bit buffers, the data model's
// forms, one take's fingerprint loop and the history writer.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/EventLoop.h"
#include "platform/services/CoverArt.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnMusicId.h"
#include "platform/services/History.h"
#include "platform/services/Metadata.h"
#include "platform/services/SharedHistoryStore.h"
#include "recognition/AudioBuffersSInt16.h"
#include "recognition/GnDataModel.h"
#include "recognition/RecognitionHistoryWriter.h"
#include "recognition/RecognitionTake.h"
#include "tests/recognition/RecognitionSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::recognition {
namespace {

namespace fs = std::filesystem;
using namespace services;
using testsupport::kRate;

// Each channel block is zeroed. A zero channel count or a zero frame count gives null.
// Deallocating null does nothing.
TEST(AudioBuffersSInt16Test, BlocksAreZeroFilledAndBadCountsGiveNone) {
    std::int16_t** buffer = AllocateAudioBufferSInt16(2, 1024);
    ASSERT_NE(buffer, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(buffer[c][i], 0);
    DeallocateAudioBuffer(buffer, 2);
    EXPECT_EQ(AllocateAudioBufferSInt16(0, 1024), nullptr);
    EXPECT_EQ(AllocateAudioBufferSInt16(1, 0), nullptr);
    DeallocateAudioBuffer(nullptr, 1);  // ignored
}

// Fixed values whose text forms the tests check. The positions in milliseconds are chosen just
// below whole seconds to show truncation.
GnTrack::Values trackValues(const std::string& title, std::uint64_t durationMs) {
    GnTrack::Values values;
    values.title = title;
    values.artist = "Track Artist";
    values.tui = "77";
    values.tuiTag = "TAG";
    values.trackNumber = "3";
    values.durationMs = durationMs;
    values.matchPositionMs = 1999;
    values.currentPositionMs = 7999;
    return values;
}

// The cover is optional, so an album with no cover can be built for the history test.
std::shared_ptr<GnAlbum> album(std::vector<std::shared_ptr<const GnTrack>> tracks,
                               std::shared_ptr<const std::vector<std::uint8_t>> cover = nullptr) {
    GnAlbum::Values values;
    values.title = "An Album";
    values.artist = "Album Artist";
    values.genre = "Pop";
    values.tui = "42";
    values.tuiTag = "AB";
    values.year = "1999";
    values.trackCount = 12;
    values.coverPNG = std::move(cover);
    return std::make_shared<GnAlbum>(std::move(values), std::move(tracks));
}

TEST(GnDataModelTest, AlbumAndTrackFieldsTakeTheirTextForms) {
    struct Case {
        std::uint64_t durationMs;
        const char* seconds;
    };
    // The division truncates toward zero.
    for (const Case& c : {Case{999, "0"}, Case{61999, "61"}, Case{0, "0"}}) {
        auto track = std::make_shared<GnTrack>(trackValues("Song", c.durationMs));
        auto source = album({track});
        GnDataModel model;
        std::string xid = fillAlbumFields(model, *source);
        fillTrackFields(model, *track, xid);
        EXPECT_EQ(model.trackDuration(), c.seconds);
        EXPECT_EQ(model.albumArtist(), "Album Artist");
        // The album and track ids join the TUI and its tag with a hyphen, so "42" and "AB" give
        // "42-AB".
        EXPECT_EQ(model.albumID(), "42-AB");
        EXPECT_EQ(model.albumTrackCount(), "12");
        EXPECT_EQ(model.albumXID(), "");  // no external identifiers
        EXPECT_EQ(model.trackXID(), "");
        EXPECT_EQ(model.trackID(), "77-TAG");
        EXPECT_EQ(model.trackArtist(), "Track Artist");
        EXPECT_EQ(model.trackMatchPosition(), "1");
        EXPECT_EQ(model.currentPosition(), "7");
        EXPECT_EQ(model.albumReview(), "");
        EXPECT_TRUE(model.artistImageData().empty());
    }
}

TEST(GnDataModelTest, TheLastMatchedTrackOfAnAlbumStays) {
    std::vector<std::shared_ptr<const GnTrack>> tracks;
    for (const char* title : {"One", "Two", "Three"})
        tracks.push_back(std::make_shared<GnTrack>(trackValues(title, 1000)));
    auto source = album(tracks);
    GnDataModel model;
    std::string xid = fillAlbumFields(model, *source);
    // Each call overwrites the track fields, so only the last matched track remains.
    for (const auto& track : source->tracksMatched()) fillTrackFields(model, *track, xid);
    EXPECT_EQ(model.trackTitle(), "Three");
}

// ---------------------------------------------------------------------------------------------
// One take

class RecognitionTakeTest : public ::testing::Test {
  protected:
    // The music folder must exist before the catalogue scans it. update(1) fills the catalogue
    // from whatever the folder holds.
    void SetUp() override {
        fs::create_directories(env.music());
        catalogue = std::make_shared<FingerprintCatalogue>(
            env.caches() / FingerprintCatalogue::kFileName, env.music());
        catalogue->update(1);
    }

    RecognitionTake::Outcome identify(const fs::path& file) {
        // The music id service gets only the catalogue, and null for its first two arguments.
        RecognitionTake take(file, std::make_shared<GnMusicId>(nullptr, nullptr, catalogue));
        return take.generateFingerprintAndIdentify();
    }

    core::TestEnvironment env;
    std::shared_ptr<FingerprintCatalogue> catalogue;
};

TEST_F(RecognitionTakeTest, OnlyTheFramesReadReachTheFingerprintAndTheFileIsRemoved) {
    // Two seconds and 236 frames: the last read delivers less than a block, the next nothing.
    const fs::path file = env.caches() / "take-1.wav";
    // The clip is 88436 frames long: 2 × 44100 + 236. Read in blocks of 1024 frames, that is 86
    // full blocks and a short 87th.
    testsupport::writeTune(file, testsupport::slice(testsupport::tune(5, 3), 0, 88436.0 / kRate));
    const auto outcome = identify(file);
    EXPECT_EQ(outcome.framesWritten, 88436);
    // The fingerprint's length in milliseconds: 88436 frames, not 87 whole blocks (89088).
    EXPECT_EQ(outcome.fingerprint.rfind("SFP1:2005:", 0), 0u) << outcome.fingerprint.substr(0, 16);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RecognitionTakeTest, AFileLongerInItsHeaderThanOnDiskEndsTheLoop) {
    // A take cut short: the header promises ten seconds, two are there. The reads end the
    // loop, not the promised length.
    const fs::path file = env.caches() / "take-2.wav";
    testsupport::writeTune(file, testsupport::tune(6, 2));
    {
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        // Ten seconds of 16-bit frames at 2 bytes each. It is written little-endian into the
        // data-size field, at byte 40 of a canonical WAV header.
        const std::uint32_t promised = 10 * kRate * 2;
        char bytes[4] = {
            static_cast<char>(promised & 0xff), static_cast<char>((promised >> 8) & 0xff),
            static_cast<char>((promised >> 16) & 0xff), static_cast<char>(promised >> 24)};
        patch.seekp(40);
        patch.write(bytes, 4);
    }
    const auto outcome = identify(file);
    EXPECT_GT(outcome.framesWritten, 0);
    // The frame count is bounded by the two seconds actually on disk, not the ten in the header.
    EXPECT_LE(outcome.framesWritten, 2 * kRate);
}

TEST_F(RecognitionTakeTest, AMissingTakeGivesNoFramesAndNoAnswer) {
    const auto outcome = identify(env.caches() / "none.wav");
    EXPECT_EQ(outcome.framesWritten, 0);
    EXPECT_EQ(outcome.response, nullptr);
    // The catalogue exists, so a missing file must fail for some other reason than a missing
    // catalogue.
    EXPECT_NE(outcome.error.code, GnErrorCode::NoCatalogue);
}

TEST_F(RecognitionTakeTest, ACatalogueSongIsFoundFromItsTakeFile) {
    const auto song = testsupport::tune(11, 30);
    testsupport::writeTune(env.music() / "Known Song.wav", song);
    // The catalogue is updated again after the song is written, so that the song is indexed.
    catalogue->update(1);
    const fs::path clip = env.caches() / "take-3.wav";
    testsupport::writeTune(clip, testsupport::slice(song, 8, 7));
    const auto found = identify(clip);
    ASSERT_TRUE(found.response);
    ASSERT_EQ(found.response->albums().size(), 1u);
    EXPECT_EQ(found.response->albums()[0]->tracksMatched()[0]->title()->display(), "Known Song");
    // The kit had its six seconds within the 259th block: no block is read after it.
    EXPECT_EQ(found.framesWritten, 259 * RecognitionTake::kBlockFrames);
}

// ---------------------------------------------------------------------------------------------
// The history writer

class HistoryWriterTest : public ::testing::Test {
  protected:
    // The shared store's counter and entries are reset before and after each test, so ids and
    // history do not carry over between tests.
    void SetUp() override { SharedHistoryStore::resetSharedState(); }
    void TearDown() override { SharedHistoryStore::resetSharedState(); }
    core::TestEnvironment env;
};

TEST_F(HistoryWriterTest, EveryAlbumIsSavedWithItsTextsCoverAndOneDate) {
    auto png =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    auto first = album({std::make_shared<GnTrack>(trackValues("Song A", 1000))}, png);
    auto second = album({std::make_shared<GnTrack>(trackValues("Song B", 1000))});
    GnResponseAlbums response({first, second});
    // The counter is set to 7 for two albums: the first entry gets 7, and the counter ends at 9.
    SharedHistoryStore::setLastInsertedAuto_id(7);
    const std::string search = RecognitionHistoryWriter::saveResultsForHistory(response);
    // The returned search text is the album artist and track title of the last album saved.
    EXPECT_EQ(search, "Album Artist Song B");
    EXPECT_EQ(SharedHistoryStore::getLastInsertedAuto_id(), 9u);

    auto context = SharedHistoryStore::sharedContext();
    auto entries = context->executeFetchRequest<History>(SortDescriptor{"auto_id", true});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    const auto& a = *(*entries)[0];
    const auto& b = *(*entries)[1];
    EXPECT_EQ(a.auto_id(), 7u);
    // Both entries carry the same date, taken once for the whole response.
    EXPECT_EQ(a.current_date(), b.current_date());
    auto meta = (*entries)[0]->metadata();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->artist(), "Album Artist");
    EXPECT_EQ(meta->artistYomi(), "Album Artist");
    EXPECT_EQ(meta->albumTitleYomi(), "An Album");
    EXPECT_EQ(meta->trackTitle(), "Song A");
    EXPECT_EQ(meta->trackNumber(), 3u);
    EXPECT_EQ(meta->albumTrackCount(), 12u);
    ASSERT_TRUE(meta->coverArt());
    EXPECT_EQ(meta->coverArt()->data(), *png);
    // The stored cover keeps the PNG bytes and a size of "170".
    EXPECT_EQ(meta->coverArt()->size(), "170");
    // An album without a cover keeps an empty one, as a failed download would.
    ASSERT_TRUE((*entries)[1]->metadata()->coverArt());
    EXPECT_TRUE((*entries)[1]->metadata()->coverArt()->data().empty());
}

}  // namespace
}  // namespace sondrift::recognition

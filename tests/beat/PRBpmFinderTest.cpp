/*
 * Drives PRBpmFinder end to end on the test environment's manual run loop. Each test writes a
 * sound file into the documents, music or temporary folder, starts an import, and then runs the
 * environment until idle so that the background analysis and its delegate callbacks can finish.
 * The Reports delegate records every progress value, tempo and failure in call order, so a test
 * can check that an analysis gives at most one answer. The noDelete and executeScan flags are set
 * around the import they govern: noDelete is read when the analysis starts, and clearing
 * executeScan afterwards stops that analysis. The last two tests call static helpers directly,
 * without a finder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "beat/PRBpmFinder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/FolderListing.h"
#include "tests/support/BadMedia.h"
#include "platform/media/MediaURL.h"
#include "platform/media/MusicLibrary.h"
#include "tests/beat/BeatSignals.h"

namespace sondrift::beat {
namespace {

namespace fs = std::filesystem;
using testsupport::writeClickTrack;
using testsupport::writeSilence;

// Records every callback and does nothing else, so each vector keeps the order and count of its
// calls. Failures and reasons are pushed together, so they always have the same length.
struct Reports : PRBpmFinderDelegate {
    std::vector<float> progress;
    std::vector<float> tempos;
    std::vector<BpmFinderFailure> failures;
    void progressSongAnalysis(float value) override { progress.push_back(value); }
    void beatsPerMinutes(float bpm) override { tempos.push_back(bpm); }
    std::vector<core::Error> reasons;
    void bpmFinderDidFail(BpmFinderFailure failure, const core::Error& why) override {
        failures.push_back(failure);
        reasons.push_back(why);
    }
    // Tempos plus failures. A finished analysis adds exactly one, so 0 means the analysis ended
    // without a word (it was stopped, replaced or its finder was dropped).
    std::size_t answers() const { return tempos.size() + failures.size(); }
};

// Lists a folder's contents as names. Comparing the list before and after an import shows that
// nothing was left behind or written over.
std::vector<std::string> listing(const fs::path& folder) {
    return sondrift::testing::folderListing(folder);
}

class PRBpmFinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        finder = std::make_shared<PRBpmFinder>();
        reports = std::make_shared<Reports>();
        // The fixture keeps its own shared reference to reports, so the recorded values can still
        // be read after a test drops the finder.
        finder->setDelegate(reports);
    }

    // Analyses a documents file as the beat calculator does for a saved file.
    void analyseLocal(const fs::path& path, bool keep = true) {
        // noDelete is read when the analysis starts, so it has to be set before the import and not
        // after.
        finder->setNoDelete(keep);
        finder->setExecuteScan(true);
        finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(path),
                                       path.stem().string());
        // The analysis runs in the background. Running the environment until idle lets it and all
        // of its delegate callbacks complete before the caller asserts.
        env.runUntilIdle();
    }

    fs::path documents(const std::string& name) { return env.documents() / name; }

    core::TestEnvironment env;
    std::shared_ptr<PRBpmFinder> finder;
    std::shared_ptr<Reports> reports;
};

// aubio's estimate runs a little high (+0.3 to +1 %); more than that, or anything low, is a
// fault of ours (the wrong rate, lost or repeated blocks).
TEST_F(PRBpmFinderTest, ClickTracksGiveTheirTempo) {
    for (double bpm : {60.0, 90.0, 120.0, 140.0, 174.0}) {
        SCOPED_TRACE(bpm);
        // Only the tempos are cleared. Progress keeps growing across the loop, but no assertion
        // here reads it.
        reports->tempos.clear();
        const fs::path song = documents("click " + std::to_string(int(bpm)) + ".wav");
        writeClickTrack(song, bpm, 30);
        analyseLocal(song);
        ASSERT_EQ(reports->tempos.size(), 1u);
        // The window is lopsided to match the high bias noted above: at 120 bpm it accepts 119.4
        // to 121.8.
        EXPECT_GE(reports->tempos[0], bpm * 0.995);
        EXPECT_LE(reports->tempos[0], bpm * 1.015);
        // bpm() keeps the last result, and it must equal what the delegate received.
        EXPECT_FLOAT_EQ(finder->bpm(), reports->tempos[0]);
        EXPECT_TRUE(fs::exists(song)) << "noDelete keeps the file";
    }
}

TEST_F(PRBpmFinderTest, ProgressRunsFromNearZeroToNearOneForANameWithBlanks) {
    // The blanks in the name must survive the file URL that carries it, or no progress or tempo
    // would arrive.
    const fs::path song = documents("my saved song.wav");
    writeClickTrack(song, 120, 20);
    analyseLocal(song);
    ASSERT_EQ(reports->tempos.size(), 1u);
    ASSERT_GE(reports->progress.size(), 10u);
    EXPECT_LT(reports->progress.front(), 0.1f);
    EXPECT_GT(reports->progress.back(), 0.9f);
    EXPECT_LE(reports->progress.back(), 1.0f);
    // Progress never goes backwards between reports.
    EXPECT_TRUE(std::is_sorted(reports->progress.begin(), reports->progress.end()));
    // One report per shown percent at most.
    EXPECT_LE(reports->progress.size(), 101u);
}

TEST_F(PRBpmFinderTest, TheAnalysedFileIsRemovedUnlessKept) {
    const fs::path song = documents("record.wav");
    writeClickTrack(song, 120, 10);
    // With keep false, the finder deletes the file it analysed once the tempo has been found.
    analyseLocal(song, /*keep=*/false);
    ASSERT_EQ(reports->tempos.size(), 1u);
    EXPECT_FALSE(fs::exists(song));
}

// What makes no tempo: aubio answers 122.88 for silence, and nothing useful for a file it
// cannot open. Nothing is reported as a tempo and nothing crashes.
TEST_F(PRBpmFinderTest, NoTempoWithoutBeats) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        BpmFinderFailure expected;
    };
    // A readable file with no beats gives NoTempo. A missing file (its maker writes nothing) or
    // bytes that are not a sound give Unreadable.
    const std::vector<Case> cases = {
        {"silence.wav", [](const fs::path& p) { writeSilence(p, 10); }, BpmFinderFailure::NoTempo},
        {"tiny.wav",
         [](const fs::path& p) {
             // Three samples at 44100 Hz make a file that opens but is far too short to hold a
             // beat.
             sondrift::testing::writeWav(p, {1000, -1000, 500}, 44100, 1);
         },
         BpmFinderFailure::NoTempo},
        {"missing.wav", [](const fs::path&) {}, BpmFinderFailure::Unreadable},
        {"garbage.wav",
         [](const fs::path& p) { sondrift::testing::writeNotASound(p); },
         BpmFinderFailure::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *reports = Reports{};
        // The reports were reset just above, so each case sees only its own single failure.
        c.make(documents(c.name));
        analyseLocal(documents(c.name));
        EXPECT_TRUE(reports->tempos.empty());
        ASSERT_EQ(reports->failures.size(), 1u);
        EXPECT_EQ(reports->failures[0], c.expected);
    }
}

// aubio's own readers take any rate a header claims; a rate no audio uses makes the song
// unreadable (the command line then exits 1), while the edges of the real range are measured.
TEST_F(PRBpmFinderTest, RatesNoAudioUsesAreUnreadable) {
    struct Case {
        int rate;
        bool readable;
    };
    // Rates 1, 999 and 769000 lie outside 1000 to 768000 and must be Unreadable. The two edges
    // themselves must still be analysed.
    for (const Case c : {Case{1, false}, Case{999, false}, Case{769000, false}, Case{1000, true},
                         Case{768000, true}}) {
        SCOPED_TRACE(c.rate);
        *reports = Reports{};
        // Four seconds of clicks twice a second (a single sample when the rate is below 2 Hz).
        std::vector<std::int16_t> clicks(std::size_t(std::max(2, c.rate * 4)), 0);
        // There is a click every rate/2 samples. At rate 1, rate/2 is 0, so the step is clamped to
        // 1 and the buffer to 2 samples. At rate 1000 there are 4000 samples, with clicks at 0,
        // 500, 1000 and so on up to 3500.
        for (std::size_t at = 0; at < clicks.size(); at += std::size_t(std::max(1, c.rate / 2)))
            clicks[at] = 20000;
        const fs::path song = documents("rate " + std::to_string(c.rate) + ".wav");
        sondrift::testing::writeWav(song, clicks, c.rate, 1);
        analyseLocal(song);
        // Exactly one answer either way. A readable edge rate may give a tempo or NoTempo, so only
        // Unreadable is checked against the case.
        ASSERT_EQ(reports->answers(), 1u);
        const bool unreadable =
            !reports->failures.empty() && reports->failures[0] == BpmFinderFailure::Unreadable;
        EXPECT_EQ(unreadable, !c.readable);
    }
}

TEST_F(PRBpmFinderTest, AStoppedAnalysisReportsNothingAndKeepsItsFile) {
    const fs::path song = documents("record.wav");
    writeClickTrack(song, 120, 10);
    finder->setNoDelete(false);
    finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(song), "record");
    // The import marks the finder as analysing at once, before the run loop turns.
    EXPECT_TRUE(finder->isAnalysing());
    // Clearing executeScan after the start stops the scan. That suppresses every callback,
    // progress included, and skips the deletion that noDelete false would otherwise do.
    finder->setExecuteScan(false);
    env.runUntilIdle();
    EXPECT_EQ(reports->answers(), 0u);
    EXPECT_TRUE(reports->progress.empty());
    EXPECT_TRUE(fs::exists(song));
    EXPECT_FALSE(finder->isAnalysing());
}

TEST_F(PRBpmFinderTest, NoDeleteIsTakenWhenTheAnalysisStarts) {
    const fs::path saved = documents("Saved.wav");
    writeClickTrack(saved, 120, 10);
    finder->setNoDelete(true);
    finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(saved), "Saved");
    // A music-library choice made meanwhile clears the flag for the next analysis only.
    finder->setNoDelete(false);
    env.runUntilIdle();
    ASSERT_EQ(reports->tempos.size(), 1u);
    // The file survives because noDelete was true when its analysis began.
    EXPECT_TRUE(fs::exists(saved));
}

TEST_F(PRBpmFinderTest, ANewAnalysisCancelsTheRunningOne) {
    const fs::path first = documents("first.wav");
    const fs::path second = documents("second.wav");
    writeClickTrack(first, 90, 10);
    writeClickTrack(second, 140, 10);
    finder->setNoDelete(false);
    finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(first), "first");
    // The second import starts before the run loop turns, so the first analysis never reports and
    // only about 140 arrives.
    finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(second), "second");
    env.runUntilIdle();
    ASSERT_EQ(reports->tempos.size(), 1u);
    EXPECT_NEAR(reports->tempos[0], 140, 3);
    EXPECT_TRUE(fs::exists(first)) << "the cancelled analysis deletes nothing";
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(PRBpmFinderTest, AFinderThatGoesAwayReportsNothing) {
    const fs::path song = documents("song.wav");
    writeClickTrack(song, 120, 10);
    finder->importSongFromLocalURL(media::MediaURL::fileURLWithPath(song), "song");
    // Drops the fixture's reference to the finder mid-analysis. The delegate hears nothing and the
    // file is not deleted.
    finder.reset();
    env.runUntilIdle();
    EXPECT_EQ(reports->answers(), 0u);
    EXPECT_TRUE(fs::exists(song));
}

TEST_F(PRBpmFinderTest, AMusicLibraryItemIsCopiedToTheTemporaryFolderAndRemoved) {
    writeClickTrack(env.music() / "Club Song.wav", 120, 15);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    // A saved file named as the copy would be on the phone must stay untouched.
    const fs::path namesake = documents("Club-Song.wav");
    writeSilence(namesake, 1);
    // A snapshot of documents and the namesake's size, which show that the analysed copy was not
    // written over the saved file.
    const auto before = listing(env.documents());
    const auto namesakeSize = fs::file_size(namesake);

    finder->setNoDelete(false);
    finder->importSongFromURL(items[0].assetURL(), items[0].title);
    env.runUntilIdle();
    ASSERT_EQ(reports->tempos.size(), 1u);
    // Within 2 of 121 rather than of 120, in line with the high bias of the tempo estimate.
    EXPECT_NEAR(reports->tempos[0], 121, 2);
    EXPECT_EQ(listing(env.documents()), before);
    EXPECT_EQ(fs::file_size(namesake), namesakeSize);
    // The temporary copy is removed after the analysis, while the library's own file stays.
    EXPECT_TRUE(listing(env.tmp()).empty());
    EXPECT_TRUE(fs::exists(env.music() / "Club Song.wav"));
}

TEST_F(PRBpmFinderTest, AStoppedMusicLibraryAnalysisStillRemovesItsCopy) {
    writeClickTrack(env.music() / "song.wav", 120, 15);
    media::MusicLibrary::shared().reload();
    auto items = media::MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);
    finder->importSongFromURL(items[0].assetURL(), items[0].title);
    // Stopping right after the import still removes the temporary copy and never writes into
    // documents.
    finder->setExecuteScan(false);
    env.runUntilIdle();
    EXPECT_EQ(reports->answers(), 0u);
    EXPECT_TRUE(listing(env.tmp()).empty());
    EXPECT_TRUE(listing(env.documents()).empty());
}

TEST_F(PRBpmFinderTest, AnItemThatIsNotInTheLibraryIsReported) {
    // A library address whose item does not exist is reported as NoSong.
    finder->importSongFromURL("ipod-library://item/item.mp3?id=12345", "Gone");
    env.runUntilIdle();
    ASSERT_EQ(reports->failures.size(), 1u);
    EXPECT_EQ(reports->failures[0], BpmFinderFailure::NoSong);
    // No address at all: nothing happens.
    finder->importSongFromURL("", "Nothing");
    env.runUntilIdle();
    // Still 1: the empty address added neither a tempo nor a failure.
    EXPECT_EQ(reports->answers(), 1u);
}

TEST(PRBpmFinderNames, TitlesBecomeFileNames) {
    struct Case {
        const char* title;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"  Blue / Moon \n", "Blue---Moon"},
             {"It's \"here\"", "It-s--here-"},
             {"plain", "plain"},
             {"", ""},
         }) {
        // changeSpaceTo trims the outer blanks and the newline, then replaces each remaining
        // blank, slash and quote with the given text. So "Blue / Moon" becomes three dashes
        // between the words, one each for the space, the slash and the space.
        EXPECT_EQ(PRBpmFinder::changeSpaceTo("-", c.title), c.expected) << c.title;
    }
    // stringToRepleace replaces every occurrence of its first argument with a dash.
    EXPECT_EQ(PRBpmFinder::stringToRepleace("ab", "xabyab"), "x-y-");
    // getCharFromFilename drops the file scheme and percent-decodes the rest, so %20 becomes a
    // space.
    EXPECT_EQ(PRBpmFinder::getCharFromFilename("file:///tmp/my%20song.wav"), "/tmp/my song.wav");
}

TEST(PRBpmFinderFiles, DeletingStaysInTheDocumentsFolder) {
    core::TestEnvironment env;
    const fs::path outside = env.home() / "outside.wav";
    std::ofstream(outside) << "x";
    // A name that climbs out of documents is refused, so the file one level up survives.
    PRBpmFinder::deleteFileInDocumentsDirectory("../outside.wav");
    EXPECT_TRUE(fs::exists(outside));
    std::ofstream(env.documents() / "inside.wav") << "x";
    EXPECT_TRUE(PRBpmFinder::fileExistsInDocumentsDirectory("inside.wav"));
    PRBpmFinder::deleteFileInDocumentsDirectory("inside.wav");
    EXPECT_FALSE(fs::exists(env.documents() / "inside.wav"));
}

}  // namespace
}  // namespace sondrift::beat

// The song recognition model without a window: what it says up front about the music folder
// and the catalogue being learnt, the take's guard, and the take files it leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/core/Localized.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/TrackCountStore.h"
#include "recognition/SongRecognitionModel.h"
#include "tests/recognition/RecognitionSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::recognition {
namespace {

namespace fs = std::filesystem;
using core::localizedString;
using media::MusicFolderState;
using Model = SongRecognitionModel;

// The table sets the precedence. A missing or unreadable folder is reported even when songs are
// kept, and an empty folder reports NoCatalogue before the pass. A running pass shows "n of total"
// once the total is counted, and a pass that ended without being ready reports that the catalogue
// cannot be stored. A ready catalogue reports nothing unless it holds no songs.
TEST(SongRecognitionModelStatusTest, TheStatusSaysWhatTheFolderAndTheCatalogueHold) {
    struct Case {
        const char* what;
        services::CatalogueProgress progress;
        Model::FolderCheck folder;
        std::string text;
    };
    // Builds a CatalogueProgress from five values in order: indexing, ready, files done, files
    // total and songs.
    auto progress = [](bool indexing, bool ready, std::size_t done, std::size_t total,
                       std::size_t songs) {
        services::CatalogueProgress p;
        p.indexing = indexing;
        p.ready = ready;
        p.filesDone = done;
        p.filesTotal = total;
        p.songs = songs;
        return p;
    };
    // A default-constructed check is a folder not yet checked; songs and empty differ only in
    // their last flag.
    const Model::FolderCheck unchecked;
    const Model::FolderCheck songs{MusicFolderState::Available, true, true};
    const Model::FolderCheck empty{MusicFolderState::Available, true, false};
    const Model::FolderCheck missing{MusicFolderState::Missing, true, true};
    const Model::FolderCheck unreadable{MusicFolderState::Unreadable, true, true};
    const std::string noSongs = localizedString("NoCatalogue");
    for (const Case& c : {
             Case{"not counted yet", progress(true, false, 0, 0, 0), unchecked,
                  "Learning your music…"},
             Case{"counted", progress(true, false, 3, 10, 0), songs, "Learning your music: 3 of 10"},
             Case{"learnt", progress(false, true, 10, 10, 10), songs, ""},
             Case{"learnt, nothing to recognise", progress(false, true, 0, 0, 0), songs, noSongs},
             Case{"an empty folder, before the pass", progress(true, false, 0, 0, 0), empty, noSongs},
             // A folder that went keeps its catalogue, but the screen says it has gone.
             Case{"missing, songs kept", progress(false, true, 0, 0, 7), missing,
                  "The music folder is missing."},
             Case{"missing, never learnt", progress(false, false, 0, 0, 0), missing,
                  "The music folder is missing."},
             Case{"unreadable", progress(true, false, 0, 0, 0), unreadable,
                  "The music folder cannot be read."},
             // A pass that ended without a catalogue could not store one: it is not learning.
             Case{"a pass ended, nothing stored", progress(false, false, 0, 1, 0), songs,
                  "The catalogue of your music cannot be stored."},
             Case{"a pass ended, nothing stored, before counting", progress(false, false, 0, 0, 0),
                  unchecked, "The catalogue of your music cannot be stored."},
         })
        EXPECT_EQ(Model::catalogueStatusText(c.progress, c.folder), c.text) << c.what;
}

TEST(SongRecognitionModelStatusTest, AFindingOtherThanAMatchSaysWhyInWords) {
    auto shownOf = [](Model::Finding finding, bool indexing, std::size_t done, std::size_t total) {
        Model::Shown shown;
        shown.finding = finding;
        shown.progress.indexing = indexing;
        shown.progress.filesDone = done;
        shown.progress.filesTotal = total;
        return shown;
    };
    // A model with no store and no catalogue is enough here, because findingText reads the Shown
    // passed to it.
    Model model(nullptr, nullptr, "take.wav", {});
    using F = Model::Finding;
    struct Case {
        const char* what;
        Model::Shown shown;
        std::string text;
    };
    for (const Case& c : {
             Case{"no match", shownOf(F::NoResult, false, 0, 0), localizedString("NoResults")},
             Case{"learning, counted", shownOf(F::CatalogueBuilding, true, 3, 10),
                  "Still learning your music: 3 of 10 songs. Try again in a moment."},
             Case{"learning, not counted yet", shownOf(F::CatalogueBuilding, true, 0, 0),
                  "Still learning your music. Try again in a moment."},
             Case{"nothing to recognise", shownOf(F::NoCatalogue, false, 0, 0),
                  localizedString("NoCatalogue")},
             Case{"cannot be stored", shownOf(F::CatalogueUnavailable, false, 0, 1),
                  localizedString("CatalogueUnavailable")},
         }) {
        EXPECT_EQ(model.findingText(c.shown), c.text) << c.what;
        // Every finding other than a match must give some words to show.
        EXPECT_FALSE(c.text.empty()) << c.what;
    }
}

TEST(SongRecognitionModelStatusTest, SongLinesLeaveOutEmptyFields) {
    struct Case {
        std::vector<std::string> fields;
        const char* lines;
    };
    // songLines keeps the non-empty fields in order and joins them with newlines. {"Artist", "",
    // "Title"} gives "Artist\nTitle", and three empty fields give an empty string rather than
    // blank lines.
    for (const Case& c : {Case{{"Artist", "Album", "Title"}, "Artist\nAlbum\nTitle"},
                          Case{{"", "", "My Recording"}, "My Recording"},
                          Case{{"Artist", "", "Title"}, "Artist\nTitle"},
                          Case{{"", "", ""}, ""}})
        EXPECT_EQ(songLines(c.fields), c.lines);
}

// The fixture builds its own catalogue and model over the test environment's home. Tests that loop
// call TearDown themselves between cases.
class SongRecognitionModelTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Waiting only when a model exists lets TearDown run twice, once from a looping test and
        // once from gtest; the second call only resets and drains.
        if (model) catalogue->waitForIndexing();
        model.reset();
        env.runUntilIdle();
    }

    // A model over the test home's music folder, its kit started; statuses are collected.
    void start() {
        // The catalogue is stored under the caches folder and learns from the music folder.
        catalogue = std::make_shared<services::FingerprintCatalogue>(
            env.caches() / services::FingerprintCatalogue::kFileName, env.music());
        model = std::make_shared<Model>(services::TrackCountStore::shared(), catalogue,
                                        env.caches() / "take.wav", Model::Pictures{});
        model->onCatalogueStatus = [this](const std::string& text) { statuses.push_back(text); };
        model->onFinding = [this](const Model::Shown& shown) { findings.push_back(shown.finding); };
        // startKit's result is truthy on success. An ASSERT failure here returns only from
        // start(), though the test is marked failed.
        ASSERT_TRUE(model->startKit());
    }

    // What the screen says once the folder's check and the first pass have answered.
    std::string settledStatus() {
        // The wait and drain let every queued status report reach onCatalogueStatus. "(none)"
        // tells no report apart from the empty status that a learnt catalogue gives.
        catalogue->waitForIndexing();
        env.runUntilIdle();
        return statuses.empty() ? std::string("(none)") : statuses.back();
    }

    // Writes one second of seed 5's tune where the model expects its take, as a recorder would.
    void recordTake() { testsupport::writeTune(model->takeFile(), testsupport::tune(5, 1)); }

    core::TestEnvironment env;
    std::shared_ptr<services::FingerprintCatalogue> catalogue;
    std::shared_ptr<Model> model;
    std::vector<std::string> statuses;
    std::vector<Model::Finding> findings;
};

TEST_F(SongRecognitionModelTest, OnOpenAMissingOrEmptyFolderIsSaidBeforeAnyTake) {
    struct Case {
        const char* what;
        bool makeFolder;
        std::string text;
    };
    for (const Case& c : {Case{"missing", false, "The music folder is missing."},
                          Case{"empty", true, localizedString("NoCatalogue")}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(env.music());
        if (c.makeFolder) fs::create_directories(env.music());
        // Statuses are cleared for each case, and the TearDown call below releases the model so
        // the next start() builds a fresh one over the rebuilt folder.
        statuses.clear();
        start();
        EXPECT_EQ(settledStatus(), c.text);
        // The status is reported without any take: no finding and no identification.
        EXPECT_TRUE(findings.empty());
        EXPECT_EQ(model->identificationsStarted(), 0);
        TearDown();
    }
}

TEST_F(SongRecognitionModelTest, TheFirstLearningCountsTheRealFilesAndEndsSilent) {
    fs::create_directories(env.music());
    // Three songs from seeds 40, 41 and 42, so a counted status ends in " of 3".
    for (unsigned i = 0; i < 3; ++i)
        testsupport::writeTune(env.music() / ("Song " + std::to_string(i) + ".wav"),
                               testsupport::tune(40 + i, 20));
    start();
    // Before the pass has counted the folder it says no numbers.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Learning your music…");
    // The reports reach the model on the main loop while the pass runs.
    while (catalogue->progress().indexing) env.runUntilIdle();
    EXPECT_EQ(settledStatus(), "");
    // Every status between the first and the last is either the uncounted text or a counted one
    // such as "Learning your music: 2 of 3". rfind at position 0 checks the prefix.
    for (std::size_t i = 1; i + 1 < statuses.size(); ++i) {
        const auto& text = statuses[i];
        if (text == "Learning your music…") continue;
        EXPECT_EQ(text.rfind("Learning your music: ", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 5), " of 3") << text;
    }
}

TEST_F(SongRecognitionModelTest, TheGuardAllowsOneTakeAndOnlyItsCancel) {
    fs::create_directories(env.music());
    start();
    using A = Model::Action;
    struct Case {
        Model::State state;
        bool begin, cancel;
    };
    auto check = [&](const Case& c) {
        EXPECT_EQ(model->state(), c.state);
        EXPECT_EQ(model->canStart(A::BeginTake), c.begin);
        EXPECT_EQ(model->canStart(A::CancelTake), c.cancel);
    };
    std::vector<Model::State> changes;
    // Changes are recorded only from here on, so the initial Idle is not among them.
    model->onStateChanged = [&](Model::State state) { changes.push_back(state); };
    check({Model::State::Idle, true, false});
    // takeBegan moves Idle to Recording, where only a cancel is allowed.
    model->takeBegan();
    check({Model::State::Recording, false, true});
    recordTake();
    // cancelTake moves to Cancelling, where neither action is allowed until takeEnded handles the
    // cancelled take.
    model->cancelTake();
    check({Model::State::Cancelling, false, false});
    // A cancelled take is not identified, and its file goes.
    EXPECT_FALSE(model->takeEnded());
    check({Model::State::Idle, true, false});
    EXPECT_FALSE(fs::exists(model->takeFile()));
    EXPECT_EQ(model->identificationsStarted(), 0);
    EXPECT_EQ(changes, (std::vector<Model::State>{Model::State::Recording,
                                                  Model::State::Cancelling, Model::State::Idle}));
    // A take that could not record leaves the way open for the next.
    model->takeBegan();
    // takeFailed right after takeBegan returns straight to Idle.
    model->takeFailed();
    check({Model::State::Idle, true, false});
}

TEST_F(SongRecognitionModelTest, NoTakeFileIsLeftBehind) {
    struct Case {
        const char* what;
        bool goesWhileRecording;
        bool withKit;
    };
    for (const Case& c : {Case{"the screen goes during the take", true, true},
                          Case{"no kit to identify with", false, false}}) {
        SCOPED_TRACE(c.what);
        fs::create_directories(env.music());
        // An empty client tag in the config makes startKit fail with the message checked below.
        if (!c.withKit)
            std::ofstream(env.home() / "config.json") << R"({"recognitionClientTag": ""})";
        catalogue = std::make_shared<services::FingerprintCatalogue>(
            env.caches() / services::FingerprintCatalogue::kFileName, env.music());
        model = std::make_shared<Model>(services::TrackCountStore::shared(), catalogue,
                                        env.caches() / "take.wav", Model::Pictures{});
        findings.clear();
        model->onFinding = [this](const Model::Shown& shown) { findings.push_back(shown.finding); };
        const auto kit = model->startKit();
        EXPECT_EQ(static_cast<bool>(kit), c.withKit);
        if (!kit) {
            EXPECT_EQ(kit.error(), "Please set Client ID and Client Tag.");
        }
        // The take begins and its file is written whether or not the kit started.
        model->takeBegan();
        recordTake();
        const fs::path take = model->takeFile();
        // In the first case, the model is released mid-take once the pass has ended; the release
        // alone must remove the take file.
        if (c.goesWhileRecording) {
            catalogue->waitForIndexing();
            model.reset();
        } else {
            // Without a kit, takeEnded returns false and reports NoResult, and the file is still
            // expected to go.
            EXPECT_FALSE(model->takeEnded());
            EXPECT_EQ(findings, (std::vector<Model::Finding>{Model::Finding::NoResult}));
        }
        env.runUntilIdle();
        EXPECT_FALSE(fs::exists(take));
        // The config is removed so the next case starts with its kit, and TearDown releases this
        // case's model.
        fs::remove(env.home() / "config.json");
        TearDown();
    }
}

// A catalogue that cannot be stored (here a folder stands where its file goes) never becomes
// ready: the screen says so up front and after a take, instead of "still learning" for good.
TEST_F(SongRecognitionModelTest, ACatalogueThatCannotBeStoredIsSaidInsteadOfStillLearning) {
    fs::create_directories(env.music());
    testsupport::writeTune(env.music() / "Song.wav", testsupport::tune(44, 20));
    fs::create_directories(env.caches() / services::FingerprintCatalogue::kFileName);
    start();
    const std::string unavailable = localizedString("CatalogueUnavailable");
    // The unavailable status arrives through the callback and is also read back from the model.
    EXPECT_EQ(settledStatus(), localizedString("CatalogueUnavailableStatus"));
    EXPECT_EQ(model->catalogueStatus(), localizedString("CatalogueUnavailableStatus"));

    model->takeBegan();
    // The take is seconds 5 to 12 of the same seed 44 tune, a clip of the catalogued song, so the
    // finding reflects the catalogue rather than an unknown tune.
    testsupport::writeTune(model->takeFile(), testsupport::slice(testsupport::tune(44, 20), 5, 7));
    // takeEnded returning true means identification has started; the loop drains until it has
    // finished.
    ASSERT_TRUE(model->takeEnded());
    while (model->identificationsFinished() < 1) env.runUntilIdle();
    EXPECT_EQ(findings, (std::vector<Model::Finding>{Model::Finding::CatalogueUnavailable}));
    Model::Shown shown;
    shown.finding = Model::Finding::CatalogueUnavailable;
    EXPECT_EQ(model->findingText(shown), unavailable);
}

// A second recognition screen can listen while the first one's take is paused under it (the
// quick actions open the beat calculator over a listening screen, then recognition again). Each
// take keeps its own recording: neither overwrites nor moves away the other's.
TEST_F(SongRecognitionModelTest, TwoScreensTakesPausedAndRecordingKeepTheirOwnRecordings) {
    fs::create_directories(env.music());
    const auto first = testsupport::tune(45, 30), second = testsupport::tune(46, 30);
    testsupport::writeTune(env.music() / "First.wav", first);
    testsupport::writeTune(env.music() / "Second.wav", second);
    start();
    catalogue->waitForIndexing();
    // The second model shares the catalogue and is given the same take path as the first.
    auto other = std::make_shared<Model>(services::TrackCountStore::shared(), catalogue,
                                         env.caches() / "take.wav", Model::Pictures{});
    std::vector<std::string> otherTitles;
    other->onFinding = [&](const Model::Shown& shown) {
        if (shown.finding == Model::Finding::Match) otherTitles.push_back(other->dataModelObject()->trackTitle());
    };
    ASSERT_TRUE(other->startKit());

    // The first screen's take has begun (its recorder holds its file open) and is paused; the
    // second records a whole take.
    model->takeBegan();
    // A raw descriptor opened with truncation holds the first take's file open, as its recorder
    // would.
    const int firstTake = ::open(model->takeFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(firstTake, 0);
    other->takeBegan();
    // With the first file held, the second model's take goes to a different file.
    EXPECT_NE(other->takeFile(), model->takeFile());
    testsupport::writeTune(other->takeFile(), testsupport::slice(second, 8, 7));
    ASSERT_TRUE(other->takeEnded());
    while (other->identificationsFinished() < 1) env.runUntilIdle();
    // The first take goes on into the file it holds, and ends.
    const fs::path heard = env.home() / "heard.wav";
    // The first take's contents are written through the held descriptor at offset 0, so the first
    // model reads its file as its recorder left it.
    testsupport::writeTune(heard, testsupport::slice(first, 8, 7));
    std::ifstream in(heard, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pwrite must write every byte, or the first take would be cut short.
    ASSERT_EQ(::pwrite(firstTake, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(firstTake);
    ASSERT_TRUE(model->takeEnded());
    while (model->identificationsFinished() < 1) env.runUntilIdle();

    // Each model matched its own song, so neither take overwrote the other's.
    EXPECT_EQ(otherTitles, (std::vector<std::string>{"Second"}));
    EXPECT_EQ(findings, (std::vector<Model::Finding>{Model::Finding::Match}));
    ASSERT_TRUE(model->dataModelObject());
    EXPECT_EQ(model->dataModelObject()->trackTitle(), "First");
    // Every recording has gone once identified, and the next take records into the first file.
    std::vector<fs::path> recordings;
    for (const auto& entry : fs::directory_iterator(env.caches()))
        if (entry.path().extension() == ".wav") recordings.push_back(entry.path());
    // The streamed front() is evaluated only when the expectation fails, which is exactly when the
    // list is not empty.
    EXPECT_TRUE(recordings.empty()) << recordings.front();
    model->takeBegan();
    // With nothing held open, the next take records into the base path again; takeFailed then ends
    // it.
    EXPECT_EQ(model->takeFile(), env.caches() / "take.wav");
    model->takeFailed();
    other->onFinding = nullptr;
}

}  // namespace
}  // namespace sondrift::recognition

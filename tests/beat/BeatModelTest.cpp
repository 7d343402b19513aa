#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "beat/BeatModel.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/MediaURL.h"
#include "platform/media/MusicLibrary.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/RatingPrompt.h"
#include "platform/services/SharedHistoryStore.h"
#include "tests/beat/BeatSignals.h"
#include "tests/beat/StoredTempos.h"
#include "tests/support/BadMedia.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::beat {
namespace {

namespace fs = std::filesystem;
using State = BeatModel::State;
using Action = BeatModel::Action;
using testsupport::storedTempos;
using testsupport::writeClickTrack;
using testsupport::writeEncodedClickTrack;
using testsupport::writeSilence;

// The model without a window: what it tells the screen, in order.
class BeatModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services::SharedHistoryStore::resetSharedState();
        services::RatingPrompt::shared().setPresenter([this](auto) { ++prompts; });
        model = BeatModel::make(context);
        model->onStateChanged = [this](State state) { states.push_back(state); };
        model->onProgress = [this](float value) { progress.push_back(value); };
        model->onFinished = [this](core::Result<float> result) { results.push_back(result); };
    }

    void TearDown() override {
        model.reset();
        env.runUntilIdle();
        auto& prompt = services::RatingPrompt::shared();
        if (prompt.isShowing()) prompt.userChose(services::RatingPrompt::Choice::RemindLater);
        prompt.setPresenter(nullptr);
        services::SharedHistoryStore::resetSharedState();
    }

    fs::path documents(const std::string& name) { return env.documents() / name; }

    // The library's one item, after the folder was read again.
    media::MediaItem onlyLibraryItem() {
        media::MusicLibrary::shared().reload();
        auto items = media::MusicLibrary::shared().items();
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? media::MediaItem{} : items.front();
    }

    void measureToTheEnd() {
        model->measure();
        env.runUntilIdle();
    }

    std::vector<std::shared_ptr<services::BPMHistory>> history() { return storedTempos(); }

    core::TestEnvironment env;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<BeatModel> model;
    std::vector<State> states;
    std::vector<float> progress;
    std::vector<core::Result<float>> results;
    int prompts = 0;
};

TEST_F(BeatModelTest, ASavedClickTrackIsMeasuredToOneHundredPercentStoredAndKept) {
    const fs::path song = documents("Saved Click.wav");
    writeClickTrack(song, 120, 12);
    model->chooseSavedFile(song);
    EXPECT_EQ(model->state(), State::Ready);
    EXPECT_EQ(model->name(), "Saved Click");
    EXPECT_TRUE(model->localFile());
    EXPECT_TRUE(model->finder()->noDelete());

    measureToTheEnd();
    EXPECT_EQ(states, (std::vector<State>{State::Ready, State::Analysing, State::Ready}));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_NEAR(results[0].value(), 121, 2);
    // Beats on the way, then the whole song once it is read to its end.
    ASSERT_GE(progress.size(), 5u);
    EXPECT_LT(progress.front(), 0.2f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress[progress.size() - 2], 1.0f);
    EXPECT_EQ(progress.back(), 1.0f);

    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name(), "Saved Click");
    EXPECT_FLOAT_EQ(entries[0]->bpm(), results[0].value());
    EXPECT_EQ(core::UserDefaults::standard().integerForKey(BeatModel::kBeatsFoundKey), 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(fs::exists(song));
}

// Whatever kind of song the library lists is copied, measured and its copy removed; the copy
// keeps the song's own extension, so the decoder knows its kind.
TEST_F(BeatModelTest, EveryKindOfLibrarySongIsMeasured) {
    struct Case {
        const char* file;
        const char* container;
        const char* codec;
        int rate;
    };
    for (const Case& c :
         {Case{"Club.flac", "flac", "flac", 44100}, Case{"Club.ogg", "ogg", "libvorbis", 44100},
          Case{"Club.opus", "ogg", "libopus", 48000}, Case{"Club.m4a", "ipod", "aac", 44100},
          Case{"Club.aiff", "aiff", "pcm_s16be", 22050}}) {
        SCOPED_TRACE(c.file);
        fs::remove_all(env.music());
        fs::create_directories(env.music());
        ASSERT_TRUE(
            writeEncodedClickTrack(env.music() / c.file, c.container, c.codec, 120, 10, c.rate));
        const media::MediaItem item = onlyLibraryItem();
        results.clear();
        progress.clear();
        model->chooseLibrarySong(item.assetURL(), item.title);
        EXPECT_FALSE(model->localFile());
        measureToTheEnd();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]) << results[0].error();
        EXPECT_NEAR(results[0].value(), 121, 3);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0f);
        EXPECT_EQ(model->state(), State::Ready);
        EXPECT_TRUE(sondrift::testing::folderListing(env.tmp()).empty());
        EXPECT_TRUE(sondrift::testing::folderListing(env.documents()).empty());
    }
    EXPECT_EQ(history().size(), 5u);
}

// No tempo is an answer (the song held no beat); a song that cannot be read is a failure
// whose words say why. Neither is stored or counted.
TEST_F(BeatModelTest, SongsWithoutATempoSayWhy) {
    writeSilence(documents("Quiet.wav"), 5);
    sondrift::testing::writeNotASound(documents("Broken.flac"));
    struct Case {
        const char* name;
        std::function<void()> choose;
        core::ErrorKind kind;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"silence", [&] { model->chooseSavedFile(documents("Quiet.wav")); },
         core::ErrorKind::NoSound, "No beat can be heard in it"},
        {"damaged", [&] { model->chooseSavedFile(documents("Broken.flac")); },
         core::ErrorKind::Unreadable, "The song is damaged or is not in a sound format"},
        {"missing", [&] { model->chooseSavedFile(documents("Gone.wav")); },
         core::ErrorKind::NotFound, "The song is no longer there"},
        {"not in the library",
         [&] { model->chooseLibrarySong("ipod-library://item/item.flac?id=12345", "Gone"); },
         core::ErrorKind::NotFound, "The song is no longer in the music library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        c.choose();
        measureToTheEnd();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0]);
        EXPECT_EQ(results[0].errorKind(), c.kind);
        EXPECT_EQ(results[0].error(), c.words);
        EXPECT_EQ(model->state(), State::Ready);
    }
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(core::UserDefaults::standard().integerForKey(BeatModel::kBeatsFoundKey), 0);
    EXPECT_TRUE(fs::exists(documents("Quiet.wav")));
}

// Opening a source from the sheet and leaving its picker without a choice chooses nothing: the
// song chosen before is measured as it was chosen, and a saved file is kept.
TEST_F(BeatModelTest, ASavedFileIsKeptWhateverPickerWasLeftWithoutAChoice) {
    const fs::path song = documents("Kept Click.wav");
    writeClickTrack(song, 120, 12);
    struct Case {
        const char* opened;
        std::vector<std::function<void()>> left;
    };
    const std::vector<Case> cases = {
        {"the saved files", {[&] { model->willChooseSavedFile(); }}},
        {"the music library", {[&] { model->willChooseLibrarySong(); }}},
        {"the music library, then the saved files",
         {[&] { model->willChooseLibrarySong(); }, [&] { model->willChooseSavedFile(); }}},
        {"the saved files, then the music library",
         {[&] { model->willChooseSavedFile(); }, [&] { model->willChooseLibrarySong(); }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        results.clear();
        model->chooseSavedFile(song);
        for (const auto& leave : c.left) leave();
        measureToTheEnd();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]) << results[0].error();
        EXPECT_NEAR(results[0].value(), 121, 2);
        ASSERT_TRUE(fs::exists(song));
    }
    // A library song chosen before is measured from the library all the same.
    ASSERT_TRUE(writeEncodedClickTrack(env.music() / "Song.flac", "flac", "flac", 120, 12));
    const media::MediaItem item = onlyLibraryItem();
    model->chooseLibrarySong(item.assetURL(), item.title);
    model->willChooseSavedFile();
    results.clear();
    measureToTheEnd();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_NEAR(results[0].value(), 121, 2);
    EXPECT_TRUE(fs::exists(song));
}

// A library song damaged after it was listed cannot be read, and its copy still goes.
TEST_F(BeatModelTest, ALibrarySongDamagedAfterListingCannotBeRead) {
    ASSERT_TRUE(writeEncodedClickTrack(env.music() / "Song.flac", "flac", "flac", 120, 5));
    const media::MediaItem item = onlyLibraryItem();
    sondrift::testing::writeNoise(env.music() / "Song.flac", 20000, 3);
    model->chooseLibrarySong(item.assetURL(), item.title);
    measureToTheEnd();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].errorKind(), core::ErrorKind::Unreadable);
    EXPECT_TRUE(sondrift::testing::folderListing(env.tmp()).empty());
}

// One guard for every action, state by state.
TEST_F(BeatModelTest, EachStateAllowsItsActions) {
    const fs::path song = documents("Long.wav");
    writeClickTrack(song, 120, 30);
    struct Case {
        State state;
        bool startTake, endTake, measure, stop;
    };
    const std::vector<Case> cases = {
        {State::Idle, true, false, false, false},
        {State::Ready, true, false, true, false},
        {State::Analysing, true, false, true, true},
        {State::Recording, false, true, false, false},
        {State::EndingTake, true, false, true, false},
        {State::WaitingForTake, true, false, false, true},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(static_cast<int>(c.state));
        ASSERT_EQ(model->state(), c.state);
        EXPECT_EQ(model->canStart(Action::StartTake), c.startTake);
        EXPECT_EQ(model->canStart(Action::EndTake), c.endTake);
        EXPECT_EQ(model->canStart(Action::Measure), c.measure);
        EXPECT_EQ(model->canStart(Action::Stop), c.stop);
    };
    check(cases[0]);
    model->measure();  // nothing to measure: nothing happens
    EXPECT_TRUE(states.empty());
    model->chooseSavedFile(song);
    check(cases[1]);
    model->measure();
    check(cases[2]);
    ASSERT_TRUE(model->startTake());
    check(cases[3]);
    EXPECT_FALSE(model->startTake()) << "a take runs already";
    model->measure();  // not during a take
    EXPECT_EQ(model->state(), State::Recording);
    model->endTake(/*stillWriting=*/true, "Recording");
    check(cases[4]);
    model->measure();
    check(cases[5]);
    EXPECT_FALSE(model->finder()->isAnalysing());
    env.runUntilIdle();
    EXPECT_TRUE(results.empty()) << "the take cancelled the analysis";
}

// A second calculator (a quick action while the first one's ended take waits under its
// saved-file picker) records its own take beside the first one's: measuring it, which removes
// its take, leaves the first take whole, and the first calculator still measures its own.
TEST_F(BeatModelTest, ASecondCalculatorsTakeLeavesTheFirstOnesTakeAlone) {
    const auto first = model->startTake();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, documents(BeatModel::kRecordFile));
    writeClickTrack(*first, 120, 10);
    model->endTake(/*stillWriting=*/false, "Recording");
    model->willChooseSavedFile();  // the picker opens over the first calculator

    auto other = BeatModel::make(context);
    std::vector<core::Result<float>> otherResults;
    other->onFinished = [&](core::Result<float> result) { otherResults.push_back(result); };
    const auto second = other->startTake();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(second->parent_path(), first->parent_path());
    writeClickTrack(*second, 90, 10);
    other->endTake(/*stillWriting=*/false, "Recording");
    other->measure();
    env.runUntilIdle();
    ASSERT_EQ(otherResults.size(), 1u);
    ASSERT_TRUE(otherResults[0]) << otherResults[0].error();
    EXPECT_NEAR(otherResults[0].value(), 90, 2);
    EXPECT_FALSE(fs::exists(*second));
    ASSERT_TRUE(fs::exists(*first)) << "the first calculator's take is its song still";
    other.reset();

    // Back on the first calculator: its own take, its own tempo.
    measureToTheEnd();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_NEAR(results[0].value(), 121, 2);
    EXPECT_FALSE(fs::exists(*first));

    // With the other calculator gone, a take records into "record.wav" again.
    const auto again = model->startTake();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, documents(BeatModel::kRecordFile));
}

// A take kept from earlier ("record.wav") chosen as a saved file is that calculator's song: a
// second calculator's take does not record over it.
TEST_F(BeatModelTest, ASecondCalculatorsTakeLeavesAKeptTakeChosenAsASavedFileAlone) {
    const fs::path kept = documents(BeatModel::kRecordFile);
    writeClickTrack(kept, 120, 10);
    model->willChooseSavedFile();
    model->chooseSavedFile(kept);

    auto other = BeatModel::make(context);
    const auto take = other->startTake();
    ASSERT_TRUE(take);
    EXPECT_NE(*take, kept);
    ASSERT_TRUE(fs::exists(kept));
    other.reset();

    measureToTheEnd();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_NEAR(results[0].value(), 121, 2);
    EXPECT_TRUE(fs::exists(kept)) << "a saved file is kept";
}

// The take is measured once its file is complete; a stop while waiting drops the wish.
TEST_F(BeatModelTest, AMeasureWaitsForTheTakesFile) {
    writeClickTrack(documents(BeatModel::kRecordFile), 90, 3);  // an old take
    const auto take = model->startTake();
    ASSERT_TRUE(take);
    EXPECT_EQ(*take, documents(BeatModel::kRecordFile));
    EXPECT_FALSE(fs::exists(*take)) << "the old take goes before a new one is written";

    model->endTake(/*stillWriting=*/true, "Recording");
    model->measure();
    model->stop();
    EXPECT_EQ(model->state(), State::EndingTake);
    writeClickTrack(*take, 120, 10);
    model->takeEnded();
    env.runUntilIdle();
    EXPECT_EQ(model->state(), State::Ready);
    EXPECT_TRUE(results.empty());

    // Again, without the stop: the take's end starts the analysis, and the take then goes
    // (no saved file was chosen, so nothing asked to keep it).
    ASSERT_TRUE(model->startTake());
    writeClickTrack(*take, 120, 10);
    model->endTake(/*stillWriting=*/true, "Recording");
    model->measure();
    EXPECT_EQ(model->state(), State::WaitingForTake);
    model->takeEnded();
    EXPECT_EQ(model->state(), State::Analysing);
    env.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]) << results[0].error();
    EXPECT_NEAR(results[0].value(), 121, 2);
    EXPECT_FALSE(fs::exists(*take));
    auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name(), "Recording");
}

// A new song, a stop or the model going away ends the running analysis: it reports nothing,
// deletes nothing, and a tempo is never stored under the next song's name.
TEST_F(BeatModelTest, ARunningAnalysisEndsWithANewSongAStopOrTheModel) {
    const fs::path first = documents("First.wav");
    const fs::path second = documents("Second.wav");
    writeClickTrack(first, 90, 20);
    writeClickTrack(second, 140, 10);
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"new song", [&] { model->chooseSavedFile(second); }},
        {"stop", [&] { model->stop(); }},
        {"gone", [&] { model.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->chooseSavedFile(first);
        model->finder()->setNoDelete(false);
        model->measure();
        ASSERT_EQ(model->state(), State::Analysing);
        std::weak_ptr<PRBpmFinder> finder = model->finder();
        c.end();
        env.runUntilIdle();
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(fs::exists(first));
        if (auto alive = finder.lock()) {
            EXPECT_FALSE(alive->isAnalysing());
        }
        if (model) {
            EXPECT_EQ(model->state(), State::Ready);
        }
    }
    EXPECT_TRUE(history().empty());
}

TEST_F(BeatModelTest, TheThirdTempoFoundAsksForARating) {
    const fs::path song = documents("Song.wav");
    writeClickTrack(song, 120, 6);
    for (int found = 1; found <= 4; ++found) {
        SCOPED_TRACE(found);
        model->chooseSavedFile(song);
        measureToTheEnd();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(found));
        ASSERT_TRUE(results.back());
        EXPECT_EQ(core::UserDefaults::standard().integerForKey(BeatModel::kBeatsFoundKey), found);
        EXPECT_EQ(prompts, found >= 3 ? 1 : 0);
        if (services::RatingPrompt::shared().isShowing())
            services::RatingPrompt::shared().userChose(services::RatingPrompt::Choice::RemindLater);
    }
}

}  // namespace
}  // namespace sondrift::beat

/*
 * Exercises the player model over the null output mixer and a reset shared PlayerState, using
 * tones written to the documents folder. A test sets the queue and current item through
 * PRPlayerModel's static setters, builds a model with its file player, then calls open, which
 * gives the duration at once while the overview is read later; runUntilIdle delivers it and fires
 * onOverview and onReady. Until then the state is Loading and togglePlay gives no value. Other
 * tests cover failed opens, stale and orphaned overviews, remote-control mapping, seeking and
 * renaming.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kit/SavedFileListing.h"
#include "library/PRPlayerModel.h"
#include "library/PlayerState.h"
#include "platform/media/OutputMixer.h"
#include "tests/support/BadMedia.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using FileList = PRPlayerModel::FileList;
using State = PRPlayerModel::State;

class PRPlayerModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The null mixer lets playback run without a sound device; TearDown shuts it down only
        // after idle work has run and the shared state is reset.
        media::OutputMixer::shared().configure("null");
        PlayerState::shared().reset();
    }
    void TearDown() override {
        env.runUntilIdle();
        PlayerState::shared().reset();
        media::OutputMixer::shared().shutdown();
    }

    // Tones of the given lengths named a, b, c ... in the documents folder, handed over as the
    // queue (oldest first) with the first as the current item.
    std::shared_ptr<FileList> queueOf(const std::vector<double>& seconds) {
        auto list = std::make_shared<FileList>();
        char name = 'a';
        for (double length : seconds) {
            const fs::path path = env.documents() / (std::string(1, name++) + ".wav");
            testing::writeTone(path, length);
            // Each record starts without a date.
            list->push_back(std::make_shared<kit::File>(path, std::nullopt));
        }
        PRPlayerModel::setMediaItems(list);
        PRPlayerModel::setMediaItem(list->front());
        return list;
    }
    // A model with its file player, counting its reports.
    std::unique_ptr<PRPlayerModel> makeModel() {
        auto made = std::make_unique<PRPlayerModel>();
        // Only the point count of the latest overview is kept, while readies counts every onReady.
        made->onOverview = [this](const std::vector<float>& points) {
            overviewPoints = points.size();
        };
        made->onReady = [this] { ++readies; };
        made->makePlayer(delegate);
        return made;
    }

    core::TestEnvironment env;
    std::shared_ptr<media::FilePlayerDelegate> delegate =
        std::make_shared<media::FilePlayerDelegate>();
    std::size_t overviewPoints = 0;
    int readies = 0;
};

TEST_F(PRPlayerModelTest, ATrackPlaysOnlyOnceItsOverviewHasArrived) {
    auto list = queueOf({3.0, 2.0});
    auto model = makeModel();
    EXPECT_EQ(model->state(), State::Empty);
    // With nothing open togglePlay gives no value.
    EXPECT_FALSE(model->togglePlay());

    auto opened = model->open(*list->front());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_NEAR(opened.value(), 3.0, 0.01);
    EXPECT_EQ(model->state(), State::Loading);
    EXPECT_FALSE(model->togglePlay()) << "play waits for the overview";
    EXPECT_EQ(readies, 0);

    env.runUntilIdle();
    EXPECT_EQ(readies, 1);
    EXPECT_GT(overviewPoints, 0u);
    EXPECT_EQ(model->state(), State::Ready);
    // Once Ready, togglePlay returns the new playing state.
    EXPECT_EQ(model->togglePlay(), std::optional<bool>(true));
    EXPECT_TRUE(model->isPlaying());
    EXPECT_EQ(model->togglePlay(), std::optional<bool>(false));
    EXPECT_FALSE(model->isPlaying());

    // Moving on pauses and leaves nothing to play until the next track's overview arrives.
    model->togglePlay();
    // changeTrack(true) gives the next queue item and makes it the current media item, leaving the
    // state Empty until it is opened.
    auto next = model->changeTrack(true);
    ASSERT_EQ(next, list->at(1));
    EXPECT_EQ(PRPlayerModel::mediaItem(), next);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(model->state(), State::Empty);
    ASSERT_TRUE(model->open(*next));
    env.runUntilIdle();
    EXPECT_EQ(readies, 2);
    EXPECT_NEAR(model->duration(*next), 2.0, 0.01);
}

TEST_F(PRPlayerModelTest, AFileThatCannotPlaySaysWhyAndLeavesNothingToResume) {
    auto list = queueOf({2.0});
    auto model = makeModel();
    ASSERT_TRUE(model->open(*list->front()));
    env.runUntilIdle();
    // A track is playing before the failures, so each failure must also stop it and clear the
    // shared audio file.
    ASSERT_TRUE(model->togglePlay());

    const fs::path docs = env.documents();
    testing::writeBytes(docs / "empty.m4a", 0);
    testing::writeNotASound(docs / "words.mp3");
    testing::writeNoise(docs / "noise.wav", 20000, 3);
    fs::create_directory(docs / "folder.wav");
    struct Case {
        const char* name;
        core::ErrorKind kind;
        const char* message;
    };
    // A missing file is NotFound, a zero-byte one NoSound, and text, noise bytes and a folder are
    // all Unreadable; the folder gets its own message.
    const Case cases[] = {
        {"gone.wav", core::ErrorKind::NotFound, "The file does not exist any more"},
        {"empty.m4a", core::ErrorKind::NoSound, "The file is empty"},
        {"words.mp3", core::ErrorKind::Unreadable,
         "The file cannot be read: it is damaged or not an audio file"},
        {"noise.wav", core::ErrorKind::Unreadable,
         "The file cannot be read: it is damaged or not an audio file"},
        {"folder.wav", core::ErrorKind::Unreadable, "It is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = model->open(kit::File(docs / c.name, std::nullopt));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.errorKind(), c.kind);
        EXPECT_EQ(opened.error(), c.message);
        EXPECT_EQ(model->state(), State::Empty);
        EXPECT_FALSE(model->togglePlay());
        EXPECT_FALSE(model->isPlaying());
        EXPECT_EQ(PlayerState::shared().audioFile(), nullptr);
        EXPECT_EQ(PlayerState::shared().player()->audioFile(), nullptr);
    }
    env.runUntilIdle();
    // Failed opens start no overview: onReady fired only for the first track.
    EXPECT_EQ(readies, 1);
}

TEST_F(PRPlayerModelTest, OnlyTheLatestTracksOverviewCountsAndNoneOnceTheModelIsGone) {
    auto list = queueOf({2.0, 3.0});
    auto model = makeModel();
    ASSERT_TRUE(model->open(*list->at(0)));
    // Opening b before a's overview lands leaves only b's to count: one onReady, and the shared
    // file is b.
    ASSERT_TRUE(model->open(*list->at(1)));
    env.runUntilIdle();
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(PlayerState::shared().audioFile()->url(), list->at(1)->filepath());

    // The screen goes while the overview is read: nothing answers.
    ASSERT_TRUE(model->open(*list->at(0)));
    // The model is destroyed with an overview pending, so nothing must answer after runUntilIdle.
    model.reset();
    env.runUntilIdle();
    EXPECT_EQ(readies, 1);
}

TEST_F(PRPlayerModelTest, RemoteEventsMapToTheScreensActions) {
    auto list = queueOf({2.0});
    auto model = makeModel();
    ASSERT_TRUE(model->open(*list->front()));
    env.runUntilIdle();
    using Action = PRPlayerModel::RemoteAction;
    using Event = RemoteControlEvent;
    struct Case {
        Event event;
        Action whilePaused;
        Action whilePlaying;
    };
    // Play and Pause act only when they would change the state, Stop and toggle always toggle, and
    // seeking forward or back means next or previous.
    const Case cases[] = {
        {Event::Play, Action::TogglePlay, Action::None},
        {Event::Pause, Action::None, Action::TogglePlay},
        {Event::Stop, Action::TogglePlay, Action::TogglePlay},
        {Event::TogglePlayPause, Action::TogglePlay, Action::TogglePlay},
        {Event::NextTrack, Action::Next, Action::Next},
        {Event::BeginSeekingForward, Action::Next, Action::Next},
        {Event::PreviousTrack, Action::Previous, Action::Previous},
        {Event::BeginSeekingBackward, Action::Previous, Action::Previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        ASSERT_FALSE(model->isPlaying());
        EXPECT_EQ(model->actionFor(c.event), c.whilePaused);
        // Each case toggles twice, so it ends paused as the next case expects.
        model->togglePlay();
        EXPECT_EQ(model->actionFor(c.event), c.whilePlaying);
        model->togglePlay();
    }
}

TEST_F(PRPlayerModelTest, SeeksAndPositionsNeedAFileWithLength) {
    auto list = queueOf({4.0});
    auto model = makeModel();
    EXPECT_FALSE(model->seek(1.0, 4.0)) << "no file open";
    ASSERT_TRUE(model->open(*list->front()));
    // seek takes a target and the bar's length; a zero length is refused.
    EXPECT_FALSE(model->seek(1.0, 0.0)) << "a bar without length";
    EXPECT_TRUE(model->seek(2.0, 4.0));
    EXPECT_NEAR(model->currentTime(), 2.0, 0.05);

    const auto& file = PlayerState::shared().audioFile();
    // A quarter of the total frames on a bar of length 4 gives 1.0; a null file gives no value.
    EXPECT_NEAR(*PRPlayerModel::barValue(file->totalFrames() / 4, file, 4.0), 1.0, 1e-3);
    EXPECT_FALSE(PRPlayerModel::barValue(100, nullptr, 4.0));
}

TEST_F(PRPlayerModelTest, RenamesTheCurrentItemAndKeepsItsExtension) {
    auto list = queueOf({1.0});
    auto model = makeModel();
    // The rename field shows the name without its extension.
    EXPECT_EQ(model->renameFieldText(), "a");
    // A name of only spaces is refused as EmptyName.
    EXPECT_EQ(model->rename("   ").status, PlayerRename::Status::EmptyName);
    auto renamed = model->rename("first song");
    ASSERT_EQ(renamed.status, PlayerRename::Status::Renamed);
    EXPECT_EQ(renamed.title, "first song");
    // The queue's own File record now holds the new path, and the .wav extension is kept.
    EXPECT_EQ(list->front()->filepath(), env.documents() / "first song.wav");
    EXPECT_TRUE(fs::exists(env.documents() / "first song.wav"));
    EXPECT_FALSE(fs::exists(env.documents() / "a.wav"));
}

}  // namespace
}  // namespace sondrift::library

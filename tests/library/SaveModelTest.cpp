/*
 * Exercises SaveModel without any screen: previews of files in the test environment's documents
 * folder, how a preview reports files it cannot play, deletion of the selected file, and the error
 * reports of the camera-roll movie. The fixture configures the shared output mixer, builds the
 * model on the documents folder and records every onRowProgress and onTick call, so tests can read
 * back what rows were told. env.advance moves the clock that drives the preview timer, and
 * env.runUntilIdle delivers queued work such as the movie's callback.
 */
#include <gtest/gtest.h>

#include "library/SaveModel.h"
#include "platform/media/OutputMixer.h"
#include "tests/support/BadMedia.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using State = SaveModel::State;

class SaveModelTest : public ::testing::Test {
  protected:
    void SetUp() override { media::OutputMixer::shared().configure("null"); }
    // The model goes first, then queued work is run out, then the process-wide mixer is shut down,
    // mirroring the configure in SetUp.
    void TearDown() override {
        model.reset();
        env.runUntilIdle();
        media::OutputMixer::shared().shutdown();
    }

    // The model on the documents folder, noting what its rows are told.
    void open() {
        model = std::make_unique<SaveModel>(env.documents());
        // A null file is recorded as "?" so a report without a file still shows up in rowProgress.
        model->onRowProgress = [this](const std::shared_ptr<kit::File>& file, double seconds) {
            rowProgress.emplace_back(file ? file->filepath().filename().string() : "?", seconds);
        };
        model->onTick = [this] { ++ticks; };
        model->loadFiles();
    }
    // Linear search of the model's current list by file name; nullptr when absent, which the tests
    // assert against before use.
    std::shared_ptr<kit::File> listed(const std::string& name) {
        for (const auto& file : *model->files())
            if (file->filepath().filename() == name) return file;
        return nullptr;
    }
    fs::path docs() { return env.documents(); }

    core::TestEnvironment env;
    std::unique_ptr<SaveModel> model;
    std::vector<std::pair<std::string, double>> rowProgress;
    int ticks = 0;
};

TEST_F(SaveModelTest, APreviewTicksEachSecondEndsAndIsClearedByTheNextTap) {
    testing::writeTone(docs() / "tone.wav", 2.0);
    open();
    auto tone = listed("tone.wav");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(model->state(), State::Idle);

    // The result carries an optional length: the file's length in seconds when a preview starts,
    // empty when the tap stopped the preview that was playing.
    auto started = model->togglePreview(tone);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started.value());
    EXPECT_NEAR(*started.value(), 2.0, 0.01);
    EXPECT_EQ(model->state(), State::Previewing);
    EXPECT_TRUE(model->isPreviewTimerRunning());
    env.advance(1.0);
    EXPECT_EQ(ticks, 1);

    // The end: the row shows the whole length, the timer stops, the file stays the playing one.
    env.advance(2.0);
    // After three seconds in all, past the tone's 2 s end, the model reports PreviewEnded instead
    // of going back to Idle.
    EXPECT_EQ(model->state(), State::PreviewEnded);
    EXPECT_FALSE(model->isPreviewTimerRunning());
    EXPECT_EQ(model->playingFile(), tone);
    ASSERT_FALSE(rowProgress.empty());
    EXPECT_EQ(rowProgress.back().first, "tone.wav");
    EXPECT_NEAR(rowProgress.back().second, 2.0, 0.01);
    // Three further seconds after the end must add no tick, so the timer is really stopped.
    const int ticksAtEnd = ticks;
    env.advance(3.0);
    EXPECT_EQ(ticks, ticksAtEnd);

    // A seek plays the ended preview again; the next tap stops it at zero.
    model->seekPreview(0.5);
    EXPECT_EQ(model->state(), State::Previewing);
    EXPECT_TRUE(model->isPreviewTimerRunning());
    auto stopped = model->togglePreview(tone);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped.value());
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_EQ(model->player(), nullptr);
    EXPECT_EQ(model->playingFile(), nullptr);
    EXPECT_EQ(rowProgress.back(), std::make_pair(std::string("tone.wav"), 0.0));
}

TEST_F(SaveModelTest, AFileThatCannotBePreviewedSaysWhyEachTime) {
    testing::writeTone(docs() / "fine.wav", 3.0);
    testing::writeBytes(docs() / "empty.m4a", 0);
    testing::writeNotASound(docs() / "notes.mp3");
    testing::writeNoise(docs() / "noise.wav", 30000, 7);
    testing::writeTone(docs() / "gone.wav", 1.0);
    open();
    // Removed after loadFiles, so the model still holds a record whose file is gone, giving the
    // NotFound case.
    fs::remove(docs() / "gone.wav");  // removed after the listing
    struct Case {
        const char* name;
        core::ErrorKind kind;
        const char* message;
    };
    // The model's messages end without a full stop; the screen's alerts show the same text with
    // one appended.
    const std::string damaged = "The file cannot be read: it is damaged or not an audio file";
    const Case cases[] = {
        {"empty.m4a", core::ErrorKind::NoSound, "The file is empty"},
        {"notes.mp3", core::ErrorKind::Unreadable, damaged.c_str()},
        {"noise.wav", core::ErrorKind::Unreadable, damaged.c_str()},
        {"gone.wav", core::ErrorKind::NotFound, "The file does not exist any more"},
    };
    // A preview plays when the bad file is tapped: it stops, and its row goes back to zero.
    auto fine = listed("fine.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a playing preview of fine.wav, so a failed tap is shown to stop
        // the running preview as well as start nothing.
        ASSERT_TRUE(model->togglePreview(fine));
        ASSERT_TRUE(model->player());
        auto file = listed(c.name);
        ASSERT_NE(file, nullptr);
        // Two taps on the same bad file: the failure and its message come back on every tap.
        for (int tap = 0; tap < 2; ++tap) {
            auto started = model->togglePreview(file);
            ASSERT_FALSE(started);
            EXPECT_EQ(started.errorKind(), c.kind);
            EXPECT_EQ(started.error(), c.message);
            EXPECT_EQ(model->player(), nullptr);
            EXPECT_EQ(model->playingFile(), nullptr);
            EXPECT_FALSE(model->isPreviewTimerRunning());
            EXPECT_EQ(model->state(), State::Idle);
        }
        // The reset to zero goes to fine.wav's row, the one whose preview the failed tap stopped.
        EXPECT_EQ(rowProgress.back(), std::make_pair(std::string("fine.wav"), 0.0));
    }
}

TEST_F(SaveModelTest, DeleteRemovesTheConfirmedFileAndStopsItsPreview) {
    testing::writeTone(docs() / "keep.wav", 1.0);
    testing::writeTone(docs() / "gone.wav", 2.0);
    testing::setModified(docs() / "keep.wav", 1600000000);
    testing::setModified(docs() / "gone.wav", 1700000000);
    open();
    auto gone = listed("gone.wav");
    ASSERT_TRUE(model->togglePreview(gone));

    // Nothing confirmed, nothing removed.
    EXPECT_FALSE(model->deleteSelectedFile().value());
    EXPECT_TRUE(fs::exists(docs() / "gone.wav"));

    model->selectFile(gone);
    // gone.wav has the larger modification time and so is listed first; the value returned is the
    // removed row's index, 0.
    EXPECT_EQ(model->deleteSelectedFile().value(), std::optional<std::size_t>(0));
    EXPECT_FALSE(fs::exists(docs() / "gone.wav"));
    EXPECT_EQ(model->selectedFile(), nullptr);
    EXPECT_EQ(model->player(), nullptr);
    EXPECT_EQ(model->state(), State::Idle);
    ASSERT_EQ(model->files()->size(), 1u);

    // A record of an earlier listing is found by its path; one the list no longer holds
    // lists the folder again.
    auto keep = listed("keep.wav");
    // loadFiles replaces the records, so keep now points at a record of the earlier listing; the
    // delete still finds its file by path, at index 0.
    model->loadFiles();
    model->selectFile(keep);
    EXPECT_EQ(model->deleteSelectedFile().value(), std::optional<std::size_t>(0));
    model->selectFile(keep);
    // keep is no longer in the list, so no index comes back, and the folder is listed again, now
    // empty.
    EXPECT_FALSE(model->deleteSelectedFile().value());
    EXPECT_TRUE(model->files()->empty());
}

TEST_F(SaveModelTest, AMovieOfAFileWithoutSoundSaysWhatIsWrongWithTheFile) {
    testing::writeTone(docs() / "blip.wav", 0.5);
    testing::writeNotASound(docs() / "notes.mp3");
    testing::writeNoise(docs() / "noise.m4a", 30000, 5);
    testing::writeBytes(docs() / "empty.wav", 0);
    const std::string damaged = "The file cannot be read: it is damaged or not an audio file";
    struct Case {
        const char* name;
        core::ErrorKind kind;
        std::string message;
    };
    // Unlike a preview, the movie reports the empty and the missing file with kind Unreadable,
    // only the messages differ; missing.wav is never written.
    const Case cases[] = {
        {"blip.wav", core::ErrorKind::TooShort, "A movie needs a file of at least one second"},
        {"notes.mp3", core::ErrorKind::Unreadable, damaged},
        {"noise.m4a", core::ErrorKind::Unreadable, damaged},
        {"empty.wav", core::ErrorKind::Unreadable, "The file is empty"},
        {"missing.wav", core::ErrorKind::Unreadable, "The file does not exist any more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<core::Result<fs::path>> answer;
        // The answer arrives only through the callback, delivered by runUntilIdle;
        // ASSERT_TRUE(answer) checks it came at all.
        SaveModel::makeCameraRollMovie(docs() / c.name,
                                       [&answer](core::Result<fs::path> made) { answer = made; });
        env.runUntilIdle();
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->errorKind(), c.kind);
        EXPECT_EQ(answer->error(), c.message);
    }
    // No failed export leaves a file in the camera roll, which may not even exist.
    EXPECT_TRUE(fs::is_empty(env.cameraRoll()) || !fs::exists(env.cameraRoll()));
}

}  // namespace
}  // namespace sondrift::library

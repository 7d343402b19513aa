// The voice changer's work without a window: one thing at a time, renders timed on the manual
// clock, renders called off in each of their steps, the result heard last kept through a
// failed or called-off render, and imports that say why a song cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MusicLibrary.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/BadMedia.h"
#include "tests/support/TestEnvironment.h"
#include "voice/EffectPresets.h"
#include "voice/PresetRenderer.h"
#include "voice/RecordModel.h"

using namespace sondrift;
using voice::RecordModel;
using State = RecordModel::State;
using Action = RecordModel::Action;
namespace fs = std::filesystem;
namespace signals = sondrift::testing;

namespace {

constexpr int kVeryFast = 4;  // half the take's length, into the WAVE result
constexpr int kSlow = 5;      // one and a half times, into the same file
constexpr int kVerySlow = 6;  // twice as long, into the same file

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecordModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto renderer = std::make_shared<voice::PresetRenderer>();
        ASSERT_TRUE(renderer->startSuperpoweredEngine());
        model = std::make_unique<RecordModel>(renderer, env.caches());
        model->onRenderWorkEnded = [this] { ++workEnded; };
        model->onRenderFinished = [this](int item, const core::Result<>& rendered) {
            finished.push_back({item, rendered});
        };
        model->onImportFinished = [this](const core::Result<std::int64_t>& copied) {
            imported.push_back(copied);
        };
    }

    // A mono 440-Hz take of the length, as a complete recording leaves it.
    void writeTake(double seconds) {
        const auto frames = static_cast<std::int64_t>(seconds * 44100);
        signals::writeWav(model->takePath(), signals::sineFrames(440, 44100, frames), 44100, 1);
        ASSERT_TRUE(model->beginTake());
        model->takeRecorded();
    }

    // A render through its steps on the manual clock: 0.4 s, the work, 0.4 s.
    void renderWhole(int item) {
        ASSERT_TRUE(model->render(item));
        env.advance(RecordModel::kRenderDelaySeconds);
        env.runUntilIdle();
        env.advance(RecordModel::kRenderDelaySeconds);
        env.runUntilIdle();
    }

    fs::path result() const { return env.caches() / voice::EffectPresets::kWaveResult; }
    std::int64_t framesOf(const fs::path& path) const { return signals::readWav(path).frames(); }

    core::TestEnvironment env;
    std::unique_ptr<RecordModel> model;
    int workEnded = 0;
    struct Finished {
        int item;
        core::Result<> rendered;
    };
    std::vector<Finished> finished;
    std::vector<core::Result<std::int64_t>> imported;
};

// ---------------------------------------------------------------------------------------------
// One thing at a time

TEST_F(RecordModelTest, TheGuardLetsOneThingRunAtATimeAndTheTakeUnlocksItsUses) {
    signals::writeWav(model->takePath(), signals::sineFrames(440, 44100, 4410), 44100, 1);
    struct Case {
        const char* what;
        std::function<void()> reach;
        State state;
        bool record, import, render;  // Play and Save follow render
    };
    const Case cases[] = {
        {"no take yet", [] {}, State::Idle, true, true, false},
        {"a take",
         [&] {
             model->beginTake();
             model->takeRecorded();
         },
         State::Idle, true, true, true},
        {"recording", [&] { model->beginTake(); }, State::Recording, false, false, false},
        {"importing",
         [&] {
             model->takeRecorded();
             model->beginImport();
         },
         State::Importing, false, false, false},
        {"rendering",
         [&] {
             model->takeRecorded();
             model->render(kVeryFast);
         },
         State::Rendering, false, false, false},
        {"saving",
         [&] {
             model->takeRecorded();
             model->setSaving(true);
         },
         State::Saving, false, false, false},
        {"a take that failed", [&] { model->takeEnded(); }, State::Idle, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model = std::make_unique<RecordModel>(model->renderer(), env.caches());
        c.reach();
        EXPECT_EQ(model->state(), c.state);
        EXPECT_EQ(model->canStart(Action::Record), c.record);
        EXPECT_EQ(model->canStart(Action::Import), c.import);
        for (Action use : {Action::Render, Action::Play, Action::Save})
            EXPECT_EQ(model->canStart(use), c.render);
        // What may not start does not change the state.
        if (!c.record) {
            EXPECT_FALSE(model->beginTake());
        }
        if (!c.import) {
            EXPECT_FALSE(model->beginImport());
        }
        if (!c.render) {
            EXPECT_FALSE(model->render(kVeryFast));
        }
        EXPECT_EQ(model->state(), c.state);
        model->cancelRender();
        env.runUntilIdle();
    }
    // No preset of that item: nothing starts.
    model = std::make_unique<RecordModel>(model->renderer(), env.caches());
    model->beginTake();
    model->takeRecorded();
    EXPECT_FALSE(model->render(-1));
    EXPECT_FALSE(model->render(static_cast<int>(voice::EffectPresets::kCount)));
    EXPECT_EQ(model->state(), State::Idle);
}

// ---------------------------------------------------------------------------------------------
// Renders

TEST_F(RecordModelTest, ARenderWaitsForTheIndicatorAndBecomesWhatSaveStores) {
    writeTake(1.0);
    std::vector<State> states;
    model->onStateChanged = [&](State state) { states.push_back(state); };
    EXPECT_EQ(model->fileToSave(), model->takePath());
    ASSERT_TRUE(model->render(kVeryFast));
    EXPECT_EQ(model->state(), State::Rendering);
    // Nothing is rendered before the indicator has covered the screen for 0.4 s.
    env.advance(RecordModel::kRenderDelaySeconds - 0.01);
    env.runUntilIdle();
    EXPECT_FALSE(fs::exists(result()));
    env.advance(0.01);
    env.runUntilIdle();
    EXPECT_EQ(workEnded, 1);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(model->state(), State::Rendering);
    // The result is told 0.4 s after the work ended.
    env.advance(RecordModel::kRenderDelaySeconds);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].item, kVeryFast);
    EXPECT_TRUE(finished[0].rendered.ok());
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_EQ(states, (std::vector<State>{State::Rendering, State::Idle}));
    EXPECT_EQ(model->lastResultItem(), kVeryFast);
    EXPECT_EQ(model->fileToSave(), result());
    EXPECT_EQ(framesOf(result()), 22050);

    // A new take is not the one the result was rendered from.
    model->beginTake();
    EXPECT_EQ(model->lastResultItem(), std::nullopt);
    EXPECT_EQ(model->fileToSave(), model->takePath());
}

// Leaving the screen calls its render off in whichever step it is: it answers cancelled once,
// nothing is left to play, and the result heard before it (in the same file) is still there
// for Save.
TEST_F(RecordModelTest, ARenderCalledOffInAnyStepKeepsTheResultHeardBefore) {
    // Long enough that the work is still running when its first percentage is shown.
    writeTake(20.0);
    model->renderer()->timePitch().setThreads(1);
    renderWhole(kVeryFast);
    ASSERT_EQ(finished.size(), 1u);
    const std::string heard = bytesOf(result());
    ASSERT_EQ(framesOf(result()), 10 * 44100);

    enum class When { BeforeTheWork, DuringTheWork, AfterTheWork };
    for (When when : {When::BeforeTheWork, When::DuringTheWork, When::AfterTheWork}) {
        SCOPED_TRACE(static_cast<int>(when));
        finished.clear();
        int lastPercent = 0;
        model->onRenderProgress = [&](int percent) {
            lastPercent = percent;
            if (when == When::DuringTheWork && percent > 0) model->cancelRender();
        };
        ASSERT_TRUE(model->render(kVerySlow));
        if (when == When::BeforeTheWork) {
            env.advance(0.2);
            model->cancelRender();
        }
        env.advance(RecordModel::kRenderDelaySeconds);
        env.runUntilIdle();
        if (when == When::DuringTheWork) {
            // The work stopped where it was called off.
            EXPECT_GT(lastPercent, 0);
            EXPECT_LT(model->renderer()->progressPercent(), 100);
        }
        if (when == When::AfterTheWork) {
            ASSERT_TRUE(finished.empty());
            model->cancelRender();
        }
        env.advance(1.0);
        env.runUntilIdle();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].rendered.isCancelled());
        EXPECT_EQ(model->state(), State::Idle);
        EXPECT_EQ(model->lastResultItem(), kVeryFast);
        EXPECT_EQ(model->fileToSave(), result());
        EXPECT_EQ(bytesOf(result()), heard);
        // Nothing of the kept copy is left beside it.
        for (const auto& entry : fs::directory_iterator(env.caches()))
            EXPECT_EQ(entry.path().filename().string().find(".kept"), std::string::npos)
                << entry.path();
    }
    // Called off, the renderer renders the next one whole.
    model->onRenderProgress = {};
    finished.clear();
    renderWhole(kSlow);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].rendered.ok());
    EXPECT_EQ(framesOf(result()), 30 * 44100);

    // A model that goes while its render works (the screen closed) leaves no copy behind.
    ASSERT_TRUE(model->render(kVerySlow));
    env.advance(RecordModel::kRenderDelaySeconds);
    ASSERT_TRUE(fs::exists(env.caches() / "SoundWithEffects.kept.wav"));
    model.reset();
    env.runUntilIdle();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_FALSE(fs::exists(env.caches() / "SoundWithEffects.kept.wav"));
}

// The horror voice passes through the WAVE result's file on its way to its mixed result: a
// horror render called off after an echo keeps the echo there for Save, and one that completes
// becomes what Save stores.
TEST_F(RecordModelTest, AHorrorRenderCalledOffKeepsTheEchoHeardBefore) {
    constexpr int kEcho = 0;
    constexpr int kHorror = 16;
    writeTake(1.0);
    renderWhole(kEcho);
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(finished[0].rendered.ok());
    const std::string heard = bytesOf(result());

    enum class When { BeforeTheWork, AfterTheWork };
    for (When when : {When::BeforeTheWork, When::AfterTheWork}) {
        SCOPED_TRACE(static_cast<int>(when));
        finished.clear();
        ASSERT_TRUE(model->render(kHorror));
        if (when == When::BeforeTheWork) model->cancelRender();
        env.advance(RecordModel::kRenderDelaySeconds);
        env.runUntilIdle();
        if (when == When::AfterTheWork) {
            ASSERT_TRUE(finished.empty());
            model->cancelRender();
        }
        env.advance(1.0);
        env.runUntilIdle();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].rendered.isCancelled());
        EXPECT_EQ(model->lastResultItem(), kEcho);
        EXPECT_EQ(model->fileToSave(), result());
        EXPECT_TRUE(bytesOf(result()) == heard) << "the echo heard before is replaced";
        for (const auto& entry : fs::directory_iterator(env.caches()))
            EXPECT_EQ(entry.path().filename().string().find(".kept"), std::string::npos)
                << entry.path();
    }
    finished.clear();
    renderWhole(kHorror);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].rendered.ok());
    EXPECT_EQ(model->lastResultItem(), kHorror);
    EXPECT_EQ(model->fileToSave(), env.caches() / voice::EffectPresets::kMixedResult);
}

// A render that fails says why, and leaves what the user heard last as what Save stores: the
// earlier result in the same file, or the take when nothing was rendered yet.
TEST_F(RecordModelTest, AFailedRenderKeepsTheResultHeardLast) {
    writeTake(1.0);
    renderWhole(kVeryFast);
    const std::string heard = bytesOf(result());
    // The take is damaged under the renderer: the next render cannot read it.
    signals::writeNoise(model->takePath(), 5000, 3);
    finished.clear();
    renderWhole(kSlow);
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_FALSE(finished[0].rendered.ok());
    EXPECT_FALSE(finished[0].rendered.isCancelled());
    EXPECT_FALSE(finished[0].rendered.error().empty());
    EXPECT_EQ(model->state(), State::Idle);
    EXPECT_EQ(model->lastResultItem(), kVeryFast);
    EXPECT_EQ(model->fileToSave(), result());
    EXPECT_EQ(bytesOf(result()), heard);

    // With no result before it, Save still stores the take.
    model = std::make_unique<RecordModel>(model->renderer(), env.caches());
    model->onRenderFinished = [this](int item, const core::Result<>& rendered) {
        finished.push_back({item, rendered});
    };
    model->beginTake();
    model->takeRecorded();
    finished.clear();
    renderWhole(kSlow);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].rendered.ok());
    EXPECT_EQ(model->lastResultItem(), std::nullopt);
    EXPECT_EQ(model->fileToSave(), model->takePath());
}

// ---------------------------------------------------------------------------------------------
// Imports

// A song the music library lists that cannot be decoded says it is damaged, not that it may not
// be read: a song whose sound format is garbled (its container still reads), and one damaged
// after it was listed. A good one becomes the take.
TEST_F(RecordModelTest, ADamagedLibrarySongSaysItCannotBeRead) {
    const auto tone = signals::sineFrames(440, 44100, 4410);
    const fs::path garbled = env.music() / "garbled.wav";
    signals::writeWav(garbled, tone, 44100, 1);
    {
        // The format tag of the "fmt " chunk names no codec.
        std::fstream file(garbled, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(20);
        file.write("\x34\x12", 2);
    }
    const fs::path later = env.music() / "later.wav";
    signals::writeWav(later, tone, 44100, 1);
    const fs::path good = env.music() / "good.wav";
    signals::writeWav(good, tone, 44100, 1);
    media::MusicLibrary::shared().reload();
    signals::writeNoise(later, 20000, 5);
    auto urlOf = [](const fs::path& path) {
        for (const auto& item : media::MusicLibrary::shared().items())
            if (item.path == path) return item.assetURL();
        return std::string();
    };
    const std::string damaged =
        "The file holds no sound that can be read: it is damaged or not an audio file.";
    for (const fs::path& song : {garbled, later}) {
        SCOPED_TRACE(song.filename().string());
        const std::string url = urlOf(song);
        ASSERT_EQ(url.rfind("ipod-library://", 0), 0u) << url;
        imported.clear();
        ASSERT_TRUE(model->beginImport());
        model->import(url);
        env.runUntilIdle();
        ASSERT_EQ(imported.size(), 1u);
        ASSERT_FALSE(imported[0].ok());
        EXPECT_EQ(imported[0].errorKind(), core::ErrorKind::Unreadable);
        EXPECT_EQ(imported[0].error(), damaged);
        EXPECT_EQ(model->state(), State::Idle);
        EXPECT_FALSE(model->hasTake());
    }
    imported.clear();
    model->import(urlOf(good));
    env.runUntilIdle();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].ok() ? imported[0].value() : -1, 4410);
    EXPECT_TRUE(model->hasTake());
    EXPECT_TRUE(model->canStart(Action::Render));
}

}  // namespace

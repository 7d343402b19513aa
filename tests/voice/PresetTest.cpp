// The 21 effect presets: their table and pictures, the grid, and the dispatch from a tapped
// cell through the loading indicator to the rendered file and its playback.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/core/AppHome.h"
#include "platform/media/AudioDecoder.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ImageView.h"
#include "tests/voice/EffectRenderSignals.h"
#include "tests/voice/VoiceScreenFixture.h"
#include "voice/EffectPresets.h"

using namespace sondrift;
using voice::EffectPresets;
using voice::RecordViewController;
using voice::screentest::VoiceScreenTest;
namespace fs = std::filesystem;

namespace {

// Items 11 and 13 to 20 write a mixed AAC file, nine presets in all. Item 12 sits between them and
// writes a WAVE file.
bool mixedItem(int item) {
    return item == 11 || (item >= 13 && item <= 20);
}

// decodeStereo gives interleaved stereo, so frames are half the samples, divided by 44100 to give
// seconds.
double decodedSeconds(const fs::path& path) {
    const auto stereo = voice::testing::decodeStereo(path);
    return static_cast<double>(stereo.size() / 2) / 44100.0;
}

}  // namespace

TEST(EffectPresetTable, TheTwentyOnePresetsInOrderWithTheirPicturesAndFiles) {
    const char* names[] = {
        "Echo",      "Echo More", "Echo Mountains",  "Echo Room", "Very Fast", "Slow",
        "Very Slow", "Fast",      "Phone",           "Baby Boy",  "Minion",    "Applause",
        "Backwards", "City",      "Football Stadum", "Forest",    "Horror",    "Radio",
        "Rainy Day", "Windy Day", "Windy Day2"};
    // Beyond the 21 rows, the table's item must equal the row's position, and both -1 and 21 must
    // give no preset.
    ASSERT_EQ(EffectPresets::table().size(), 21u);
    const fs::path images = core::AppHome::resources() / "images";
    for (int item = 0; item < 21; ++item) {
        const auto* preset = EffectPresets::preset(item);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->item, item);
        EXPECT_STREQ(preset->name, names[item]);
        EXPECT_EQ(preset->producesMixedFile(), mixedItem(item)) << item;
        EXPECT_STREQ(preset->outputFile,
                     mixedItem(item) ? "SoundWithEffects.m4a" : "SoundWithEffects.wav");
        // Each picture is a bundle image named by the shown name.
        EXPECT_TRUE(fs::exists(images / (std::string(names[item]) + ".svg"))) << names[item];
    }
    EXPECT_EQ(EffectPresets::preset(-1), nullptr);
    EXPECT_EQ(EffectPresets::preset(21), nullptr);

    struct TimePitch {
        int item;
        float time;
        int pitch;
    };
    // The six time-and-pitch presets are Very Fast, Slow, Very Slow and Fast, which change only
    // the time, plus Baby Boy and Minion, which also change the pitch.
    for (const auto& c :
         {TimePitch{4, 0.5f, 0}, TimePitch{5, 1.5f, 0}, TimePitch{6, 2.0f, 0},
          TimePitch{7, 0.75f, 0}, TimePitch{9, 1.0f, 5}, TimePitch{10, 0.75f, 10}}) {
        const auto* preset = EffectPresets::preset(c.item);
        EXPECT_EQ(preset->render, voice::EffectPreset::Render::TimePitch);
        EXPECT_FLOAT_EQ(preset->timeFactor, c.time);
        EXPECT_EQ(preset->pitch, c.pitch);
    }
    // The background names are listed by item minus 11. Slot 1 belongs to item 12, which the loop
    // skips.
    const char* backgrounds[] = {"Applause", nullptr, "City", "Crowds", "Jungle",
                                 "Horror",   "Radio", "Rain", "Windy",  "RainAndCity"};
    for (int item = 11; item <= 20; ++item) {
        if (item == 12) continue;
        EXPECT_STREQ(EffectPresets::preset(item)->background, backgrounds[item - 11]) << item;
    }
}

TEST_F(VoiceScreenTest, TheGridShowsOnePictureCellPerPreset) {
    auto* grid = vc->effectsCollectionView();
    EXPECT_EQ(vc->numberOfSections(*grid), 1);
    EXPECT_EQ(vc->numberOfItems(*grid, 0), 21);
    EXPECT_EQ(vc->iconsDict().size(), 21u);
    recordTake(0.5);
    // Once a take has been recorded, the grid is shown.
    EXPECT_FALSE(grid->isHidden());
    screen.describe();  // lays the grid out
    std::set<std::string> shown;
    // Only the laid-out visible cells are checked. Each one's image view, tagged 2, must carry the
    // picture named after its cell's preset.
    for (auto* cell : grid->visibleCells()) {
        EXPECT_EQ(cell->reuseIdentifier(), RecordViewController::kCellIdentifier);
        auto* image = dynamic_cast<ui::ImageView*>(cell->contentView()->viewWithTag(2));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->image());
        const auto indexPath = grid->indexPathForCell(cell);
        ASSERT_TRUE(indexPath);
        EXPECT_EQ(image->image()->name(), EffectPresets::name(indexPath->item()));
        shown.insert(image->image()->name());
    }
    EXPECT_TRUE(shown.count("Echo"));
    EXPECT_TRUE(shown.count("Minion"));
}

TEST_F(VoiceScreenTest, EveryPresetRendersItsFileFromAShortTakeAndPlaysIt) {
    recordTake(0.6);
    const fs::path wave = cache("SoundWithEffects.wav");
    const fs::path mixed = cache("SoundWithEffects.m4a");
    const double takeSeconds = decodedSeconds(takePath());
    ASSERT_GT(takeSeconds, 1.0);
    for (int item = 0; item < 21; ++item) {
        SCOPED_TRACE(EffectPresets::name(item));
        // Both outputs are removed first, so the exists check shows that this render wrote its
        // file. Non-mixed presets must not produce an AAC file.
        fs::remove(wave);
        fs::remove(mixed);
        renderPreset(item);
        ASSERT_FALSE(vc->isRendering());
        EXPECT_EQ(screen.alert(), nullptr) << alertTitle();
        const fs::path expected = mixedItem(item) ? mixed : wave;
        ASSERT_TRUE(fs::exists(expected));
        if (!mixedItem(item)) {
            EXPECT_FALSE(fs::exists(mixed));
        }
        const double seconds = decodedSeconds(expected);
        EXPECT_GT(seconds, 0.4);
        // What plays is the preset's file; Save now takes it.
        ASSERT_TRUE(vc->audioPlayer());
        EXPECT_EQ(vc->audioPlayer()->path(), expected);
        EXPECT_TRUE(vc->audioPlayer()->isPlaying());
        ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
        EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), item);
        EXPECT_EQ(vc->fileToSave(), expected);
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        // Playback is stopped before the next preset so that each item starts from the same state.
        vc->onStopPlay();
    }
}

TEST_F(VoiceScreenTest, MinionPlaysTheTakeFasterAndHigherAndCountsOnce) {
    int prompts = 0;
    // The presenter replaces the prompt's UI and only counts the calls.
    services::RatingPrompt::shared().setPresenter(
        [&prompts](std::function<void(services::RatingPrompt::Choice)>) { ++prompts; });
    recordTake(1.0);
    const double takeSeconds = decodedSeconds(takePath());
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("minionPlayed"), 0);

    renderPreset(EffectPresets::kMinionItem);
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("minionPlayed"), 1);
    EXPECT_EQ(prompts, 1);
    // Playback had started when the prompt was asked for.
    ASSERT_TRUE(vc->audioPlayer());
    EXPECT_TRUE(vc->audioPlayer()->isPlaying());

    auto result = voice::testing::readWave(cache("SoundWithEffects.wav"));
    ASSERT_EQ(result.rate, 44100u);
    // Minion's time factor is 0.75, so the result lasts 0.75 of the take, give or take 0.02 s.
    EXPECT_NEAR(static_cast<double>(result.frames()) / 44100.0, 0.75 * takeSeconds, 0.02);
    // The tone is in the first 1.5 s of the take; ten semitones up it lies near 784 Hz.
    const std::size_t toneFrames = std::min<std::size_t>(result.frames(), 44100);
    const double strongest = voice::testing::strongestFrequency(
        result.samples, result.channels, 700, 870, toneFrames / 5, toneFrames * 4 / 5);
    EXPECT_NEAR(strongest, kToneHz * std::pow(2.0, 10.0 / 12.0), 6);

    // Later taps render and play again, without counting or prompting.
    services::RatingPrompt::shared().userChose(services::RatingPrompt::Choice::RemindLater);
    renderPreset(EffectPresets::kMinionItem);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("minionPlayed"), 1);
}

TEST_F(VoiceScreenTest, TheDispatchHidesTheBarCoversTheScreenAndRunsOneRenderAtATime) {
    recordTake(0.5);
    ASSERT_EQ(screen.tap(vc->btnVoice2()), std::nullopt);  // the take plays, "Stop"
    ASSERT_TRUE(vc->audioPlayer());
    // Item 7, Fast, is tapped while the take plays.
    vc->didSelectItem(*vc->effectsCollectionView(), ui::IndexPath::forItem(7));
    // Playback stops at once, the title stays; the bar hides and the indicator covers.
    EXPECT_FALSE(vc->audioPlayer());
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), core::localizedString("Stop"));
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(vc->spinner()->isShowing());
    EXPECT_EQ(vc->spinner()->title(), core::localizedString("Processing"));
    EXPECT_TRUE(vc->isRendering());
    // Nothing else starts meanwhile: another preset, Import, Record.
    vc->didSelectItem(*vc->effectsCollectionView(), ui::IndexPath::forItem(4));
    EXPECT_NE(screen.tap(vc->btnRecord()), std::nullopt);
    EXPECT_FALSE(vc->importButton()->isEnabled());
    EXPECT_FALSE(vc->effectsCollectionView()->isUserInteractionEnabled());

    // At 0.39 s the render has not yet run. The further 0.01 s reaches 0.40 s, where it runs and
    // the indicator hides.
    screen.advance(0.39);
    screen.runUntilIdle();
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    screen.advance(0.01);
    screen.runUntilIdle();  // the render has run; the indicator hides
    EXPECT_FALSE(vc->spinner()->isShowing());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(vc->audioPlayer());
    // The bar comes back 0.4 s after that, with item 7's output playing and Import enabled again.
    screen.advance(0.4);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), 7);
    ASSERT_TRUE(vc->audioPlayer());
    EXPECT_TRUE(vc->importButton()->isEnabled());

    // The next tap on Play stops playback and resets the title.
    ASSERT_EQ(screen.tap(vc->btnVoice2()), std::nullopt);
    EXPECT_FALSE(vc->audioPlayer());
    EXPECT_EQ(vc->btnVoice2()->currentTitle(), core::localizedString("Play"));
}

TEST_F(VoiceScreenTest, AFailedRenderShowsAnErrorAndPlaysNothing) {
    recordTake(0.5);
    renderPreset(0);  // Echo succeeds
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    vc->onStopPlay();
    // The take is gone from under the screen: the next render fails.
    fs::remove(takePath());
    // Item 12, Backwards, is picked because it reads the missing take.
    renderPreset(12);
    EXPECT_FALSE(vc->isRendering());
    EXPECT_EQ(alertTitle(), core::localizedString("VoiceEffectFailed"));
    // What failed (the preset) and why, in words.
    EXPECT_EQ(screen.alert()->message(),
              voice::EffectPresets::name(12) + ": The file does not exist any more.");
    EXPECT_FALSE(vc->audioPlayer());
    EXPECT_FALSE(vc->playerContainer()->isVisibleInTree());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    // The record of the last output still points at the last successful render.
    ASSERT_TRUE(vc->lastPlayedEffectIndexPath());
    EXPECT_EQ(vc->lastPlayedEffectIndexPath()->item(), 0);
    ASSERT_EQ(screen.tapAlertAction(core::localizedString("OK")), std::nullopt);
}

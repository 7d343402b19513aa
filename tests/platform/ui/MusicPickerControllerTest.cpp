/*
 * Drives MusicPickerController through two static hooks that the tests replace: the item feed and
 * the folder check. Through them a test hands the picker lists of songs and decides when a list is
 * complete. The fixture keeps the update function that the picker passes to the feed, presents the
 * picker over a navigation root, and then reads back table rows and the status label. Every step
 * is followed by runUntilIdle, so queued UI work lands before the assertions. TearDown clears the
 * feed hook so that later tests get the default one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// Only the persistentID and title fields are set; the rest of the item keeps its default values.
media::MediaItem song(std::uint64_t id, const std::string& title) {
    media::MediaItem item;
    item.persistentID = id;
    item.title = title;
    return item;
}

// A feed the test drives by hand: it keeps the picker's update function.
struct MusicPickerControllerTest : ::testing::Test {
    TestScreen screen;
    // Empty until the picker calls the feed; the first test asserts that this has happened by the
    // end of SetUp.
    MusicPickerController::ItemsUpdate update;
    std::shared_ptr<MusicPickerController> picker;

    void SetUp() override {
        // The feed is installed before any picker is built, so the picker hands its update
        // function to the test.
        MusicPickerController::setItemFeed(
            [this](MusicPickerController::ItemsUpdate u) { update = std::move(u); });
        // A navigation root gives the picker a controller to be presented over.
        Window::main().setRootViewController(
            std::make_shared<NavigationController>(std::make_shared<ViewController>()));
        screen.runUntilIdle();
        picker = std::make_shared<MusicPickerController>();
        Window::main().rootViewController()->presentViewController(picker, false);
        screen.runUntilIdle();
    }
    void TearDown() override { MusicPickerController::setItemFeed(nullptr); }

    // Collects the titles row by row in section 0, skipping any row that has no cell.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        auto* table = picker->tableView();
        for (int row = 0; row < table->numberOfRows(0); ++row)
            if (auto* cell = table->cellForRow(IndexPath::forRow(row)))
                titles.push_back(cell->textLabel()->text());
        return titles;
    }
    bool statusShows(const std::string& text) {
        // True only when the label is visible and its text matches exactly.
        return !picker->statusLabel()->isHidden() && picker->statusLabel()->text() == text;
    }
};

TEST_F(MusicPickerControllerTest, ShowsWhatIsKnownAtOnceAndGrowsUntilTheListIsComplete) {
    ASSERT_TRUE(update);
    EXPECT_TRUE(statusShows("Loading songs…"));
    EXPECT_FALSE(picker->isLoaded());

    // Nothing known yet: still loading.
    update({}, false);
    screen.runUntilIdle();
    EXPECT_TRUE(statusShows("Loading songs…"));

    // A partial list already fills the table and hides the status label, but isLoaded stays false
    // until an update arrives with the complete flag set.
    update({song(1, "Alpha"), song(3, "Gamma")}, false);
    screen.runUntilIdle();
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_TRUE(picker->statusLabel()->isHidden());
    EXPECT_FALSE(picker->isLoaded());

    update({song(1, "Alpha"), song(2, "Beta"), song(3, "Gamma")}, true);
    screen.runUntilIdle();
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(picker->isLoaded());

    // The complete list stands against anything late.
    update({song(1, "Alpha")}, false);
    screen.runUntilIdle();
    // Once the list is complete, a later partial update is ignored, so all three items remain.
    EXPECT_EQ(picker->items().size(), 3u);
}

TEST_F(MusicPickerControllerTest, ARowShownBeforeTheListIsCompleteCanBePicked) {
    struct Delegate : MediaPickerDelegate {
        std::vector<media::MediaItem> picked;
        void mediaPicker(MusicPickerController&,
                         const std::vector<media::MediaItem>& items) override {
            picked = items;
        }
        void mediaPickerDidCancel(MusicPickerController&) override {}
    };
    auto delegate = std::make_shared<Delegate>();
    picker->setDelegate(delegate.get(), delegate);
    update({song(7, "Known Song")}, false);
    screen.runUntilIdle();
    // Tap returns nullopt when the tap is accepted, so ASSERT_FALSE requires the row to take it.
    ASSERT_FALSE(screen.tap(picker->tableView()->cellForRow(IndexPath::forRow(0))));
    ASSERT_EQ(delegate->picked.size(), 1u);
    // The delegate receives the single known song, even though the list was never marked complete.
    EXPECT_EQ(delegate->picked[0].persistentID, 7u);
}

TEST_F(MusicPickerControllerTest, AnEmptyCompleteListSaysSo) {
    // An empty list marked complete replaces "Loading songs…" with the empty-library message and
    // counts as loaded.
    update({}, true);
    screen.runUntilIdle();
    EXPECT_TRUE(statusShows("No songs in the music library."));
    EXPECT_TRUE(picker->isLoaded());
}

// An unplugged drive is not an empty library: the empty list says what is wrong with the
// folder.
TEST_F(MusicPickerControllerTest, AnEmptyListSaysWhenTheMusicFolderIsAway) {
    struct Case {
        media::MusicFolderState folder;
        const char* says;
    };
    // Each case installs its folder check and presents a fresh picker. That picker passes a new
    // update function to the feed, which replaces the fixture's.
    for (const Case c :
         {Case{media::MusicFolderState::Missing, "The music folder is missing."},
          Case{media::MusicFolderState::Unreadable, "The music folder cannot be read."},
          Case{media::MusicFolderState::Available, "No songs in the music library."}}) {
        SCOPED_TRACE(c.says);
        MusicPickerController::setFolderCheck([&c] { return c.folder; });
        auto shown = std::make_shared<MusicPickerController>();
        Window::main().rootViewController()->presentViewController(shown, false);
        screen.runUntilIdle();
        update({}, false);
        screen.runUntilIdle();
        // While the empty list is incomplete, the label still says "Loading songs…", whatever the
        // folder state.
        EXPECT_EQ(shown->statusLabel()->text(), "Loading songs…");
        update({}, true);
        screen.runUntilIdle();
        EXPECT_FALSE(shown->statusLabel()->isHidden());
        EXPECT_EQ(shown->statusLabel()->text(), c.says);
        // Each picker is dismissed, so that the next case presents over a bare root.
        shown->dismiss(false);
        screen.runUntilIdle();
    }
    // The hook is reset, so that later tests do not see the last case's folder state.
    MusicPickerController::setFolderCheck(nullptr);
}

}  // namespace

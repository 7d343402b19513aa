/*
 * Exercises the shared history store behind AppDelegate. It checks that the store is made from the
 * bundle seed on first use, that a damaged file is moved aside, and that recognitions are capped
 * at 1000 by deleting the oldest together with its texts and cover. It also checks that record
 * numbers come from one running counter and that both histories read newest first by whole-second
 * dates. The helpers save records the way the screens do, and the fixture resets the shared state
 * around each case.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/CoverArt.h"
#include "platform/services/History.h"
#include "platform/services/HistoryStore.h"
#include "platform/services/Metadata.h"

using namespace sondrift;
using app::AppDelegate;
using services::BPMHistory;
using services::CoverArt;
using services::Date;
using services::History;
using services::Metadata;
using services::SortDescriptor;
namespace fs = std::filesystem;

namespace {

// Dates are whole seconds from the clock's epoch, so ordering is easy to read: at(10) sorts before
// at(11).
Date at(std::int64_t seconds) {
    return Date(std::chrono::seconds(seconds));
}

// rfind at position 0 matches only the name prefix, so the count is the number of damaged stores
// moved aside in the caches folder.
std::vector<fs::path> corruptCopies(const fs::path& caches) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(caches))
        if (entry.path().filename().string().rfind("History.sqlite.corrupt-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Saves one recognised album the way the recognition screen does: texts, cover and record,
// numbered from the running record number, then the limit on the history.
std::shared_ptr<History> saveRecognition(const std::string& album, Date date) {
    // The record takes the current running number and the counter then goes up by one, so
    // recognitions and tempos share one sequence; trimHistory after the save is what enforces the
    // 1000-record cap.
    auto context = AppDelegate::sharedContext();
    auto metadata = context->insertNewObject<Metadata>();
    auto cover = context->insertNewObject<CoverArt>();
    auto history = context->insertNewObject<History>();
    metadata->setAlbumId(album);
    metadata->setArtist(album + " artist");
    cover->setData({1, 2, 3});
    cover->setSize("170");
    history->setAuto_id(AppDelegate::getLastInsertedAuto_id());
    history->setCurrent_date(date);
    metadata->setCoverArt(cover);
    cover->setMetaData(metadata);
    history->setMetadata(metadata);
    AppDelegate::setLastInsertedAuto_id(AppDelegate::getLastInsertedAuto_id() + 1);
    EXPECT_TRUE(context->save());
    AppDelegate::trimHistory();
    return history;
}

std::shared_ptr<BPMHistory> saveTempo(const std::string& name, float bpm, Date date) {
    auto context = AppDelegate::sharedContext();
    auto tempo = context->insertNewObject<BPMHistory>();
    tempo->setName(name);
    tempo->setBpm(bpm);
    tempo->setAuto_id(AppDelegate::getLastInsertedAuto_id());
    tempo->setCurrent_date(date);
    AppDelegate::setLastInsertedAuto_id(AppDelegate::getLastInsertedAuto_id() + 1);
    EXPECT_TRUE(context->save());
    return tempo;
}

// Sorts on current_date descending; a failed fetch fails the test and yields an empty list, so
// later checks fail on sizes instead of dereferencing nothing.
template <class T>
std::vector<std::shared_ptr<T>> newestFirst() {
    auto records =
        AppDelegate::sharedContext()->executeFetchRequest<T>(SortDescriptor{"current_date", false});
    EXPECT_TRUE(records);
    return records ? *records : std::vector<std::shared_ptr<T>>{};
}

// Each case is a fresh process with a fresh home.
class AppHistoryStoreTest : public ::testing::Test {
  protected:
    // Resetting on both sides keeps the shared context, coordinator and running number from
    // leaking from one case into the next.
    void SetUp() override { AppDelegate::resetSharedState(); }
    void TearDown() override { AppDelegate::resetSharedState(); }

    // A new run of the application over the same home.
    void restart() { AppDelegate::resetSharedState(); }

    core::TestEnvironment env;
    fs::path store = env.caches() / "History.sqlite";
};

}  // namespace

TEST_F(AppHistoryStoreTest, StoreIsMadeOnFirstUseFromTheBundleSeedAndKept) {
    EXPECT_EQ(AppDelegate::applicationDocumentsDirectory(), env.caches());
    ASSERT_TRUE(fs::exists(core::AppHome::resource("History", "sqlite")))
        << "the bundle carries the seed made at build time";
    EXPECT_FALSE(fs::exists(store)) << "nothing is opened before first use";

    // Each accessor returns the same object when asked twice, and the context's coordinator uses
    // that model; asking for the context is what creates the store file.
    auto model = AppDelegate::sharedManagedObjectModel();
    EXPECT_EQ(AppDelegate::sharedManagedObjectModel(), model);
    auto context = AppDelegate::sharedContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(AppDelegate::sharedContext(), context);
    EXPECT_EQ(context->persistentStoreCoordinator(), AppDelegate::sharedCoordinator());
    EXPECT_EQ(&context->persistentStoreCoordinator()->managedObjectModel(), model.get());
    EXPECT_TRUE(fs::exists(store));

    // The coordinator is one object whichever thread asks first.
    restart();
    // Four threads race for the coordinator after a restart; every slot must hold the same
    // pointer, so it is created only once.
    std::vector<std::shared_ptr<services::PersistentStoreCoordinator>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = AppDelegate::sharedCoordinator(); });
    for (auto& t : threads) t.join();
    for (auto& coordinator : seen) EXPECT_EQ(coordinator, seen[0]);
}

TEST_F(AppHistoryStoreTest, SeedIsCopiedOnFirstUseAndNotAgain) {
    // A bundle whose seed carries one marker record.
    fs::path bundle = env.home() / "bundle";
    fs::create_directories(bundle);
    // A seed in a scratch bundle folder, given one tempo named "seeded" so that a copy of it can
    // be recognised.
    ASSERT_TRUE(services::HistoryStore::writeSeed(bundle / "History.sqlite", nullptr));
    {
        auto coordinator = services::HistoryStore::open(services::HistoryStore::makeModel(),
                                                        bundle / "History.sqlite", {});
        services::ManagedObjectContext seedContext;
        seedContext.setPersistentStoreCoordinator(coordinator);
        seedContext.insertNewObject<BPMHistory>()->setName("seeded");
        ASSERT_TRUE(seedContext.save());
    }
    fs::path previous = core::AppHome::resources();
    core::AppHome::setResources(bundle);
    // Puts the resources folder back when the test ends, even when an ASSERT returns early, so
    // later cases read the real bundle.
    struct Restore {
        fs::path path;
        ~Restore() { core::AppHome::setResources(path); }
    } restore{previous};

    // The first fetch copies the seed, so the marker appears; deleting it changes only the copy in
    // the caches folder.
    auto tempos = newestFirst<BPMHistory>();
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos[0]->name(), "seeded");
    AppDelegate::sharedContext()->deleteObject(tempos[0]);
    ASSERT_TRUE(AppDelegate::sharedContext()->save());

    restart();
    EXPECT_TRUE(newestFirst<BPMHistory>().empty()) << "the seed must not be copied again";
}

TEST_F(AppHistoryStoreTest, CorruptStoreIsMovedAsideAndAFreshStoreWorks) {
    {
        // 8192 bytes of one repeated byte, which do not open as a database.
        std::ofstream out(store, std::ios::binary);
        out << std::string(8192, '\x5a');
    }
    core::LogCapture log;
    // Opening goes on: the error is logged, the damaged file is kept once under a corrupt- name
    // with all 8192 bytes, and a new store takes its place.
    auto context = AppDelegate::sharedContext();
    ASSERT_TRUE(context) << "the process goes on";
    EXPECT_TRUE(log.contains("Unresolved error"));
    ASSERT_EQ(corruptCopies(env.caches()).size(), 1u);
    EXPECT_EQ(fs::file_size(corruptCopies(env.caches())[0]), 8192u);

    saveRecognition("after", at(10));
    saveTempo("song", 120, at(10));
    restart();
    ASSERT_EQ(newestFirst<History>().size(), 1u);
    EXPECT_EQ(newestFirst<BPMHistory>().size(), 1u);
    EXPECT_EQ(corruptCopies(env.caches()).size(), 1u) << "the new store opens cleanly";
}

TEST_F(AppHistoryStoreTest, SavingThe1001stRecognitionDeletesExactlyTheOldest) {
    auto context = AppDelegate::sharedContext();
    // 999 at once (as earlier runs would have left them), then the 1000th the usual way.
    for (int i = 0; i < 999; ++i) {
        // These 999 are saved together without trimHistory, so the cap is first reached through
        // saveRecognition below.
        auto metadata = context->insertNewObject<Metadata>();
        auto cover = context->insertNewObject<CoverArt>();
        auto history = context->insertNewObject<History>();
        metadata->setAlbumId("album" + std::to_string(i));
        metadata->setCoverArt(cover);
        history->setMetadata(metadata);
        // The two oldest share one second; the one saved first is the oldest.
        history->setCurrent_date(at(i == 0 ? 1000 : 999 + i));
    }
    // Traced dates: i=0 and i=1 both get 1000, i=2 gets 1001, and so on up to 1997 for i=998.
    ASSERT_TRUE(context->save());
    saveRecognition("album999", at(5000));
    EXPECT_EQ(newestFirst<History>().size(), 1000u) << "with 1000 nothing is deleted";

    core::LogCapture log;
    // The 1001st save at second 5001 must remove exactly one record and log no "Could not" line.
    saveRecognition("album1000", at(5001));
    EXPECT_FALSE(log.contains("Could not"));

    restart();
    // Newest first after a restart, album1000 leads and album1 is last, so album0, which shares
    // its second with album1 but was saved first, is the one removed.
    auto records = newestFirst<History>();
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front()->metadata()->albumId(), "album1000");
    EXPECT_EQ(records.back()->metadata()->albumId(), "album1");
    std::set<std::string> albums;
    auto texts = AppDelegate::sharedContext()->executeFetchRequest<Metadata>();
    ASSERT_TRUE(texts);
    for (auto& m : *texts) albums.insert(m->albumId());
    // 1001 sets were saved and one was trimmed, so 1000 distinct texts and 1000 covers show that
    // the deletion reached both.
    EXPECT_EQ(albums.size(), 1000u);
    EXPECT_FALSE(albums.count("album0")) << "the oldest's texts went with it";
    EXPECT_EQ(AppDelegate::sharedContext()->executeFetchRequest<CoverArt>()->size(), 1000u)
        << "and so did its cover";
}

TEST_F(AppHistoryStoreTest, RecordNumbersInterleaveAndStartAgainAfterARestart) {
    // A fresh process starts at 0; recognition, tempo, recognition then take 0, 1 and 2 from the
    // one counter.
    EXPECT_EQ(AppDelegate::getLastInsertedAuto_id(), 0u);
    saveRecognition("first", at(100));
    saveTempo("tempo", 90, at(101));
    saveRecognition("second", at(102));

    restart();
    // The counter is 0 again after a restart although records 0 to 2 are stored, so the next tempo
    // also gets 0: numbers repeat across runs.
    EXPECT_EQ(AppDelegate::getLastInsertedAuto_id(), 0u);
    auto albums = newestFirst<History>();
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[1]->auto_id(), 0u);
    EXPECT_EQ(albums[0]->auto_id(), 2u);
    EXPECT_EQ(newestFirst<BPMHistory>()[0]->auto_id(), 1u);

    auto next = saveTempo("after restart", 100, at(200));
    EXPECT_EQ(next->auto_id(), 0u);

    // The number is 32 bits wide and wraps.
    AppDelegate::setLastInsertedAuto_id(0xFFFFFFFFu);
    // The record keeps 0xFFFFFFFF and the increment wraps the counter to 0.
    EXPECT_EQ(saveTempo("last", 1, at(201))->auto_id(), 0xFFFFFFFFu);
    EXPECT_EQ(AppDelegate::getLastInsertedAuto_id(), 0u);
}

TEST_F(AppHistoryStoreTest, DatesAreWholeSecondsAndBothHistoriesReadNewestFirst) {
    Date now = services::currentDate();
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(now), now);
    saveRecognition("older", now - std::chrono::seconds(60));
    saveRecognition("newer", now);
    // Two recognitions in the same second: the later save must read first.
    saveRecognition("same second, made later", now);
    saveTempo("older", 80, now - std::chrono::hours(1));
    saveTempo("newer", 81, now);

    restart();
    auto albums = newestFirst<History>();
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[0]->metadata()->albumId(), "same second, made later");
    EXPECT_EQ(albums[1]->metadata()->albumId(), "newer");
    EXPECT_EQ(albums[2]->metadata()->albumId(), "older");
    EXPECT_EQ(albums[0]->current_date(), now);
    auto tempos = newestFirst<BPMHistory>();
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0]->name(), "newer");
    EXPECT_EQ(tempos[1]->name(), "older");
    EXPECT_EQ(tempos[0]->current_date(), now);
}

TEST_F(AppHistoryStoreTest, ImageFromColorFillsTheSizeAndRoundsTheCorners) {
    ui::Color blue = ui::Color::rgb255(1, 189, 242);
    // Reads RGBA at (x, y), four bytes per pixel, row by row: (20, 10) in a 40-wide image starts
    // at byte (10*40+20)*4 = 1600.
    auto pixel = [](const ui::ImagePtr& image, int x, int y) {
        auto rgba = image->rgba();
        size_t i = (static_cast<size_t>(y) * image->pixelWidth() + x) * 4;
        return std::vector<int>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    };
    const std::vector<int> solid{1, 189, 242, 255};

    // Radius 0 fills all 40×20 pixels opaquely, and the pixel size equals the point size.
    auto plain = AppDelegate::imageFromColor(blue, {40, 20}, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 40);
    EXPECT_EQ(plain->pixelHeight(), 20);
    EXPECT_EQ(plain->size(), (ui::Size{40, 20}));
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 19}, {39, 19}, {20, 10}})
        EXPECT_EQ(pixel(plain, x, y), solid) << x << "," << y;

    auto rounded = AppDelegate::imageFromColor(blue, {40, 20}, 8);
    EXPECT_EQ(pixel(rounded, 0, 0)[3], 0) << "corners are clear";
    EXPECT_EQ(pixel(rounded, 39, 19)[3], 0);
    EXPECT_EQ(pixel(rounded, 20, 10), solid);
    EXPECT_EQ(pixel(rounded, 20, 0), solid) << "edges between the corners stay filled";
}

/*
 * Checks TrackCountStore, a per-track recognition counter kept in an SQLite file. The first
 * countRecognition for an identifier writes the record with a count of 1, later ones only raise
 * the count, and the count survives reopening the file. Further tests run eight threads against
 * the instance from shared(), check that topTracks ranks by numeric count and then by first
 * recognition, and check that an unopenable path makes each call return its empty result. A
 * damaged file, or a Track table of another design, is set aside with exactly one file kept, and
 * counting starts again in a new store.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "tests/support/DamagedStores.h"
#include "tests/support/TestEnvironment.h"
#include "platform/services/TrackCountStore.h"

using namespace sondrift;
using services::TrackCountStore;
using services::TrackRecord;

namespace {

// Builds a record whose artist, album and title come from the identifier, so a test can tell which
// recognition wrote the stored fields; every record gets the same four image bytes.
TrackRecord trackNamed(const std::string& id) {
    TrackRecord track;
    track.trackId = id;
    track.trackArtist = "Artist " + id;
    track.trackAlbum = "Album " + id;
    track.trackTitle = "Title " + id;
    track.albumImage = {0x89, 'P', 'N', 'G'};
    return track;
}

}  // namespace

TEST(TrackCountStore, FirstRecognitionMakesTheRecordAndLaterOnesCountUp) {
    core::TestEnvironment env;
    TrackCountStore store(env.home() / "Library" / TrackCountStore::kFileName);
    ASSERT_TRUE(store.isOpen());
    // The first recognition returns 1. A record with the same identifier but another title still
    // counts as that track and gives 2, and the check below shows the new title is not stored.
    EXPECT_EQ(store.countRecognition(trackNamed("1-A")), 1);
    TrackRecord renamed = trackNamed("1-A");
    renamed.trackTitle = "Other";
    EXPECT_EQ(store.countRecognition(renamed), 2);
    EXPECT_EQ(store.countRecognition(trackNamed("1-A")), 3);
    // track gives a value that tests false for an identifier never counted, as 2-B shows below.
    auto record = store.track("1-A");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timesRecognized, 3);
    EXPECT_EQ(record->trackTitle, "Title 1-A") << "the record keeps what its first recognition wrote";
    EXPECT_EQ(record->trackArtist, "Artist 1-A");
    EXPECT_EQ(record->albumImage, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(store.track("2-B"));

    // The counts survive a restart.
    TrackCountStore reopened(env.home() / "Library" / TrackCountStore::kFileName);
    // The first store wrote three counts to the file, so the reopened one continues at 4.
    EXPECT_EQ(reopened.countRecognition(trackNamed("1-A")), 4);
}

TEST(TrackCountStore, CountsFromManyThreadsAreNeitherLostNorDuplicated) {
    core::TestEnvironment env;
    // All eight threads go through this one instance returned by shared().
    auto store = TrackCountStore::shared();
    ASSERT_TRUE(store->isOpen());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) store->countRecognition(trackNamed("same"));
        });
    for (auto& thread : threads) thread.join();
    // 8 threads × 25 calls gives 200. A lost update would leave fewer, and a second row for the
    // same identifier would make topTracks return more than one record.
    EXPECT_EQ(store->track("same")->timesRecognized, 200);
    EXPECT_EQ(store->topTracks().size(), 1u);
}

TEST(TrackCountStore, TopTenOrdersByTheCountAsANumberThenByFirstRecognition) {
    core::TestEnvironment env;
    TrackCountStore store(env.home() / "Library" / TrackCountStore::kFileName);
    // Made in this order; counts chosen so that text order would put 9 above 10 and 2 above 10.
    const std::pair<const char*, int> counts[] = {{"nine", 9},   {"ten", 10},   {"two", 2},  {"tieA", 3},
                                                  {"one", 1},    {"tieB", 3},   {"hundred", 100}, {"five", 5},
                                                  {"four", 4},   {"eleven", 11}, {"tieC", 3}, {"six", 6}};
    // Each identifier is counted its number of times in array order, so tieA, tieB and tieC, all
    // at 3, are first recognised in that order.
    for (const auto& [id, count] : counts)
        for (int i = 0; i < count; ++i) store.countRecognition(trackNamed(id));
    auto top = store.topTracks();
    std::vector<std::string> ids;
    for (const auto& record : top) ids.push_back(record.trackId);
    // hundred leads with 100, and the three ties at 3 follow in order of first recognition. two
    // and one, the lowest counts, fall outside the default ten of the twelve tracks.
    EXPECT_EQ(ids, (std::vector<std::string>{"hundred", "eleven", "ten", "nine", "six", "five", "four", "tieA",
                                             "tieB", "tieC"}));
    EXPECT_EQ(top[2].timesRecognized, 10);
    // An explicit limit of 3 cuts the list to three records.
    EXPECT_EQ(store.topTracks(3).size(), 3u);
}

TEST(TrackCountStore, AnUnopenableStoreFailsEveryCallQuietly) {
    core::TestEnvironment env;
    std::filesystem::create_directories(env.home() / "blocked" / "Track.sqlite");  // a folder in the way
    TrackCountStore store(env.home() / "blocked" / "Track.sqlite");
    EXPECT_FALSE(store.isOpen());
    // With no open file, countRecognition returns 0, topTracks is empty and track tests false.
    EXPECT_EQ(store.countRecognition(trackNamed("x")), 0);
    EXPECT_TRUE(store.topTracks().empty());
    EXPECT_FALSE(store.track("x"));
}

// A damaged file would keep the top ten empty for good: it is set aside and the counting starts
// again in a new one.
TEST(TrackCountStore, ADamagedStoreIsSetAsideAndCountingStartsAgain) {
    core::TestEnvironment env;
    const auto path = env.home() / "Library" / TrackCountStore::kFileName;
    // Before each damage, the files set aside by the previous pass and the store itself are
    // removed, so the final check of one kept-aside file belongs to this damage alone.
    for (const auto& damage : sondrift::testing::storeDamages()) {
        SCOPED_TRACE(damage.what);
        for (const auto& old : sondrift::testing::keptAside(path)) std::filesystem::remove(old);
        std::filesystem::remove(path);
        {
            TrackCountStore store(path);
            // Thirty records are written, and the block's end closes the store before the file is
            // spoiled.
            for (int i = 0; i < 30; ++i) store.countRecognition(trackNamed(std::to_string(i)));
        }
        damage.spoil(path);
        TrackCountStore store(path);
        ASSERT_TRUE(store.isOpen());
        // The count is 1 and not a continuation, because the spoiled file was replaced by a new
        // one.
        EXPECT_EQ(store.countRecognition(trackNamed("1-A")), 1);
        auto top = store.topTracks();
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].trackId, "1-A");
        EXPECT_EQ(sondrift::testing::keptAside(path).size(), 1u);
    }
}

// A file whose "Track" table is of another design (a store of another program, or of another
// version) can count nothing: it is set aside like a damaged one and counting starts again.
TEST(TrackCountStore, ATrackTableOfAnotherDesignIsSetAsideAndCountingStartsAgain) {
    core::TestEnvironment env;
    const auto path = env.home() / "Library" / TrackCountStore::kFileName;
    const std::pair<const char*, const char*> designs[] = {
        {"other columns", "CREATE TABLE Track (id INTEGER PRIMARY KEY, Name TEXT)"},
        {"no count column",
         "CREATE TABLE Track (id INTEGER PRIMARY KEY, TrackId TEXT UNIQUE NOT NULL, TrackArtist TEXT,"
         " TrackAlbum TEXT, TrackTitle TEXT, AlbumImage BLOB)"},
        {"identifiers not unique",
         "CREATE TABLE Track (id INTEGER PRIMARY KEY, TrackId TEXT, TrackArtist TEXT, TrackAlbum TEXT,"
         " TrackTitle TEXT, TimesRecognized INTEGER, AlbumImage BLOB)"},
        {"a view in its place", "CREATE TABLE Other (x); CREATE VIEW Track AS SELECT x FROM Other"},
        {"a column every record must fill",
         "CREATE TABLE Track (id INTEGER PRIMARY KEY, TrackId TEXT UNIQUE NOT NULL, TrackArtist TEXT,"
         " TrackAlbum TEXT, TrackTitle TEXT, TimesRecognized INTEGER NOT NULL, AlbumImage BLOB,"
         " Owner TEXT NOT NULL)"},
    };
    // Each design is written straight through sqlite3 into a new file at the store's path before
    // the store opens it.
    for (const auto& [what, sql] : designs) {
        SCOPED_TRACE(what);
        for (const auto& old : sondrift::testing::keptAside(path)) std::filesystem::remove(old);
        std::filesystem::remove(path);
        std::filesystem::create_directories(path.parent_path());
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        TrackCountStore store(path);
        ASSERT_TRUE(store.isOpen());
        // Reaching 1 and then 2 shows that the new table both inserts a record and updates it.
        EXPECT_EQ(store.countRecognition(trackNamed("1-A")), 1);
        EXPECT_EQ(store.countRecognition(trackNamed("1-A")), 2);
        auto top = store.topTracks();
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].timesRecognized, 2);
        // Exactly one file is kept aside: the one holding the foreign table.
        EXPECT_EQ(sondrift::testing::keptAside(path).size(), 1u);
    }
}

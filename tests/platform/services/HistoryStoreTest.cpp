/*
 * Tests the history store through the same path the application takes: HistoryStore::open builds a
 * coordinator from HistoryStore::makeModel for a file in the caches folder, copying a seed first
 * when one is given, and a ManagedObjectContext attached to it inserts, fetches, deletes and saves
 * History, Metadata, CoverArt and BPMHistory objects. The helpers write and read raw bytes, list
 * files by name prefix, and count rows through SQLite directly. That lets assertions see what
 * reached the file rather than what the context holds. The cases cover seeding, setting aside
 * broken or unwritable stores, leaving a locked store in place, adding missing tables and columns,
 * relationships, cascading deletes, sort order and trimming.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/CoverArt.h"
#include "platform/services/History.h"
#include "platform/services/HistoryStore.h"
#include "platform/services/ManagedObjectContext.h"
#include "platform/services/Metadata.h"

using namespace sondrift::services;
using sondrift::core::LogCapture;
using sondrift::core::TestEnvironment;
namespace fs = std::filesystem;

namespace {

// Builds a Date from whole seconds, so two calls with the same count compare equal; the ordering
// and trimming tests rely on that to make exact ties.
Date at(std::int64_t seconds) {
    return Date(std::chrono::seconds(seconds));
}

// Truncates any existing file and writes the bytes unchanged in binary mode, so a test can plant
// an exact broken store or seed.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reads the whole file as raw bytes; if the file cannot be opened, the stream fails at once and
// the result is an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// rfind(prefix, 0) can only match at position 0, so this is a starts-with test. The directory
// iterator's order is unspecified, so callers only count the matches or use a single one.
// std::filesystem throws if the folder does not exist.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

// Counts rows straight from the file, past every cache of ours.
std::int64_t countRows(const fs::path& store, const std::string& table) {
    // Opens read-only so counting cannot change the store. If the open, prepare or step fails, the
    // result stays -1, which no expected count accepts.
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::int64_t count = -1;
    // The table name is double-quoted as an identifier, matching how the tests create their
    // tables.
    std::string sql = "SELECT count(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int64(st, 0);
    // Finalizing a null statement does nothing, so this cleanup is fine whether or not prepare
    // succeeded.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
}

// One open store: a coordinator and its context, as the application makes them.
struct Store {
    // Null when HistoryStore::open fails; the constructor then returns early, so context stays
    // null too. Tests check this with ASSERT_TRUE(context) or EXPECT_FALSE(coordinator).
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::shared_ptr<ManagedObjectContext> context;

    // Opening happens in the constructor, so each block scope is one open-use-drop cycle. Tests
    // close a scope before reopening or inspecting the file.
    Store(const fs::path& file, const fs::path& seed = {}) {
        coordinator = HistoryStore::open(HistoryStore::makeModel(), file, seed);
        if (!coordinator) return;
        context = std::make_shared<ManagedObjectContext>();
        // The context must be attached to a coordinator before any insert, fetch or save;
        // TrimLogsAFailedFetch shows what happens without one.
        context->setPersistentStoreCoordinator(coordinator);
    }
};

// What the recognition screen writes for one album.
std::shared_ptr<History> addRecognition(ManagedObjectContext& context, const std::string& album,
                                        Date date, std::uint32_t autoId) {
    // Inserts three objects and links Metadata and CoverArt in both directions, plus History to
    // Metadata; nothing is saved here. The fixed values (12 tracks, track 3, size "170", artist
    // from the album name) are what RecordsReadBackWithTheirRelationships checks after a reload.
    auto metadata = context.insertNewObject<Metadata>();
    auto cover = context.insertNewObject<CoverArt>();
    auto history = context.insertNewObject<History>();
    metadata->setAlbumId(album);
    metadata->setAlbumTitle(album + " title");
    metadata->setArtist(album + " artist");
    metadata->setTrackTitle(album + " track");
    metadata->setAlbumTrackCount(12);
    metadata->setTrackNumber(3);
    cover->setData({0x89, 'P', 'N', 'G'});
    cover->setSize("170");
    cover->setMimeType("cover.jpg");
    history->setAuto_id(autoId);
    history->setCurrent_date(date);
    metadata->setCoverArt(cover);
    cover->setMetaData(metadata);
    history->setMetadata(metadata);
    return history;
}

// Each test gets a fresh TestEnvironment. env is declared before store, so it is constructed first
// and env.caches() is ready when store's initializer runs.
class HistoryStoreTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    fs::path store = env.caches() / HistoryStore::kFileName;
};

}  // namespace

// Compares property names in order, so a reordered or renamed attribute fails. In each entity,
// relationships come after the plain attributes.
TEST_F(HistoryStoreTest, ModelNamesTheFourEntitiesWithTheirAttributes) {
    auto model = HistoryStore::makeModel();
    ASSERT_EQ(model->entities().size(), 4u);
    auto names = [&](const char* entity) {
        std::vector<std::string> out;
        for (const auto& p : model->entity(entity)->properties) out.push_back(p.name);
        return out;
    };
    EXPECT_EQ(names("History"), (std::vector<std::string>{"auto_id", "current_date", "fingerprint",
                                                          "latitude", "longitude"}));
    EXPECT_EQ(names("Metadata"), (std::vector<std::string>{
                                     "albumId", "albumTitle", "albumTitleYomi", "albumTrackCount",
                                     "artist", "artistBetsumei", "artistYomi", "genre",
                                     "trackNumber", "trackTitle", "trackTitleYomi", "history"}));
    EXPECT_EQ(names("CoverArt"),
              (std::vector<std::string>{"data", "mimeType", "size", "metaData"}));
    EXPECT_EQ(names("BPMHistory"),
              (std::vector<std::string>{"auto_id", "bpm", "name", "current_date"}));
    EXPECT_EQ(model->entity("Metadata")->property("history")->destination, "History");
    EXPECT_EQ(model->entity("CoverArt")->property("metaData")->type, AttributeType::Relationship);
}

// The seed is made by writeSeed and given a marker row by opening a Store on the seed file itself.
// The first open of the real store copies the seed, so the marker appears; it is then deleted and
// saved. A second open with the same seed must find no rows, because the copy only happens when
// the store file is absent.
TEST_F(HistoryStoreTest, SeedIsCopiedWhenAbsentAndNeverAgain) {
    // A seed carrying one marker record, so the copy can be recognised.
    fs::path seed = env.tmp() / "seed.sqlite";
    ASSERT_TRUE(HistoryStore::writeSeed(seed, nullptr));
    {
        Store seeded(seed);
        auto marker = seeded.context->insertNewObject<BPMHistory>();
        marker->setName("from the seed");
        ASSERT_TRUE(seeded.context->save());
    }
    {
        Store first(store, seed);
        ASSERT_TRUE(first.context);
        auto records = first.context->executeFetchRequest<BPMHistory>();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ((*records)[0]->name(), "from the seed");
        first.context->deleteObject((*records)[0]);
        ASSERT_TRUE(first.context->save());
    }
    // The staging copy leaves nothing behind.
    EXPECT_TRUE(filesStartingWith(env.tmp(), "staging-").empty());
    EXPECT_TRUE(filesStartingWith(env.caches(), ".staging-").empty());

    Store second(store, seed);
    auto records = second.context->executeFetchRequest<BPMHistory>();
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty()) << "the seed was copied over the existing store";
}

TEST_F(HistoryStoreTest, MissingSeedGivesAnEmptyStore) {
    // A seed path that does not exist is not an error: the store is simply created empty.
    Store opened(store, env.tmp() / "no-such-seed.sqlite");
    ASSERT_TRUE(opened.context);
    auto records = opened.context->executeFetchRequest<History>();
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
}

TEST_F(HistoryStoreTest, UnreadableStoreIsMovedAsideAndReplaced) {
    // A real store cut short (as an interrupted copy would leave it) and a file of garbage.
    fs::path full = env.tmp() / "full.sqlite";
    {
        Store big(full);
        for (int i = 0; i < 50; ++i)
            addRecognition(*big.context, "a" + std::to_string(i), at(i), i);
        ASSERT_TRUE(big.context->save());
    }
    // Fifty saved records make the file longer than the cut, so the first 4196 bytes are a real
    // store's start with the rest missing.
    std::string truncated = readFile(full).substr(0, 4096 + 100);
    // Runs the same checks on the truncated store and on 5000 bytes of 'x'; SCOPED_TRACE labels
    // failures by size.
    for (const std::string& broken : {truncated, std::string(5000, 'x')}) {
        SCOPED_TRACE(broken.size());
        // Removes the store and every earlier set-aside copy, since all their names start with
        // History.sqlite, so exactly one corrupt- file can be expected in each round.
        for (const auto& old : filesStartingWith(env.caches(), "History.sqlite")) fs::remove(old);
        writeFile(store, broken);
        // Created just before the open so its messages can be checked separately from those of
        // earlier rounds.
        LogCapture log;
        Store opened(store);
        ASSERT_TRUE(opened.context) << "the process must go on with a new store";
        EXPECT_TRUE(log.contains("Unresolved error")) << "the failure is logged";

        auto aside = filesStartingWith(env.caches(), "History.sqlite.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), broken) << "the broken file is kept for inspection";

        // The replacement store starts empty, so after saving one record a fetch returns exactly
        // that record.
        addRecognition(*opened.context, "fresh", at(100), 0);
        ASSERT_TRUE(opened.context->save());
        auto records = opened.context->executeFetchRequest<History>();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ((*records)[0]->metadata()->albumId(), "fresh");
    }
}

TEST_F(HistoryStoreTest, CorruptSeedCopyIsMovedAsideToo) {
    fs::path seed = env.tmp() / "bad-seed.sqlite";
    // 3000 zero bytes followed by text is copied as the seed but cannot be read, so the copy is
    // set aside like a broken store.
    writeFile(seed, std::string(3000, '\0') + "not a database");
    Store opened(store, seed);
    ASSERT_TRUE(opened.context);
    EXPECT_EQ(filesStartingWith(env.caches(), "History.sqlite.corrupt-").size(), 1u);
    addRecognition(*opened.context, "fresh", at(1), 0);
    EXPECT_TRUE(opened.context->save());
}

// Tells a busy store from a broken one. BEGIN IMMEDIATE on a second connection takes the write
// lock, so the open fails and is logged, yet no corrupt- file appears. After the rollback and
// close, the saved record is still there.
TEST_F(HistoryStoreTest, StoreOutOfReachIsLeftInPlaceForTheNextTry) {
    {
        Store first(store);
        addRecognition(*first.context, "kept", at(1), 0);
        ASSERT_TRUE(first.context->save());
    }
    // Another writer holds the store: that is no reason to set the file aside.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        LogCapture log;
        Store locked(store);
        EXPECT_FALSE(locked.coordinator);
        EXPECT_TRUE(log.contains("Unresolved error"));
    }
    EXPECT_TRUE(filesStartingWith(env.caches(), "History.sqlite.corrupt-").empty());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    Store again(store);
    ASSERT_TRUE(again.context);
    EXPECT_EQ(again.context->executeFetchRequest<History>()->size(), 1u);
}

TEST_F(HistoryStoreTest, OpeningAddsMissingTablesAndColumns) {
    // An older store: History without two of its columns, no beat history at all.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE \"History\" (\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "\"auto_id\" INTEGER, \"current_date\" INTEGER, \"fingerprint\" TEXT);"
                         "INSERT INTO \"History\" (\"auto_id\", \"current_date\") VALUES (7, 50);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    // The hand-made table lacks latitude and longitude, and there are no Metadata, CoverArt or
    // BPMHistory tables. Opening must add them without setting the file aside.
    Store opened(store);
    ASSERT_TRUE(opened.context);
    EXPECT_TRUE(filesStartingWith(env.caches(), "History.sqlite.corrupt-").empty());
    auto old = opened.context->executeFetchRequest<History>();
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 1u);
    EXPECT_EQ((*old)[0]->auto_id(), 7u);
    // The stored integer 50 reads back as at(50), so dates are held as whole seconds.
    EXPECT_EQ((*old)[0]->current_date(), at(50));
    (*old)[0]->setLatitude(1.5);
    // A BPMHistory insert and a new recognition prove the added tables can be written to; setting
    // latitude on the old row proves the added column can be written to.
    auto tempo = opened.context->insertNewObject<BPMHistory>();
    tempo->setBpm(128.5f);
    addRecognition(*opened.context, "new", at(60), 8);
    ASSERT_TRUE(opened.context->save());

    // The temporary Store opens the file before move assignment drops the old one, so two
    // connections are briefly open on the store.
    opened = Store(store);
    auto records =
        opened.context->executeFetchRequest<History>(SortDescriptor{"current_date", true});
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0]->latitude(), 1.5);
    EXPECT_EQ((*records)[1]->metadata()->albumId(), "new");
    auto tempos = opened.context->executeFetchRequest<BPMHistory>();
    ASSERT_EQ(tempos->size(), 1u);
    EXPECT_FLOAT_EQ((*tempos)[0]->bpm(), 128.5f);
}

// A table of another design that no save can write into (a column that must be filled, which
// the application does not know) would fail every recognition's save for good: the store is
// set aside and a new one takes every save.
TEST_F(HistoryStoreTest, ATableNoSaveCanWriteIsSetAsideAndANewStoreServes) {
    // Each design has a NOT NULL column with no default that the model does not know, so no insert
    // can succeed. The expected outcome is one corrupt- file and a new store holding only the new
    // History row.
    const std::pair<const char*, const char*> designs[] = {
        {"History with an unknown column that must be filled",
         "CREATE TABLE \"History\" (\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT, \"auto_id\" INTEGER,"
         " \"current_date\" INTEGER, \"place\" TEXT NOT NULL)"},
        {"CoverArt with an unknown column that must be filled",
         "CREATE TABLE \"CoverArt\" (\"pk\" INTEGER PRIMARY KEY, \"data\" BLOB, \"width\" INTEGER NOT NULL)"},
    };
    for (const auto& [what, sql] : designs) {
        SCOPED_TRACE(what);
        // Clears the store and earlier set-aside copies so each design starts from an empty
        // folder.
        for (const auto& old : filesStartingWith(env.caches(), "History.sqlite")) fs::remove(old);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        {
            Store opened(store);
            ASSERT_TRUE(opened.context);
            addRecognition(*opened.context, "kept", at(100), 0);
            EXPECT_TRUE(opened.context->save());
        }
        EXPECT_EQ(filesStartingWith(env.caches(), "History.sqlite.corrupt-").size(), 1u);
        EXPECT_EQ(countRows(store, "History"), 1);
    }
    // A column the application does not know that may stay empty, or has a default, is kept.
    for (const auto& old : filesStartingWith(env.caches(), "History.sqlite")) fs::remove(old);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE \"History\" (\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " \"place\" TEXT, \"rank\" INTEGER NOT NULL DEFAULT 0);"
                               "INSERT INTO \"History\" (\"place\") VALUES ('here')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    {
        Store opened(store);
        ASSERT_TRUE(opened.context);
        addRecognition(*opened.context, "kept", at(100), 0);
        EXPECT_TRUE(opened.context->save());
    }
    // A nullable unknown column and a NOT NULL column with a default still accept inserts, so the
    // table is kept. Its 'here' row plus the new one give 2 rows.
    EXPECT_TRUE(filesStartingWith(env.caches(), "History.sqlite.corrupt-").empty());
    EXPECT_EQ(countRows(store, "History"), 2);
}

TEST_F(HistoryStoreTest, RecordsReadBackWithTheirRelationships) {
    {
        Store opened(store);
        // A date near 1.7 billion seconds checks that large values survive the round trip without
        // loss.
        auto history = addRecognition(*opened.context, "album", at(1'700'000'000), 42);
        history->setLatitude(0.0);
        ASSERT_TRUE(opened.context->save());
        // Set after the save, as a finished cover download does; written with the next save.
        history->metadata()->coverArt()->setData({1, 2, 3, 4, 5});
        // Changing the cover after a save marks the context as changed again, so the second save
        // writes the new bytes.
        EXPECT_TRUE(opened.context->hasChanges());
        ASSERT_TRUE(opened.context->save());
    }
    Store opened(store);
    auto records = opened.context->executeFetchRequest<History>();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    auto history = (*records)[0];
    EXPECT_EQ(history->auto_id(), 42u);
    EXPECT_EQ(history->current_date(), at(1'700'000'000));
    auto metadata = history->metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->artist(), "album artist");
    EXPECT_EQ(metadata->albumTrackCount(), 12u);
    EXPECT_EQ(metadata->trackNumber(), 3u);
    EXPECT_EQ(metadata->history(), history);
    auto cover = metadata->coverArt();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->data(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(cover->size(), "170");
    EXPECT_EQ(cover->metaData(), metadata);
    // A row is one object while it is held.
    auto again = opened.context->executeFetchRequest<History>();
    // While a fetched object is held, fetching again returns the same pointer rather than a new
    // object.
    EXPECT_EQ((*again)[0], history);
}

TEST_F(HistoryStoreTest, DeletingARecordDeletesItsMetadataAndCover) {
    Store opened(store);
    addRecognition(*opened.context, "keep", at(1), 0);
    auto gone = addRecognition(*opened.context, "gone", at(2), 1);
    ASSERT_TRUE(opened.context->save());
    opened.context->deleteObject(gone);
    EXPECT_TRUE(gone->isDeleted());
    // The context's delete of one History also removes its Metadata and CoverArt, leaving one row
    // in each table on disk.
    ASSERT_TRUE(opened.context->save());

    EXPECT_EQ(countRows(store, "History"), 1);
    EXPECT_EQ(countRows(store, "Metadata"), 1);
    EXPECT_EQ(countRows(store, "CoverArt"), 1);
    auto texts = opened.context->executeFetchRequest<Metadata>();
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ((*texts)[0]->albumId(), "keep");

    // The store itself cascades, so rows that no object stands for go too.
    sqlite3* db = opened.coordinator->database();
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA foreign_keys", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    // A raw DELETE bypasses the context entirely; the emptied Metadata and CoverArt tables show
    // the schema's foreign keys carry the delete.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM \"History\"", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(countRows(store, "Metadata"), 0);
    EXPECT_EQ(countRows(store, "CoverArt"), 0);
}

TEST_F(HistoryStoreTest, UnsavedRecordDeletedBeforeSaveNeverReachesTheStore) {
    Store opened(store);
    auto history = addRecognition(*opened.context, "brief", at(1), 0);
    opened.context->deleteObject(history);
    // An object inserted and deleted before any save produces no rows at all, in History or in its
    // related tables.
    ASSERT_TRUE(opened.context->save());
    EXPECT_EQ(countRows(store, "History"), 0);
    EXPECT_EQ(countRows(store, "Metadata"), 0);
    EXPECT_EQ(countRows(store, "CoverArt"), 0);
}

TEST_F(HistoryStoreTest, SortedFetchesOrderEqualDatesByInsertion) {
    Store opened(store);
    // Saved in three goes; two pairs share a second.
    addRecognition(*opened.context, "a", at(100), 0);
    addRecognition(*opened.context, "b", at(200), 1);
    ASSERT_TRUE(opened.context->save());
    addRecognition(*opened.context, "c", at(100), 2);
    ASSERT_TRUE(opened.context->save());
    addRecognition(*opened.context, "d", at(50), 3);
    addRecognition(*opened.context, "e", at(200), 4);  // not saved yet: still listed
    auto albums = [&](bool ascending) {
        std::string out;
        auto records =
            opened.context->executeFetchRequest<History>(SortDescriptor{"current_date", ascending});
        for (auto& h : *records) out += h->metadata()->albumId();
        return out;
    };
    // Ascending by date with ties in insertion order: d(50), a(100) before c(100), b(200) before
    // e(200). Unsaved inserts are included.
    EXPECT_EQ(albums(true), "dacbe");
    // Descending reverses the whole list, ties included, so the later-inserted e comes before b
    // and c before a.
    EXPECT_EQ(albums(false), "ebcad");
    ASSERT_TRUE(opened.context->save());
    // The albums lambda captures opened by reference, so after this assignment it queries the
    // reopened store. Equal order there shows insertion order survives saving.
    opened = Store(store);
    EXPECT_EQ(albums(false), "ebcad");

    std::string error;
    // An unknown sort key makes the fetch return null and fill the error string.
    EXPECT_FALSE(
        opened.context->executeFetchRequest<History>(SortDescriptor{"when", true}, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(HistoryStoreTest, TrimKeepsTheNewestAndDeletesExactlyTheOldest) {
    Store opened(store);
    // The two oldest share a second: the one made first must go.
    for (std::uint32_t i = 0; i < 1000; ++i)
        addRecognition(*opened.context, "album" + std::to_string(i), at(i == 0 ? 1000 : 999 + i),
                       i);
    // Dates run i=0 at 1000, i=1 at 1000, i=2 at 1001, up to i=999 at 1998. So album0 and album1
    // tie as oldest, and album0 was inserted first.
    ASSERT_TRUE(opened.context->save());

    // Exactly at the limit, trim deletes nothing and leaves the context unchanged.
    HistoryStore::trimHistory(*opened.context, 1000);
    EXPECT_EQ(countRows(store, "History"), 1000) << "with 1000 nothing is deleted";
    EXPECT_FALSE(opened.context->hasChanges());

    addRecognition(*opened.context, "album1000", at(5000), 1000);
    ASSERT_TRUE(opened.context->save());
    HistoryStore::trimHistory(*opened.context, 1000);
    // After album1000 is added there are 1001 records; trimming deletes one and saves by itself,
    // since the raw count on disk drops to 1000 in every table.
    EXPECT_EQ(countRows(store, "History"), 1000);
    EXPECT_EQ(countRows(store, "Metadata"), 1000);
    EXPECT_EQ(countRows(store, "CoverArt"), 1000);

    opened = Store(store);
    auto records =
        opened.context->executeFetchRequest<History>(SortDescriptor{"current_date", true});
    ASSERT_EQ(records->size(), 1000u);
    // album1 is now the oldest, showing the tie was broken by insertion order and album0 was
    // removed.
    EXPECT_EQ((*records)[0]->metadata()->albumId(), "album1");
    EXPECT_EQ(records->back()->metadata()->albumId(), "album1000");
    auto texts = opened.context->executeFetchRequest<Metadata>();
    for (auto& m : *texts) EXPECT_NE(m->albumId(), "album0");
}

TEST_F(HistoryStoreTest, TrimLogsAFailedFetch) {
    ManagedObjectContext withoutStore;
    LogCapture log;
    // The context has no coordinator, so the fetch fails; trimHistory logs it and returns instead
    // of throwing.
    HistoryStore::trimHistory(withoutStore);
    EXPECT_TRUE(log.contains("Could not fetch objects to delete"));
}

TEST_F(HistoryStoreTest, CurrentDateIsWholeSecondsAndSurvivesTheStore) {
    auto before = std::chrono::system_clock::now();
    Date now = currentDate();
    auto after = std::chrono::system_clock::now();
    // currentDate drops the fraction of a second: it can be up to one second before `before` but
    // never after `after`. Exact equality after reloading shows nothing is rounded in storage.
    EXPECT_GT(now + std::chrono::seconds(1), before);
    EXPECT_LE(now, after);
    {
        Store opened(store);
        auto tempo = opened.context->insertNewObject<BPMHistory>();
        tempo->setCurrent_date(now);
        ASSERT_TRUE(opened.context->save());
    }
    Store opened(store);
    auto tempos = opened.context->executeFetchRequest<BPMHistory>();
    ASSERT_EQ(tempos->size(), 1u);
    EXPECT_EQ((*tempos)[0]->current_date(), now);
}

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "platform/core/DamagedFile.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "tests/support/DamagedStores.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift;
using core::SqliteStore;
namespace fs = std::filesystem;
using sondrift::testing::contentsOf;
using sondrift::testing::keptAside;

namespace {

// A small store of notes, as the application's stores are made: its table made by the
// preparation.
SqliteStore::Options notesStore() {
    SqliteStore::Options options;
    options.name = "Notes";
    options.quickCheck = true;
    options.prepare = SqliteStore::executing(
        "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body BLOB)");
    return options;
}

bool run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t count(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM notes", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return rows;
}

// Forty notes of a kilobyte each: a store of a dozen pages, closed (its log checkpointed away).
void makeNotes(const fs::path& store) {
    auto opened = SqliteStore::open(store, notesStore());
    ASSERT_TRUE(opened.db);
    ASSERT_TRUE(run(opened.db.get(),
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                    " WHERE i < 40) INSERT INTO notes (body) SELECT zeroblob(1000)"
                    " FROM n"));
}

}  // namespace

TEST(SqliteStoreTest, ADamagedStoreIsKeptAsideWithItsLogFilesAndANewOneServes) {
    core::TestEnvironment env;
    const fs::path store = env.caches() / "Notes.sqlite";
    auto damages = sondrift::testing::storeDamages();
    damages.push_back({"tables of another design", [](const fs::path& file) {
                           fs::remove(file);
                           sqlite3* db = nullptr;
                           sqlite3_open(file.c_str(), &db);
                           run(db, "CREATE TABLE notes (title TEXT)");
                           sqlite3_close(db);
                       }});
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        for (const auto& entry : fs::directory_iterator(env.caches())) fs::remove(entry.path());
        makeNotes(store);
        damage.spoil(store);
        // A log file that a crash left beside it belongs to the damaged file, not the new one.
        std::ofstream(store.string() + "-wal", std::ios::binary) << std::string(1000, 'w');
        const std::string damaged = contentsOf(store);

        SqliteStore::Options options = notesStore();
        if (std::string(damage.what) == "tables of another design") {
            options.prepare = [](sqlite3* db, std::string* error) {
                sqlite3_stmt* probe = nullptr;
                const bool ours = sqlite3_prepare_v2(db, "SELECT body FROM notes", -1, &probe,
                                                     nullptr) == SQLITE_OK;
                sqlite3_finalize(probe);
                if (ours) return SqliteStore::Check::Ready;
                if (sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body BLOB)",
                                 nullptr, nullptr, nullptr) == SQLITE_OK)
                    return SqliteStore::Check::Ready;
                *error = "notes of another design";
                return SqliteStore::Check::Damaged;
            };
        }
        core::LogCapture log;
        auto opened = SqliteStore::open(store, options);
        ASSERT_TRUE(opened.db) << "the store must serve again";
        EXPECT_FALSE(opened.problem.empty());
        const auto aside = keptAside(store);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(opened.setAside, aside[0]);
        EXPECT_EQ(contentsOf(aside[0]), damaged) << "the damaged file is kept as it was";
        EXPECT_EQ(contentsOf(store.string() + "-wal").find("wwww"), std::string::npos)
            << "the old log must not be replayed onto the new store";
        EXPECT_TRUE(log.contains("Notes: " + store.string() + " is damaged"));
        EXPECT_TRUE(log.contains(aside[0].string()));

        EXPECT_EQ(count(opened.db.get()), 0);
        EXPECT_TRUE(run(opened.db.get(), "INSERT INTO notes (body) VALUES (x'01')"));
        opened.db.reset();
        auto again = SqliteStore::open(store, options);
        ASSERT_TRUE(again.db);
        EXPECT_TRUE(again.setAside.empty()) << "the new store is sound";
        EXPECT_EQ(count(again.db.get()), 1);
    }
}

TEST(SqliteStoreTest, SoundStoresAndStoresOutOfReachAreLeftAsTheyAre) {
    core::TestEnvironment env;
    const fs::path store = env.caches() / "Notes.sqlite";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int64_t rows;  // what the store then holds; -1: it cannot be opened now
    };
    sqlite3* other = nullptr;
    const Case cases[] = {
        {"garbage log files beside a sound store",
         [&] {
             makeNotes(store);
             std::ofstream(store.string() + "-wal", std::ios::binary) << std::string(30000, '\x5a');
             std::ofstream(store.string() + "-shm", std::ios::binary) << std::string(32768, '\xa5');
         },
         40},
        {"an empty file", [&] { std::ofstream(store, std::ios::binary); }, 0},
        {"log files left without their store",
         [&] {
             // The log of a store that was deleted while it held uncheckpointed notes.
             auto opened = SqliteStore::open(store, notesStore());
             ASSERT_TRUE(run(opened.db.get(), "INSERT INTO notes (body) VALUES (zeroblob(5000))"));
             fs::copy_file(store.string() + "-wal", env.tmp() / "kept-wal");
             opened.db.reset();
             fs::remove(store);
             fs::copy_file(env.tmp() / "kept-wal", store.string() + "-wal");
         },
         0},
        {"locked by another process",
         [&] {
             makeNotes(store);
             ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
             ASSERT_TRUE(run(other, "PRAGMA locking_mode = EXCLUSIVE"));
             ASSERT_TRUE(run(other, "BEGIN EXCLUSIVE"));
             ASSERT_TRUE(run(other, "INSERT INTO notes (body) VALUES (x'02')"));
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(env.caches())) fs::remove(entry.path());
        fs::remove(env.tmp() / "kept-wal");
        c.arrange();
        SqliteStore::Options options = notesStore();
        options.busyTimeoutMs = 0;
        core::LogCapture log;
        auto opened = SqliteStore::open(store, options);
        EXPECT_TRUE(keptAside(store).empty());
        if (c.rows < 0) {
            EXPECT_FALSE(opened.db);
            EXPECT_NE(opened.problem.find("locked"), std::string::npos) << opened.problem;
            EXPECT_TRUE(log.contains("Notes: cannot open " + store.string()));
            run(other, "ROLLBACK");
            sqlite3_close(other);
            other = nullptr;
            // Once the other process lets go, the store opens with everything in it.
            opened = SqliteStore::open(store, options);
            ASSERT_TRUE(opened.db);
            EXPECT_EQ(count(opened.db.get()), 40);
            continue;
        }
        ASSERT_TRUE(opened.db);
        EXPECT_TRUE(opened.problem.empty()) << opened.problem;
        EXPECT_EQ(count(opened.db.get()), c.rows);
    }
}

TEST(DamagedFileTest, CopiesCarryTheTimeAndNeverReplaceAnEarlierOne) {
    core::TestEnvironment env;
    EXPECT_EQ(core::DamagedFile::asideName("defaults.json", 86400 + 3723),
              "defaults.json.corrupt-19700102T010203Z");

    const fs::path file = env.tmp() / "defaults.json";
    std::vector<fs::path> copies;
    for (const char* body : {"first", "second", "third"}) {
        std::ofstream(file) << body;
        std::string error;
        copies.push_back(core::DamagedFile::setAside(file, {}, &error));
        ASSERT_FALSE(copies.back().empty()) << error;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(contentsOf(copies.back()), body);
    }
    // Within one second the names only differ by their count.
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_NE(copies[1], copies[2]);
    EXPECT_EQ(contentsOf(copies[0]), "first");

    std::string error;
    EXPECT_TRUE(core::DamagedFile::setAside(env.tmp() / "absent.json", {}, &error).empty());
    EXPECT_NE(error.find("absent.json"), std::string::npos);
}

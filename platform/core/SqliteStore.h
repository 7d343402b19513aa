#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace sondrift::core {

// The one way the application opens an SQLite store file (the history, the track counts, the
// recognition catalogue, the music index): read once to see that it is a sound database, made
// ready by the store's own preparation (its tables created or checked), then kept in
// write-ahead-log mode.
//
// A file whose content is at fault (not a database, cut short, damaged pages, tables of a
// design the store cannot take over) is set aside with its log files as
// "<name>.corrupt-<UTC time>" (DamagedFile), the fact is logged, and a new, empty store is
// made in its place: a damaged file costs what it held, never the feature for good. A file
// that is only out of reach for now (locked by another process, not permitted, no room) is
// left as it is for the next try.
//
//   auto opened = core::SqliteStore::open(path, {.name = "Track counts", .prepare = makeTables});
//   if (!opened.db) return;  // logged; opened.problem says why
//
// Thread safety: open() may be called from any thread; two openers of one damaged file at the
// same moment may each set a file aside.
class SqliteStore {
  public:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    using Database = std::unique_ptr<sqlite3, Closer>;

    // What a store's preparation found.
    enum class Check {
        Ready,        // the store can be used
        Damaged,      // its content cannot be used: it is set aside and made again
        Unavailable,  // out of reach for now: it stays as it is
    };
    // Creates or checks the store's tables on the open connection (before it is switched to
    // write-ahead logging); *error gets the reason in words when the answer is not Ready.
    // checkOf() classifies an SQLite failure.
    using Prepare = std::function<Check(sqlite3* db, std::string* error)>;

    struct Options {
        std::string name;  // what the log calls the store ("Track counts")
        Prepare prepare;   // may be empty
        // Reads every page at open (PRAGMA quick_check): for small stores, where it is cheap,
        // so damage deep inside is found before it can fail a write.
        bool quickCheck = false;
        // The connection is shared by several threads (SQLITE_OPEN_FULLMUTEX).
        bool serialized = false;
        // How long a statement waits for another connection's lock before it fails.
        int busyTimeoutMs = 5000;
    };

    struct Opened {
        Database db;  // null when no store could be opened (logged)
        // Why the file as it was could not be used; empty when it opened at once.
        std::string problem;
        // Where the damaged file went; empty when none was set aside.
        std::filesystem::path setAside;
    };

    static Opened open(const std::filesystem::path& path, const Options& options);

    // A preparation that runs the SQL (statements separated by semicolons, no parameters),
    // such as the store's CREATE TABLE IF NOT EXISTS statements.
    static Prepare executing(std::string sql);

    // Whether an SQLite result code (plain or extended) says that the file's content is at
    // fault, rather than the file being out of reach.
    static bool isDamage(int code);
    // Damaged or Unavailable, from the last failure on the connection.
    static Check checkOf(sqlite3* db);

    // The files SQLite keeps beside a store, which go wherever the store goes.
    static constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};
};

}  // namespace sondrift::core

/*
 * Keeps the music index in one SQLite file. openStore opens it through core::SqliteStore, whose
 * prepare callback creates, migrates or empties the tables before the handle is kept in db_.
 * entries reads every row back with its full path rebuilt from the music folder, and store writes
 * changed rows and removals in one transaction. When a read or write fails, SqliteStore judges
 * whether the file is damaged; a damaged file goes through rebuild, which closes it, sets it aside
 * and calls openStore again. A small Statement wrapper prepares each query and binds every value
 * as a parameter.
 */
#include "platform/media/MusicIndex.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/core/DamagedFile.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

// A prepared statement that finalizes itself. Values are bound, never spliced into SQL.
class Statement {
  public:
    // A failed prepare leaves statement_ null and keeps the message; step then returns
    // SQLITE_ERROR without calling SQLite, and isValid lets callers see the failure.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db);
            statement_ = nullptr;
        }
    }
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no separate cleanup.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return statement_ != nullptr; }
    void bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive the
        // binding; the explicit length keeps embedded zero bytes.
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }

    // SQLITE_ROW, SQLITE_DONE or an error (kept in error()).
    int step() {
        if (!statement_) return SQLITE_ERROR;
        int status = sqlite3_step(statement_);
        if (status != SQLITE_ROW && status != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
        return status;
    }
    // Meant for statements that return no rows. Resetting and clearing the bindings after each
    // step lets one prepared statement be reused in a loop, as store does per entry. It returns
    // true only on SQLITE_DONE.
    bool run() {
        int status = step();
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        return status == SQLITE_DONE;
    }

    std::int64_t int64(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        int length = sqlite3_column_bytes(statement_, column);
        // A NULL column gives a null pointer and becomes an empty string. The byte count is taken
        // after the text call, so it matches the UTF-8 text returned.
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    }

    const std::string& error() const { return error_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::string error_;
};

bool execute(sqlite3* db, const char* sql, std::string* error = nullptr) {
    char* message = nullptr;
    // sqlite3_exec runs several semicolon-separated statements, which is how kTables creates both
    // tables and sets user_version in one call.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message from sqlite3_exec is preferred over the handle's. It is freed either way, and
    // sqlite3_free accepts null.
    if (error) *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Whether the last failure says the file itself is damaged (rather than busy or full).
bool isDamaged(sqlite3* db) {
    return core::SqliteStore::checkOf(db) == core::SqliteStore::Check::Damaged;
}

// The 1 here must stay equal to kVersion; otherwise every open would take the other-version branch
// and empty the index.
const char* const kTables =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE songs (path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " failed INTEGER NOT NULL, persistentId INTEGER NOT NULL, title TEXT NOT NULL,"
    " artist TEXT NOT NULL, album TEXT NOT NULL, duration REAL NOT NULL) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

}  // namespace

std::unique_ptr<MusicIndex> MusicIndex::open(const fs::path& file, const fs::path& musicFolder) {
    // The constructor is private, hence new rather than make_unique.
    std::unique_ptr<MusicIndex> index(new MusicIndex(file, musicFolder));
    if (index->openStore()) return index;
    return nullptr;
}

MusicIndex::~MusicIndex() {
    close();
}

void MusicIndex::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool MusicIndex::openStore() {
    close();
    core::SqliteStore::Options options;
    options.name = "Music library";
    // The index is small: every page is read at open, so damage anywhere is found at once.
    options.quickCheck = true;
    options.prepare = [this](sqlite3* db, std::string* problem) { return prepare(db, *problem); };
    core::SqliteStore::Opened opened = core::SqliteStore::open(file_, options);
    // A non-empty setAside means the store replaced the file, so the rows it held are gone.
    if (!opened.setAside.empty())
        core::logLine("Music library: rebuilding the index %s (%s)", file_.c_str(),
                      opened.problem.c_str());
    if (!opened.db) {
        core::logLine("Music library: cannot keep an index at %s", file_.c_str());
        return false;
    }
    // Ownership moves from the unique_ptr to the raw db_, which close releases with
    // sqlite3_close_v2.
    db_ = opened.db.release();
    return true;
}

core::SqliteStore::Check MusicIndex::prepare(sqlite3* db, std::string& problem) {
    using Check = core::SqliteStore::Check;
    // Records the message and lets SqliteStore classify the handle's last error, so only real
    // damage leads to the file being replaced.
    auto failed = [&](const std::string& error) {
        problem = error;
        return core::SqliteStore::checkOf(db);
    };
    int version = -1;
    {
        Statement pragma(db, "PRAGMA user_version");
        if (pragma.step() != SQLITE_ROW) return failed(pragma.error());
        version = static_cast<int>(pragma.int64(0));
    }
    // 0 is SQLite's user_version for a file that never set one.
    if (version == 0) {
        // A new file, unless something else already keeps tables in it.
        Statement tables(db, "SELECT count(*) FROM sqlite_master");
        if (tables.step() != SQLITE_ROW) return failed(tables.error());
        // For example, a file holding some other program's tables with user_version 0 is reported
        // as Damaged rather than getting the index tables added beside them.
        if (tables.int64(0) != 0) {
            problem = "not a music index";
            return Check::Damaged;
        }
        if (!execute(db, "BEGIN", &problem)) return core::SqliteStore::checkOf(db);
        // The check is read before ROLLBACK, since the rollback's own result would replace the
        // last error.
        if (!execute(db, kTables, &problem)) {
            Check check = core::SqliteStore::checkOf(db);
            execute(db, "ROLLBACK");
            return check;
        }
        if (!execute(db, "COMMIT", &problem)) return core::SqliteStore::checkOf(db);
    } else if (version != kVersion) {
        // An index of another version of the application: what it knows is probed again.
        core::logLine("Music library: rebuilding the index %s (index version %d)", file_.c_str(),
                      version);
        if (!execute(db, "BEGIN", &problem)) return core::SqliteStore::checkOf(db);
        if (!execute(db, "DROP TABLE IF EXISTS songs; DROP TABLE IF EXISTS meta", &problem) ||
            !execute(db, kTables, &problem)) {
            Check check = core::SqliteStore::checkOf(db);
            execute(db, "ROLLBACK");
            return check;
        }
        if (!execute(db, "COMMIT", &problem)) return core::SqliteStore::checkOf(db);
    }

    // The index follows one music folder; another folder's songs are forgotten.
    std::string folder = musicFolder_.string();
    // The folder is compared in its string form, so the same folder written differently, such as
    // with a trailing slash, counts as another folder and empties the songs.
    Statement select(db, "SELECT value FROM meta WHERE key = 'musicFolder'");
    int status = select.step();
    if (status != SQLITE_ROW && status != SQLITE_DONE) return failed(select.error());
    // Same folder: the rows stay. With no row or another folder, the songs are deleted and the key
    // is set in one transaction.
    if (status == SQLITE_ROW && select.text(0) == folder) return Check::Ready;
    if (!execute(db, "BEGIN", &problem)) return core::SqliteStore::checkOf(db);
    // If a statement fails to prepare, its run returns false because step reports SQLITE_ERROR.
    Statement clear(db, "DELETE FROM songs");
    Statement upsert(db,
                     "INSERT INTO meta (key, value) VALUES ('musicFolder', ?) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, folder);
    if (!clear.run() || !upsert.run() || !execute(db, "COMMIT", &problem)) {
        // problem is filled here only when COMMIT failed. Otherwise the error of the first
        // statement that failed is used: clear's if it has one, else upsert's.
        if (problem.empty()) problem = clear.error().empty() ? upsert.error() : clear.error();
        Check check = core::SqliteStore::checkOf(db);
        execute(db, "ROLLBACK");
        // Tables of the right names but another shape cannot be used as the index.
        return check == Check::Damaged || !clear.isValid() || !upsert.isValid() ? Check::Damaged
                                                                                : check;
    }
    return Check::Ready;
}

bool MusicIndex::rebuild(const std::string& reason) {
    core::logLine("Music library: rebuilding the index %s (%s)", file_.c_str(), reason.c_str());
    close();
    std::string error;
    // setAside returns an empty path on failure. The file and its side files are then removed
    // directly, so openStore makes a new file.
    if (core::DamagedFile::setAside(file_, core::SqliteStore::kSideSuffixes, &error).empty()) {
        core::logLine("Music library: %s", error.c_str());
        std::error_code ec;
        fs::remove(file_, ec);
        for (const char* suffix : core::SqliteStore::kSideSuffixes)
            fs::remove(fs::path(file_.string() + suffix), ec);
    }
    return openStore();
}

std::vector<MusicIndexEntry> MusicIndex::entries() {
    std::vector<MusicIndexEntry> rows;
    // db_ is null after a failed rebuild, so the index then reads as empty.
    if (!db_) return rows;
    Statement select(db_,
                     "SELECT path, size, mtime, failed, persistentId, title, artist, album, "
                     "duration FROM songs");
    int status;
    // status keeps the last step result, so the loop can tell a clean SQLITE_DONE from an error
    // partway through.
    while ((status = select.step()) == SQLITE_ROW) {
        MusicIndexEntry entry;
        entry.relativePath = select.text(0);
        entry.size = select.int64(1);
        entry.modificationTimeNs = select.int64(2);
        entry.failed = select.int64(3) != 0;
        // The ID was stored as a signed 64-bit integer; casting back restores the same bits,
        // including IDs above INT64_MAX.
        entry.item.persistentID = static_cast<std::uint64_t>(select.int64(4));
        entry.item.title = select.text(5);
        entry.item.artist = select.text(6);
        entry.item.albumTitle = select.text(7);
        entry.item.playbackDuration = select.real(8);
        // The full path is not stored but joined here from musicFolder_, which prepare has checked
        // the rows belong to.
        entry.item.path = musicFolder_ / fs::path(entry.relativePath);
        rows.push_back(std::move(entry));
    }
    if (status != SQLITE_DONE) {
        // What was read may be only part of the index: start again from nothing.
        std::string reason = select.error().empty() ? "cannot read" : select.error();
        rows.clear();
        // Only damage leads to a rebuild. Any other failure just logs and returns an empty answer,
        // leaving the file as it is.
        if (isDamaged(db_))
            rebuild(reason);
        else
            core::logLine("Music library: cannot read the index: %s", reason.c_str());
    }
    return rows;
}

bool MusicIndex::store(const std::vector<MusicIndexEntry>& changed,
                       const std::vector<std::string>& removedPaths) {
    if (!db_) return false;
    // Nothing to write, so no transaction is begun.
    if (changed.empty() && removedPaths.empty()) return true;
    std::string problem;
    // IMMEDIATE takes the write lock before any statement runs, so a contended lock shows up here
    // rather than partway through the rows.
    bool ok = execute(db_, "BEGIN IMMEDIATE", &problem);
    if (ok) {
        Statement upsert(db_,
                         "INSERT INTO songs (path, size, mtime, failed, persistentId, title,"
                         " artist, album, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT(path) DO UPDATE SET size = excluded.size,"
                         " mtime = excluded.mtime, failed = excluded.failed,"
                         " persistentId = excluded.persistentId, title = excluded.title,"
                         " artist = excluded.artist, album = excluded.album,"
                         " duration = excluded.duration");
        Statement remove(db_, "DELETE FROM songs WHERE path = ?");
        // If either statement failed to prepare, ok stays false: both loops are skipped and the
        // rollback path runs.
        ok = upsert.isValid() && remove.isValid();
        if (!ok) problem = upsert.isValid() ? remove.error() : upsert.error();
        for (const auto& entry : changed) {
            if (!ok) break;
            upsert.bind(1, entry.relativePath);
            upsert.bind(2, entry.size);
            upsert.bind(3, entry.modificationTimeNs);
            upsert.bind(4, std::int64_t(entry.failed ? 1 : 0));
            upsert.bind(5, static_cast<std::int64_t>(entry.item.persistentID));
            upsert.bind(6, entry.item.title);
            upsert.bind(7, entry.item.artist);
            upsert.bind(8, entry.item.albumTitle);
            upsert.bind(9, entry.item.playbackDuration);
            // run resets and clears the bindings after each row, so each entry's nine values are
            // bound afresh.
            ok = upsert.run();
            if (!ok) problem = upsert.error();
        }
        for (const auto& path : removedPaths) {
            if (!ok) break;
            remove.bind(1, path);
            ok = remove.run();
            if (!ok) problem = remove.error();
        }
    }
    // COMMIT runs only when BEGIN and every row succeeded; any failure ends in ROLLBACK.
    if (ok) ok = execute(db_, "COMMIT", &problem);
    if (ok) return true;
    // Damage is judged before ROLLBACK, whose own result would replace the last error.
    bool damaged = isDamaged(db_);
    execute(db_, "ROLLBACK");
    // rebuild replaces the file, so the rows of this call are lost and the next refresh probes
    // those files again.
    if (damaged)
        rebuild("cannot write: " + problem);
    else
        core::logLine("Music library: cannot write the index: %s", problem.c_str());
    return false;
}

}  // namespace sondrift::media

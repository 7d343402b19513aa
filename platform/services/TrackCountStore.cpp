/*
 * Keeps per-track recognition counts in one SQLite table, opened through core::SqliteStore with
 * prepareTables as the hook that makes the table and checks that its design fits the store's three
 * statements. One upsert both adds a row and raises its count, reading the new count back through
 * RETURNING; two selects read one track or the top ones. Each public call takes the store's mutex
 * and prepares its statement afresh. When the file did not open, db_ stays null and the calls
 * answer 0, nothing or an empty list.
 */
#include "platform/services/TrackCountStore.h"

#include <sqlite3.h>

#include <set>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

// The row id keeps the order of first recognition.
constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS Track (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " TrackId TEXT UNIQUE NOT NULL, TrackArtist TEXT, TrackAlbum TEXT, TrackTitle TEXT,"
    " TimesRecognized INTEGER NOT NULL, AlbumImage BLOB)";
// A new TrackId is inserted with the count 1; a known one only has its count raised, so its other
// columns keep their first values. Example: the third recognition of a track returns 3.
constexpr const char* kCountSql =
    "INSERT INTO Track (TrackId, TrackArtist, TrackAlbum, TrackTitle,"
    " TimesRecognized, AlbumImage) VALUES (?, ?, ?, ?, 1, ?)"
    " ON CONFLICT(TrackId) DO UPDATE SET TimesRecognized = TimesRecognized + 1"
    " RETURNING TimesRecognized";
constexpr const char* kTrackSql =
    "SELECT TrackId, TrackArtist, TrackAlbum, TrackTitle, TimesRecognized,"
    " AlbumImage FROM Track WHERE TrackId = ?";
// Equal counts fall back to id, which is the insertion order; LIMIT takes the caller's limit.
constexpr const char* kTopSql =
    "SELECT TrackId, TrackArtist, TrackAlbum, TrackTitle, TimesRecognized,"
    " AlbumImage FROM Track ORDER BY TimesRecognized DESC, id ASC LIMIT ?";

// Makes the table when there is none; a "Track" table of another design (other columns, its
// identifiers not unique, a view) leaves the statements of the store unusable, so the file
// counts as damaged rather than failing every recognition for good.
core::SqliteStore::Check prepareTables(sqlite3* db, std::string* error) {
    const auto check = core::SqliteStore::executing(kCreateSql)(db, error);
    if (check != core::SqliteStore::Check::Ready) return check;
    // Each statement is only compiled and finalized here, so a foreign table design shows at open
    // time instead of on each call.
    for (const char* sql : {kCountSql, kTrackSql, kTopSql}) {
        sqlite3_stmt* statement = nullptr;
        const int status = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_finalize(statement);
        if (status == SQLITE_OK) continue;
        if (error) *error = std::string("the table Track is of another design: ") + sqlite3_errmsg(db);
        // A lock or a lack of memory is not the file's fault.
        const int code = status & 0xff;
        return code == SQLITE_ERROR || core::SqliteStore::isDamage(status)
                   ? core::SqliteStore::Check::Damaged
                   : core::SqliteStore::Check::Unavailable;
    }
    // A column the store does not know that every row must fill fails every count.
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(Track)", -1, &info, nullptr) != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db);
        sqlite3_finalize(info);
        return core::SqliteStore::checkOf(db);
    }
    static const std::set<std::string> known = {"id", "TrackId", "TrackArtist", "TrackAlbum",
                                                "TrackTitle", "TimesRecognized", "AlbumImage"};
    std::string mustFill;
    // Each table_info row gives the column's name in column 1, its NOT NULL flag in 3, its default
    // in 4 and its primary-key flag in 5.
    while (sqlite3_step(info) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        const bool notNull = sqlite3_column_int(info, 3) != 0;
        const bool hasDefault = sqlite3_column_type(info, 4) != SQLITE_NULL;
        const bool primaryKey = sqlite3_column_int(info, 5) != 0;
        // Only the first offending column is kept. Example: an extra column Genre TEXT NOT NULL
        // with no default would make every insert fail, so the file is reported Damaged.
        if (name && notNull && !hasDefault && !primaryKey && !known.count(name) && mustFill.empty())
            mustFill = name;
    }
    sqlite3_finalize(info);
    if (!mustFill.empty()) {
        if (error)
            *error = "the table Track is of another design: its column " + mustFill +
                     " must be filled";
        return core::SqliteStore::Check::Damaged;
    }
    return core::SqliteStore::Check::Ready;
}

}  // namespace

// The connection is taken out of the open result with release(), so this object owns it and the
// destructor closes it; a failed open leaves db_ null.
TrackCountStore::TrackCountStore(fs::path path) : path_(std::move(path)) {
    // Opening logs its own failures; the store then fails every call.
    db_ = core::SqliteStore::open(path_, {.name = "Track counts",
                                          .prepare = prepareTables,
                                          .quickCheck = true,
                                          .serialized = true})
              .db.release();
}

TrackCountStore::~TrackCountStore() {
    sqlite3_close_v2(db_);
}

std::shared_ptr<TrackCountStore> TrackCountStore::shared() {
    static std::mutex sharedMutex;
    static std::shared_ptr<TrackCountStore> store;
    std::lock_guard lock(sharedMutex);
    // The path is worked out on every call, so after the home moves the next call opens a store at
    // the new place, while holders of the old store keep its file.
    fs::path path = core::AppHome::home() / "Library" / kFileName;
    if (!store || store->path_ != path) store = std::make_shared<TrackCountStore>(path);
    return store;
}

std::int64_t TrackCountStore::countRecognition(const TrackRecord& track) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    SqliteStatement upsert(db_, kCountSql);
    upsert.bind(1, track.trackId);
    upsert.bind(2, track.trackArtist);
    upsert.bind(3, track.trackAlbum);
    upsert.bind(4, track.trackTitle);
    upsert.bind(5, track.albumImage);
    // A failure answers 0, which no stored count can be, since counts start at 1.
    if (!upsert.step()) {
        core::logLine("Track counts: cannot count %s: %s", track.trackId.c_str(), upsert.error().c_str());
        return 0;
    }
    std::int64_t count = upsert.int64(0);
    // The remaining steps run the statement to its end before it is finalized.
    while (upsert.step()) {
    }
    return count;
}

namespace {
TrackRecord recordFrom(const SqliteStatement& row) {
    TrackRecord record;
    record.trackId = row.text(0);
    record.trackArtist = row.text(1);
    record.trackAlbum = row.text(2);
    record.trackTitle = row.text(3);
    record.timesRecognized = row.int64(4);
    record.albumImage = row.blob(5);
    return record;
}
}  // namespace

std::optional<TrackRecord> TrackCountStore::track(const std::string& trackId) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    SqliteStatement select(db_, kTrackSql);
    select.bind(1, trackId);
    if (!select.step()) return std::nullopt;
    return recordFrom(select);
}

std::vector<TrackRecord> TrackCountStore::topTracks(std::size_t limit) const {
    std::vector<TrackRecord> records;
    std::lock_guard lock(mutex_);
    if (!db_) return records;
    SqliteStatement select(db_, kTopSql);
    select.bind(1, static_cast<std::int64_t>(limit));
    while (select.step()) records.push_back(recordFrom(select));
    return records;
}

}  // namespace sondrift::services

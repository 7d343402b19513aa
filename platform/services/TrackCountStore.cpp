#include "platform/services/TrackCountStore.h"

#include <sqlite3.h>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;

TrackCountStore::TrackCountStore(fs::path path) : path_(std::move(path)) {
    // The row id keeps the order of first recognition. Opening logs its own failures; the
    // store then fails every call.
    const auto tables = core::SqliteStore::executing(
        "CREATE TABLE IF NOT EXISTS Track (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " TrackId TEXT UNIQUE NOT NULL, TrackArtist TEXT, TrackAlbum TEXT, TrackTitle TEXT,"
        " TimesRecognized INTEGER NOT NULL, AlbumImage BLOB)");
    db_ = core::SqliteStore::open(
              path_,
              {.name = "Track counts", .prepare = tables, .quickCheck = true, .serialized = true})
              .db.release();
}

TrackCountStore::~TrackCountStore() {
    sqlite3_close_v2(db_);
}

std::shared_ptr<TrackCountStore> TrackCountStore::shared() {
    static std::mutex sharedMutex;
    static std::shared_ptr<TrackCountStore> store;
    std::lock_guard lock(sharedMutex);
    fs::path path = core::AppHome::home() / "Library" / kFileName;
    if (!store || store->path_ != path) store = std::make_shared<TrackCountStore>(path);
    return store;
}

std::int64_t TrackCountStore::countRecognition(const TrackRecord& track) {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    SqliteStatement upsert(db_,
                           "INSERT INTO Track (TrackId, TrackArtist, TrackAlbum, TrackTitle,"
                           " TimesRecognized, AlbumImage) VALUES (?, ?, ?, ?, 1, ?)"
                           " ON CONFLICT(TrackId) DO UPDATE SET TimesRecognized = TimesRecognized + 1"
                           " RETURNING TimesRecognized");
    upsert.bind(1, track.trackId);
    upsert.bind(2, track.trackArtist);
    upsert.bind(3, track.trackAlbum);
    upsert.bind(4, track.trackTitle);
    upsert.bind(5, track.albumImage);
    if (!upsert.step()) {
        core::logLine("Track counts: cannot count %s: %s", track.trackId.c_str(), upsert.error().c_str());
        return 0;
    }
    std::int64_t count = upsert.int64(0);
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
    SqliteStatement select(db_,
                           "SELECT TrackId, TrackArtist, TrackAlbum, TrackTitle, TimesRecognized,"
                           " AlbumImage FROM Track WHERE TrackId = ?");
    select.bind(1, trackId);
    if (!select.step()) return std::nullopt;
    return recordFrom(select);
}

std::vector<TrackRecord> TrackCountStore::topTracks(std::size_t limit) const {
    std::vector<TrackRecord> records;
    std::lock_guard lock(mutex_);
    if (!db_) return records;
    SqliteStatement select(db_,
                           "SELECT TrackId, TrackArtist, TrackAlbum, TrackTitle, TimesRecognized,"
                           " AlbumImage FROM Track ORDER BY TimesRecognized DESC, id ASC LIMIT ?");
    select.bind(1, static_cast<std::int64_t>(limit));
    while (select.step()) records.push_back(recordFrom(select));
    return records;
}

}  // namespace sondrift::services

#include "platform/services/FingerprintCatalogue.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/AppHome.h"
#include "platform/core/Error.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/SongTags.h"
#include "platform/services/CatalogueLookup.h"
#include "platform/services/LandmarkIndex.h"
#include "platform/services/MusicFolderScan.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

using Fingerprinter = LandmarkFingerprinter;

// Bumped whenever the peaks change meaning; a catalogue of another version is rebuilt.
constexpr const char* kFingerprintVersion = "4";

// Hashes that many songs share say little and cost the most: a bucket with more than
// kCommonFactor times the mean landmarks of a used bucket (and at least kCommonFloor) is
// not looked up.
constexpr std::size_t kCommonFactor = 10;
constexpr std::size_t kCommonFloor = 100;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

bool exec(sqlite3* db, const std::string& sql) {
    std::string error;
    if (!SqliteStatement::execute(db, sql, &error)) {
        core::logLine("Catalogue: %s failed: %s", sql.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Why the last operation on the store failed, in words: a full disk reads as the system's
// "No space left on device", whether SQLite calls it full or an input/output error.
std::string storeFailure(sqlite3* db) {
    if (!db) return "The catalogue cannot be opened";
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_FULL) return core::Error::fromErrno(ENOSPC).message();
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN) {
        if (const int system = sqlite3_system_errno(db); system != 0)
            return core::Error::fromErrno(system).message();
    }
    return sqlite3_errmsg(db);
}

// Opens the catalogue's file; a damaged one is set aside and a new, empty catalogue made in
// its place, which the next pass fills. `create` is for a pass: without it, a catalogue that
// is not there yet stays absent.
Db openDatabase(const fs::path& path, bool create, std::string* failure = nullptr) {
    std::error_code ec;
    if (!create && !fs::exists(path, ec)) return nullptr;
    const auto tables = core::SqliteStore::executing(
        "PRAGMA foreign_keys = ON;"
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE IF NOT EXISTS covers (id INTEGER PRIMARY KEY, digest INTEGER UNIQUE "
        "NOT NULL, png BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL,"
        " size INTEGER NOT NULL, mtime INTEGER NOT NULL, failed INTEGER NOT NULL DEFAULT 0,"
        " title TEXT, artist TEXT, albumArtist TEXT, album TEXT, trackNumber TEXT,"
        " genre TEXT, year TEXT, duration REAL, coverId INTEGER REFERENCES covers(id),"
        " peaks BLOB)");
    // A pass (which runs in the background) reads every page once at open, a tenth of a second
    // for thousands of songs, so that a damaged page deep inside is found then, not as songs
    // that silently drop out; loading for a lookup reads only what it needs, so that a new
    // process answers its first take at once.
    auto opened = core::SqliteStore::open(
        path, {.name = "Catalogue", .prepare = tables, .quickCheck = create, .serialized = true});
    if (!opened.db && failure) *failure = opened.problem;
    return Db(opened.db.release());
}

std::string metaValue(sqlite3* db, const std::string& key) {
    SqliteStatement select(db, "SELECT value FROM meta WHERE key = ?");
    select.bind(1, key);
    return select.step() ? select.text(0) : std::string();
}

void setMetaValue(sqlite3* db, const std::string& key, const std::string& value) {
    SqliteStatement upsert(db, "INSERT INTO meta (key, value) VALUES (?, ?) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, key);
    upsert.bind(2, value);
    if (!upsert.run()) core::logLine("Catalogue: cannot write %s: %s", key.c_str(), upsert.error().c_str());
}

std::uint64_t digestOf(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// One file's fingerprint, made on a worker thread.
struct Fingerprinted {
    bool ok = false;
    std::string reason;
    media::SongTags tags;
    std::vector<SpectralPeak> peaks;
    double seconds = 0;
};

// Decodes and fingerprints a file as it streams: the decoder's block and the peak finder's few
// frames are all the audio held at once, whatever the file's length.
Fingerprinted fingerprintFile(const fs::path& path, const std::atomic<bool>& cancelled) {
    Fingerprinted result;
    std::string error;
    auto decoder = media::AudioDecoder::open(path, Fingerprinter::kSampleRate, 1, &error);
    if (!decoder) {
        result.reason = error.empty() ? "cannot open" : error;
        return result;
    }
    Fingerprinter::PeakStream stream(Fingerprinter::kCatalogueDensity);
    std::vector<float> block(1 << 14);
    while (!cancelled) {
        std::int64_t read = decoder->readFloat(block.data(), static_cast<std::int64_t>(block.size()));
        if (read < 0) {
            result.reason = "cannot decode";
            return result;
        }
        if (read == 0) break;
        stream.write(block.data(), static_cast<std::size_t>(read));
    }
    if (cancelled) {
        result.reason = "cancelled";
        return result;
    }
    if (stream.samplesWritten() < static_cast<std::size_t>(Fingerprinter::kFftSize)) {
        result.reason = "no audio";
        return result;
    }
    stream.finish();
    media::readSongTags(path, result.tags);
    result.seconds = double(stream.samplesWritten()) / Fingerprinter::kSampleRate;
    result.peaks = stream.takePeaks();
    result.ok = true;
    return result;
}


}  // namespace

struct FingerprintCatalogue::Index {
    bool ready = false;
    // The songs in the order of the pair index's time line, with what their tags say.
    std::vector<std::shared_ptr<const CatalogueSong>> songs;
    // The stored pair index with each song's peaks, mapped (see LandmarkIndex); null until a
    // first pass has ended.
    std::shared_ptr<const LandmarkIndex> pairs;
    std::size_t skipped = 0;
    double audioSeconds = 0;
};

FingerprintCatalogue::FingerprintCatalogue(fs::path databasePath, fs::path musicFolder)
    : databasePath_(std::move(databasePath)), musicFolder_(std::move(musicFolder)) {}

FingerprintCatalogue::~FingerprintCatalogue() {
    cancelled_ = true;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

std::shared_ptr<FingerprintCatalogue> FingerprintCatalogue::shared() {
    static std::mutex sharedMutex;
    static std::shared_ptr<FingerprintCatalogue> catalogue;
    std::lock_guard lock(sharedMutex);
    fs::path database = core::AppHome::caches() / kFileName;
    fs::path music = core::AppHome::music();
    if (!catalogue || catalogue->databasePath() != database || catalogue->musicFolder() != music)
        catalogue = std::make_shared<FingerprintCatalogue>(database, music);
    return catalogue;
}

void FingerprintCatalogue::startIndexing(int threads) {
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (indexing_) return;
        indexing_ = true;
        previous = std::move(thread_);
        thread_ = std::thread([this, threads] { runPass(threads, nullptr); });
    }
    // A pass that has ended may still be reporting its end, which takes the lock: it is
    // joined outside it. The new pass waits for it on the pass lock.
    if (previous.joinable()) previous.join();
}

CatalogueUpdate FingerprintCatalogue::update(int threads) {
    CatalogueUpdate result;
    runPass(threads, &result);
    return result;
}

void FingerprintCatalogue::waitForIndexing() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard pass(passMutex_);
}

CatalogueProgress FingerprintCatalogue::progress() const {
    CatalogueProgress progress;
    progress.indexing = indexing_;
    progress.filesDone = filesDone_;
    progress.filesTotal = filesTotal_;
    progress.folder = folder_;
    std::lock_guard lock(mutex_);
    if (index_) {
        progress.ready = index_->ready;
        progress.songs = index_->songs.size();
    }
    return progress;
}

void FingerprintCatalogue::report() {
    if (onProgress) onProgress(progress());
}

void FingerprintCatalogue::runPass(int threads, CatalogueUpdate* result) {
    std::lock_guard pass(passMutex_);
    indexing_ = true;
    filesDone_ = 0;
    filesTotal_ = 0;
    CatalogueUpdate update;
    auto started = std::chrono::steady_clock::now();
    ensureLoaded();
    auto stop = [&](std::string failure) {
        update.failure = std::move(failure);
        indexing_ = false;
        report();
        if (result) *result = update;
    };

    // A music folder that has gone (an unplugged drive) is not an empty one: every song stays
    // for its return, instead of a full fingerprinting then.
    std::string folderProblem;
    folder_ = media::MusicLibrary::checkFolder(musicFolder_, &folderProblem);
    if (folder_ != media::MusicFolderState::Available) {
        core::logLine("Catalogue: %s; the catalogue stays as it is", folderProblem.c_str());
        return stop(folderProblem);
    }
    std::string openFailure;
    Db db = openDatabase(databasePath_, true, &openFailure);
    if (!db)
        return stop("the catalogue " + databasePath_.string() + " cannot be opened: " + openFailure);
    if (metaValue(db.get(), "version") != kFingerprintVersion) {
        exec(db.get(), "DELETE FROM songs; DELETE FROM covers; DELETE FROM meta");
        setMetaValue(db.get(), "version", kFingerprintVersion);
    }

    // The pair index is the one store of the songs' peaks (the catalogue keeps a song's peaks
    // only until an index holds them): a song that neither holds, because the index was lost or
    // damaged, is fingerprinted again as if it had changed.
    std::unordered_set<std::int64_t> indexed;
    if (std::shared_ptr<const LandmarkIndex> pairs = openPairIndex(db.get(), nullptr))
        for (std::size_t s = 0; s < pairs->songs(); ++s) indexed.insert(pairs->rowId(s));
    std::unordered_map<std::string, MusicFolderScan::Known> known;
    std::unordered_set<std::string> lost;
    {
        SqliteStatement select(db.get(), "SELECT id, path, size, mtime, failed = 0 AND peaks IS NULL FROM songs");
        while (select.step()) {
            if (select.int64(4) != 0 && !indexed.count(select.int64(0))) {
                lost.insert(select.text(1));
                continue;
            }
            known[select.text(1)] = {select.int64(0), select.int64(2), select.int64(3)};
        }
    }
    if (!lost.empty())
        core::logLine("Catalogue: %zu songs are fingerprinted again (the pair index lost them)", lost.size());
    MusicFolderScan::Changes changes = MusicFolderScan::compare(MusicFolderScan::list(musicFolder_), known);
    update.unchanged = changes.unchanged;
    struct Item {
        fs::path path;
        std::int64_t size, mtime;
        bool isNew;
    };
    std::vector<Item> work;
    for (const auto& file : changes.added)
        work.push_back({file.path, file.size, file.mtime, !lost.count(file.path.string())});
    for (const auto& file : changes.changed) work.push_back({file.path, file.size, file.mtime, false});
    if (!changes.removed.empty()) {
        exec(db.get(), "BEGIN");
        SqliteStatement remove(db.get(), "DELETE FROM songs WHERE id = ?");
        for (std::int64_t id : changes.removed) {
            remove.reset();
            remove.bind(1, id);
            remove.run();
            ++update.removed;
        }
        exec(db.get(), "COMMIT");
    }

    filesTotal_ = work.size();
    report();
    std::mutex writeMutex;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        while (!cancelled_) {
            std::size_t i = next++;
            if (i >= work.size()) break;
            const Item& item = work[i];
            Fingerprinted fingerprint = fingerprintFile(item.path, cancelled_);
            if (cancelled_) break;
            std::lock_guard lock(writeMutex);
            sqlite3* raw = db.get();
            exec(raw, "BEGIN");
            std::int64_t coverId = 0;
            if (fingerprint.ok && !fingerprint.tags.coverPNG.empty()) {
                auto digest = static_cast<std::int64_t>(digestOf(fingerprint.tags.coverPNG));
                SqliteStatement insertCover(raw, "INSERT OR IGNORE INTO covers (digest, png) VALUES (?, ?)");
                insertCover.bind(1, digest);
                insertCover.bind(2, fingerprint.tags.coverPNG);
                insertCover.run();
                SqliteStatement findCover(raw, "SELECT id FROM covers WHERE digest = ?");
                findCover.bind(1, digest);
                if (findCover.step()) coverId = findCover.int64(0);
            }
            SqliteStatement insert(
                raw,
                "INSERT INTO songs (path, size, mtime, failed, title, artist, albumArtist, album,"
                " trackNumber, genre, year, duration, coverId, peaks)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                " ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime,"
                " failed = excluded.failed, title = excluded.title, artist = excluded.artist,"
                " albumArtist = excluded.albumArtist, album = excluded.album,"
                " trackNumber = excluded.trackNumber, genre = excluded.genre, year = excluded.year,"
                " duration = excluded.duration, coverId = excluded.coverId, peaks = excluded.peaks");
            const media::SongTags& tags = fingerprint.tags;
            insert.bind(1, item.path.string());
            insert.bind(2, item.size);
            insert.bind(3, item.mtime);
            insert.bind(4, std::int64_t(fingerprint.ok ? 0 : 1));
            insert.bind(5, tags.title);
            insert.bind(6, tags.artist);
            insert.bind(7, tags.albumArtist);
            insert.bind(8, tags.album);
            insert.bind(9, tags.trackNumber);
            insert.bind(10, tags.genre);
            insert.bind(11, tags.year);
            insert.bind(12, fingerprint.seconds);
            if (coverId) insert.bind(13, coverId);
            else insert.bindNull(13);
            insert.bind(14, Fingerprinter::encodePeaks(fingerprint.peaks));
            if (!insert.run()) {
                core::logLine("Catalogue: cannot store %s: %s", item.path.c_str(), insert.error().c_str());
                if (update.failure.empty()) update.failure = storeFailure(raw);
            }
            exec(raw, "COMMIT");
            if (fingerprint.ok) {
                ++(item.isNew ? update.added : update.changed);
                update.audioSeconds += fingerprint.seconds;
            } else {
                ++update.skipped;
                core::logLine("Catalogue: skipped %s: %s", item.path.c_str(), fingerprint.reason.c_str());
            }
            ++filesDone_;
            report();
        }
    };
    int count = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), std::max<std::size_t>(1, work.size())));
    std::vector<std::thread> workers;
    for (int i = 1; i < count; ++i) workers.emplace_back(worker);
    worker();
    for (auto& thread : workers) thread.join();

    exec(db.get(), "DELETE FROM covers WHERE id NOT IN (SELECT coverId FROM songs WHERE coverId IS NOT NULL)");
    // A lost song whose file has gone is forgotten like any other.
    {
        SqliteStatement remove(db.get(), "DELETE FROM songs WHERE path = ?");
        for (const std::string& path : lost) {
            std::error_code ec;
            if (fs::exists(path, ec)) continue;
            remove.reset();
            remove.bind(1, path);
            remove.run();
            ++update.removed;
        }
    }
    if (!cancelled_) setMetaValue(db.get(), "complete", "1");
    exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");

    std::shared_ptr<const Index> fresh = loadIndex(db.get());
    db.reset();
    {
        std::lock_guard lock(mutex_);
        index_ = fresh;
        loaded_ = true;
    }
    loadedChanged_.notify_all();
    // The pass's workers and the index's writing leave freed memory in the allocator's pools;
    // it goes back to the system, so the application's memory after learning is what lookups
    // need, not the pass's high-water mark.
    ::malloc_trim(0);
    update.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    indexing_ = false;
    report();
    if (result) *result = update;
}

fs::path FingerprintCatalogue::indexPath() const {
    return fs::path(databasePath_).replace_extension(".index");
}

std::shared_ptr<const LandmarkIndex> FingerprintCatalogue::openPairIndex(void* handle, std::string* why) const {
    auto* db = static_cast<sqlite3*>(handle);
    // The pair index on disk, when it was written for this catalogue (a catalogue made anew, after
    // a damaged one was set aside, never takes an older index for its own: generations are
    // random, not counted). The one being written is taken too: it holds every song the
    // catalogue still keeps peaks of, whose peaks are let go once it is in place.
    auto generationOf = [&](const char* key) { return std::strtoull(metaValue(db, key).c_str(), nullptr, 10); };
    const std::uint64_t generation = generationOf("indexGeneration"), pending = generationOf("pendingIndexGeneration");
    std::shared_ptr<const LandmarkIndex> pairs = LandmarkIndex::open(indexPath(), why);
    if (pairs && (pairs->generation() == 0 || (pairs->generation() != generation && pairs->generation() != pending))) {
        if (why) *why = "made for another catalogue";
        return nullptr;
    }
    return pairs;
}

std::shared_ptr<const FingerprintCatalogue::Index> FingerprintCatalogue::loadIndex(void* handle) const {
    auto index = std::make_shared<Index>();
    auto* db = static_cast<sqlite3*>(handle);
    if (!db) return index;
    const bool complete = metaValue(db, "complete") == "1" && metaValue(db, "version") == kFingerprintVersion;
    if (!complete) return index;
    std::lock_guard indexLock(indexMutex_);
    std::string why;
    std::shared_ptr<const LandmarkIndex> pairs = openPairIndex(db, &why);
    // The index is written again when songs have peaks it does not hold yet (fingerprinted by a
    // pass, or kept by an older catalogue), or it holds songs the catalogue no longer has.
    bool staged = false, removed = false;
    std::unordered_set<std::int64_t> current;
    {
        SqliteStatement select(db, "SELECT id, peaks IS NOT NULL FROM songs WHERE failed = 0");
        while (select.step()) {
            current.insert(select.int64(0));
            staged = staged || select.int64(1) != 0;
        }
    }
    if (pairs)
        for (std::size_t s = 0; s < pairs->songs() && !removed; ++s) removed = !current.count(pairs->rowId(s));
    if (!pairs || staged || removed) {
        if (pairs) why = staged ? "new peaks" : "songs went away";
        // Songs whose peaks are in neither store are fingerprinted again by the next pass; until
        // then the catalogue is not ready.
        std::size_t lost = 0;
        {
            SqliteStatement select(db, "SELECT id FROM songs WHERE failed = 0 AND peaks IS NULL");
            std::unordered_set<std::int64_t> held;
            if (pairs)
                for (std::size_t s = 0; s < pairs->songs(); ++s) held.insert(pairs->rowId(s));
            while (select.step()) lost += held.count(select.int64(0)) ? 0 : 1;
        }
        if (lost > 0) {
            core::logLine("Catalogue: the pair index cannot be made (%s): %zu songs are fingerprinted again at the next pass",
                          why.c_str(), lost);
            return index;
        }
        core::logLine("Catalogue: the pair index is made again (%s)", why.c_str());
        std::random_device random;
        const std::uint64_t next = (std::uint64_t(random()) << 32 | random()) >> 1;
        setMetaValue(db, "pendingIndexGeneration", std::to_string(next));
        std::vector<KeptPeaks> taken;
        if (!writePairIndex(db, next, pairs.get(), taken)) return index;
        pairs = LandmarkIndex::open(indexPath(), &why);
        if (!pairs) {
            core::logLine("Catalogue: cannot read the pair index: %s", why.c_str());
            return index;
        }
        // The index holds the peaks now: the catalogue lets its copies go, but only those the
        // index was written from (a pass running meanwhile may have stored a song since, or
        // fingerprinted a changed file again).
        if (exec(db, "BEGIN")) {
            setMetaValue(db, "indexGeneration", std::to_string(next));
            SqliteStatement release(db, "UPDATE songs SET peaks = NULL WHERE id = ? AND size = ? AND mtime = ?");
            for (const KeptPeaks& kept : taken) {
                release.reset();
                release.bind(1, kept.rowId);
                release.bind(2, kept.size);
                release.bind(3, kept.mtime);
                release.run();
            }
            if (exec(db, "COMMIT")) {
                exec(db, "VACUUM");
                exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            } else {
                exec(db, "ROLLBACK");
            }
        }
    }

    std::map<std::int64_t, std::shared_ptr<const std::vector<std::uint8_t>>> covers;
    {
        SqliteStatement select(db, "SELECT id, png FROM covers");
        while (select.step())
            covers[select.int64(0)] =
                std::make_shared<const std::vector<std::uint8_t>>(select.blob(1));
    }
    std::map<std::pair<std::string, std::string>, std::size_t> albums;
    std::unordered_map<std::int64_t, std::shared_ptr<CatalogueSong>> byRow;
    SqliteStatement select(db,
                           "SELECT id, path, failed, title, artist, albumArtist, album, trackNumber,"
                           " genre, year, duration, coverId FROM songs");
    while (select.step()) {
        if (select.int64(2) != 0) {
            ++index->skipped;
            continue;
        }
        auto song = std::make_shared<CatalogueSong>();
        song->rowId = select.int64(0);
        song->path = select.text(1);
        song->persistentID = media::MusicLibrary::persistentIDForRelativePath(
            song->path.lexically_relative(musicFolder_).generic_string());
        song->title = select.text(3);
        if (song->title.empty()) song->title = song->path.stem().string();
        song->artist = select.text(4);
        song->albumArtist = select.text(5);
        if (song->albumArtist.empty()) song->albumArtist = song->artist;
        song->album = select.text(6);
        song->trackNumber = select.text(7);
        song->genre = select.text(8);
        song->year = select.text(9);
        song->durationSeconds = select.real(10);
        if (!select.isNull(11)) {
            auto cover = covers.find(select.int64(11));
            if (cover != covers.end()) song->coverPNG = cover->second;
        }
        byRow[song->rowId] = song;
    }
    std::vector<std::shared_ptr<CatalogueSong>> songs;
    songs.reserve(pairs->songs());
    for (std::size_t s = 0; s < pairs->songs(); ++s) {
        auto found = byRow.find(pairs->rowId(s));
        if (found == byRow.end()) {
            core::logLine("Catalogue: the pair index names a song the catalogue lacks");
            return index;
        }
        songs.push_back(found->second);
        if (!found->second->album.empty()) ++albums[{found->second->albumArtist, found->second->album}];
        index->audioSeconds += found->second->durationSeconds;
    }
    for (auto& song : songs)
        if (!song->album.empty()) song->albumTrackCount = albums[{song->albumArtist, song->album}];
    index->songs.assign(songs.begin(), songs.end());
    index->pairs = std::move(pairs);
    index->ready = true;
    return index;
}

bool FingerprintCatalogue::writePairIndex(void* handle, std::uint64_t generation, const LandmarkIndex* older,
                                          std::vector<KeptPeaks>& taken) const {
    auto* db = static_cast<sqlite3*>(handle);
    LandmarkIndex::Options options;
    options.generation = generation;
    options.fanOut = Fingerprinter::kCatalogueDensity.fanOut;
    // A gap after each song keeps a take that starts before the next song's first frame from
    // voting for this one.
    options.gapFrames = kLookupTakeFrames;
    options.commonFactor = kCommonFactor;
    options.commonFloor = kCommonFloor;
    // Each song's peaks come from the catalogue when it keeps them (a song fingerprinted since the
    // last index), else from the older index; the songs in order of path, so that an index written
    // after any changes is the one written from scratch.
    std::unordered_map<std::int64_t, std::size_t> inOlder;
    if (older)
        for (std::size_t s = 0; s < older->songs(); ++s) inOlder[older->rowId(s)] = s;
    // One snapshot of the catalogue for every reading of its songs.
    exec(db, "BEGIN");
    taken.clear();
    bool firstReading = true;
    auto songs = [&](const LandmarkIndex::SongVisitor& visit) {
        SqliteStatement select(db, "SELECT id, peaks, size, mtime FROM songs WHERE failed = 0 ORDER BY path");
        std::vector<SpectralPeak> peaks;
        while (select.step()) {
            if (!select.isNull(1)) {
                std::vector<std::uint8_t> blob = select.blob(1);
                if (!Fingerprinter::decodePeaks(blob.data(), blob.size(), peaks)) continue;
                if (firstReading) taken.push_back({select.int64(0), select.int64(2), select.int64(3)});
            } else {
                auto found = inOlder.find(select.int64(0));
                if (found == inOlder.end() || !older->storedPeaks(found->second, peaks)) continue;
            }
            visit(select.int64(0), peaks);
        }
        firstReading = false;
        return select.error().empty();
    };
    std::string error;
    bool written = LandmarkIndex::write(indexPath(), options, songs, &error);
    exec(db, "COMMIT");
    if (!written) core::logLine("Catalogue: cannot write the pair index: %s", error.c_str());
    return written;
}

void FingerprintCatalogue::ensureLoaded() const {
    std::unique_lock lock(mutex_);
    if (loaded_) return;
    if (loading_) {
        loadedChanged_.wait(lock, [this] { return loaded_; });
        return;
    }
    loading_ = true;
    lock.unlock();
    Db db = openDatabase(databasePath_, false);
    std::shared_ptr<const Index> index = loadIndex(db.get());
    db.reset();
    lock.lock();
    loading_ = false;
    if (!loaded_) {
        index_ = index;
        loaded_ = true;
    }
    lock.unlock();
    loadedChanged_.notify_all();
}

std::shared_ptr<const FingerprintCatalogue::Index> FingerprintCatalogue::snapshot() const {
    ensureLoaded();
    std::lock_guard lock(mutex_);
    return index_;
}

CatalogueMatch FingerprintCatalogue::lookup(const std::vector<SpectralPeak>& takePeaks) const {
    std::shared_ptr<const Index> index = snapshot();
    if (!index || !index->ready) {
        CatalogueMatch match;
        match.status = CatalogueMatch::Status::NoCatalogue;
        return match;
    }
    return lookUpTake(*index->pairs, index->songs, takePeaks);
}

FingerprintCatalogue::Stats FingerprintCatalogue::stats() const {
    Stats stats;
    std::shared_ptr<const Index> index = snapshot();
    if (index) {
        stats.songs = index->songs.size();
        stats.skippedFiles = index->skipped;
        stats.peaks = index->pairs ? index->pairs->peakCount() : 0;
        stats.landmarks = index->pairs ? index->pairs->landmarks() : 0;
        stats.audioSeconds = index->audioSeconds;
    }
    {
        std::error_code ec;
        auto size = fs::file_size(indexPath(), ec);
        if (!ec) stats.bytesOnDisk += size, stats.indexBytes = size;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        auto size = fs::file_size(databasePath_.string() + suffix, ec);
        if (!ec) stats.bytesOnDisk += size;
    }
    return stats;
}

}  // namespace sondrift::services

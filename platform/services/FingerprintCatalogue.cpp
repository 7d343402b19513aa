#include "platform/services/FingerprintCatalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <future>
#include <map>
#include <unordered_map>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/SongTags.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

using Fingerprinter = LandmarkFingerprinter;

// Bumped whenever the peaks change meaning; a catalogue of another version is rebuilt.
constexpr const char* kFingerprintVersion = "2";

// The take is tried at these speeds relative to the song, nearest first; neighbouring
// speeds are close enough that every speed within ±2.4 % lines up with one of them.
constexpr double kSpeeds[] = {1.0, 0.993, 1.007, 0.986, 1.014, 0.979, 1.021};
// A match needs this many landmarks lined up at one offset, and the score of the best other
// song (what chance alignment reaches in this catalogue) well below its own: kMinRatio times
// below, or kStrongRatio times below for a score of kStrongScore or more. (Tuned on the
// recognition benchmark: no false positive on held-out songs in any condition.)
constexpr int kMinScore = 10;
constexpr double kMinRatio = 3.0;
constexpr int kStrongScore = 20;
constexpr double kStrongRatio = 2.0;
// A score this clear at the normal speed needs no other speed.
constexpr int kSureScore = 40;

// A vote is the song's index above the offset of the take in the song (in frames, biased so
// that a take starting just before the song stays positive).
constexpr int kOffsetBits = 26;
constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kOffsetBits) - 1;
constexpr std::uint32_t kOffsetBias = 1u << 24;

// Sorts keys of `bits` significant bits, 11 bits a pass (a lookup sorts hundreds of
// thousands of votes; this is several times faster than a comparison sort).
void radixSort(std::vector<std::uint64_t>& keys, int bits) {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
    std::vector<std::uint64_t> scratch(keys.size());
    std::vector<std::size_t> counts(kBuckets);
    for (int shift = 0; shift < bits; shift += kDigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (std::uint64_t key : keys) ++counts[(key >> shift) & (kBuckets - 1)];
        std::size_t total = 0;
        for (std::size_t& count : counts) {
            std::size_t here = count;
            count = total;
            total += here;
        }
        for (std::uint64_t key : keys) scratch[counts[(key >> shift) & (kBuckets - 1)]++] = key;
        keys.swap(scratch);
    }
}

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

Db openDatabase(const fs::path& path, bool create) {
    std::error_code ec;
    if (create) fs::create_directories(path.parent_path(), ec);
    else if (!fs::exists(path, ec)) return nullptr;
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
        core::logLine("Catalogue: cannot open %s: %s", path.c_str(), raw ? sqlite3_errmsg(raw) : "");
        sqlite3_close_v2(raw);
        return nullptr;
    }
    Db db(raw);
    sqlite3_busy_timeout(raw, 5000);
    exec(raw, "PRAGMA journal_mode = WAL");
    exec(raw, "PRAGMA synchronous = NORMAL");
    exec(raw, "PRAGMA foreign_keys = ON");
    if (!exec(raw,
              "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
              "CREATE TABLE IF NOT EXISTS covers (id INTEGER PRIMARY KEY, digest INTEGER UNIQUE "
              "NOT NULL, png BLOB NOT NULL);"
              "CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL,"
              " size INTEGER NOT NULL, mtime INTEGER NOT NULL, failed INTEGER NOT NULL DEFAULT 0,"
              " title TEXT, artist TEXT, albumArtist TEXT, album TEXT, trackNumber TEXT,"
              " genre TEXT, year TEXT, duration REAL, coverId INTEGER REFERENCES covers(id),"
              " peaks BLOB)"))
        return nullptr;
    return db;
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

std::int64_t modificationTime(const fs::path& path, std::error_code& ec) {
    auto time = fs::last_write_time(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

// One file's fingerprint, made on a worker thread.
struct Fingerprinted {
    bool ok = false;
    std::string reason;
    media::SongTags tags;
    std::vector<SpectralPeak> peaks;
    double seconds = 0;
};

Fingerprinted fingerprintFile(const fs::path& path, const std::atomic<bool>& cancelled) {
    Fingerprinted result;
    std::string error;
    auto decoder = media::AudioDecoder::open(path, Fingerprinter::kSampleRate, 1, &error);
    if (!decoder) {
        result.reason = error.empty() ? "cannot open" : error;
        return result;
    }
    std::vector<float> samples;
    std::vector<float> block(1 << 16);
    while (!cancelled) {
        std::int64_t read = decoder->readFloat(block.data(), static_cast<std::int64_t>(block.size()));
        if (read < 0) {
            result.reason = "cannot decode";
            return result;
        }
        if (read == 0) break;
        samples.insert(samples.end(), block.begin(), block.begin() + read);
    }
    if (cancelled) {
        result.reason = "cancelled";
        return result;
    }
    if (samples.size() < static_cast<std::size_t>(Fingerprinter::kFftSize)) {
        result.reason = "no audio";
        return result;
    }
    media::readSongTags(path, result.tags);
    result.seconds = double(samples.size()) / Fingerprinter::kSampleRate;
    result.peaks = Fingerprinter::peaks(samples.data(), samples.size(), Fingerprinter::kCatalogueDensity);
    result.ok = true;
    return result;
}

}  // namespace

struct FingerprintCatalogue::Index {
    struct Entry {
        std::uint32_t song;
        std::uint32_t frame;
    };
    bool ready = false;
    std::vector<std::shared_ptr<const CatalogueSong>> songs;
    std::vector<std::uint32_t> bucketStart;  // 2^kHashBits + 1
    std::vector<Entry> entries;
    std::size_t peaks = 0;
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

    Db db = openDatabase(databasePath_, true);
    if (!db) {
        indexing_ = false;
        report();
        if (result) *result = update;
        return;
    }
    if (metaValue(db.get(), "version") != kFingerprintVersion) {
        exec(db.get(), "DELETE FROM songs; DELETE FROM covers; DELETE FROM meta");
        setMetaValue(db.get(), "version", kFingerprintVersion);
    }

    struct Known {
        std::int64_t id, size, mtime;
    };
    std::unordered_map<std::string, Known> known;
    {
        SqliteStatement select(db.get(), "SELECT id, path, size, mtime FROM songs");
        while (select.step())
            known[select.text(1)] = {select.int64(0), select.int64(2), select.int64(3)};
    }
    struct Item {
        fs::path path;
        std::int64_t size, mtime;
        bool isNew;
    };
    std::vector<Item> work;
    for (const fs::path& path : media::MusicLibrary::songFiles(musicFolder_)) {
        std::error_code ec;
        auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
        if (ec) continue;
        std::int64_t mtime = modificationTime(path, ec);
        if (ec) continue;
        auto found = known.find(path.string());
        if (found != known.end()) {
            bool same = found->second.size == size && found->second.mtime == mtime;
            known.erase(found);
            if (same) {
                ++update.unchanged;
                continue;
            }
            work.push_back({path, size, mtime, false});
        } else {
            work.push_back({path, size, mtime, true});
        }
    }
    // What is left of the known files went away.
    if (!known.empty()) {
        exec(db.get(), "BEGIN");
        SqliteStatement remove(db.get(), "DELETE FROM songs WHERE id = ?");
        for (const auto& [path, entry] : known) {
            remove.reset();
            remove.bind(1, entry.id);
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
            if (!insert.run())
                core::logLine("Catalogue: cannot store %s: %s", item.path.c_str(), insert.error().c_str());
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
    update.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    indexing_ = false;
    report();
    if (result) *result = update;
}

std::shared_ptr<const FingerprintCatalogue::Index> FingerprintCatalogue::loadIndex(void* handle) const {
    auto index = std::make_shared<Index>();
    auto* db = static_cast<sqlite3*>(handle);
    if (!db) return index;
    index->ready = metaValue(db, "complete") == "1" && metaValue(db, "version") == kFingerprintVersion;

    std::map<std::int64_t, std::shared_ptr<const std::vector<std::uint8_t>>> covers;
    {
        SqliteStatement select(db, "SELECT id, png FROM covers");
        while (select.step())
            covers[select.int64(0)] =
                std::make_shared<const std::vector<std::uint8_t>>(select.blob(1));
    }
    std::vector<std::vector<Landmark>> landmarks;
    std::vector<std::uint32_t> counts(std::size_t(1) << Fingerprinter::kHashBits, 0);
    std::map<std::pair<std::string, std::string>, std::size_t> albums;
    std::vector<std::shared_ptr<CatalogueSong>> songs;
    SqliteStatement select(db,
                           "SELECT id, path, failed, title, artist, albumArtist, album, trackNumber,"
                           " genre, year, duration, coverId, peaks FROM songs ORDER BY path");
    std::vector<SpectralPeak> peaks;
    while (select.step()) {
        if (select.int64(2) != 0) {
            ++index->skipped;
            continue;
        }
        std::vector<std::uint8_t> blob = select.blob(12);
        if (!Fingerprinter::decodePeaks(blob.data(), blob.size(), peaks)) continue;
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
        if (!song->album.empty()) ++albums[{song->albumArtist, song->album}];
        index->peaks += peaks.size();
        index->audioSeconds += song->durationSeconds;
        landmarks.push_back(Fingerprinter::pairs(peaks, Fingerprinter::kCatalogueDensity.fanOut));
        for (const Landmark& landmark : landmarks.back()) ++counts[landmark.hash];
        songs.push_back(std::move(song));
    }
    for (auto& song : songs)
        if (!song->album.empty()) song->albumTrackCount = albums[{song->albumArtist, song->album}];

    index->bucketStart.assign(counts.size() + 1, 0);
    for (std::size_t i = 0; i < counts.size(); ++i)
        index->bucketStart[i + 1] = index->bucketStart[i] + counts[i];
    index->entries.resize(index->bucketStart.back());
    std::vector<std::uint32_t> fill(index->bucketStart.begin(), index->bucketStart.end() - 1);
    for (std::size_t s = 0; s < landmarks.size(); ++s) {
        for (const Landmark& landmark : landmarks[s])
            index->entries[fill[landmark.hash]++] = {static_cast<std::uint32_t>(s), landmark.frame};
        std::vector<Landmark>().swap(landmarks[s]);
    }
    index->songs.assign(songs.begin(), songs.end());
    return index;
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
    CatalogueMatch match;
    std::shared_ptr<const Index> index = snapshot();
    if (!index || !index->ready) {
        match.status = CatalogueMatch::Status::NoCatalogue;
        return match;
    }
    if (index->songs.empty() || takePeaks.empty()) return match;

    struct Best {
        int score = 0;
        std::uint32_t song = 0;
        double offsetFrames = 0;
        double speed = 1.0;
    } best;
    struct Candidate {
        int score = 0;
        std::uint32_t song = 0;
        double offsetFrames = 0;
    };
    // The best few songs at one speed, best first.
    struct SpeedResult {
        double speed = 1.0;
        std::vector<Candidate> top;
        int score() const { return top.empty() ? 0 : top.front().score; }
        int runnerUp() const { return top.size() < 2 ? 0 : top[1].score; }
    };
    constexpr std::size_t kCandidates = 4;
    const int songBits = std::max(1, static_cast<int>(std::bit_width(index->songs.size())));
    // Votes carry the landmark's hash too while it fits (up to 2^18 songs).
    const int hashBits = kOffsetBits + songBits + static_cast<int>(Fingerprinter::kHashBits) <= 64
                             ? static_cast<int>(Fingerprinter::kHashBits)
                             : 0;
    // Votes for (song, offset) pairs at one speed; the best song and the runner-up.
    auto scoreAtSpeed = [&](double speed) {
        std::vector<Landmark> landmarks =
            Fingerprinter::pairs(takePeaks, Fingerprinter::kTakeDensity.fanOut, speed);
        std::vector<std::uint64_t> votes;
        for (const Landmark& landmark : landmarks) {
            std::uint32_t begin = index->bucketStart[landmark.hash];
            std::uint32_t end = index->bucketStart[landmark.hash + 1];
            for (std::uint32_t e = begin; e < end; ++e) {
                const Index::Entry& entry = index->entries[e];
                std::uint64_t offset = std::uint64_t(entry.frame) + kOffsetBias - landmark.frame;
                votes.push_back((((std::uint64_t(entry.song) << kOffsetBits) | (offset & kOffsetMask)) << hashBits) |
                                (hashBits ? landmark.hash : 0));
            }
        }
        radixSort(votes, kOffsetBits + songBits + hashBits);
        // Runs of votes for one (song, offset), each hash counted once: a pattern that repeats
        // (a drum loop, a held chord) lines up at many offsets with the same few hashes and
        // must not outweigh a take whose many different landmarks line up. Then each
        // offset's score with its two neighbours, so that a take whose frames fall between
        // the song's still counts whole.
        std::vector<std::pair<std::uint64_t, int>> runs;
        for (std::size_t i = 0; i < votes.size();) {
            const std::uint64_t key = votes[i] >> hashBits;
            int distinct = 0;
            std::size_t j = i;
            while (j < votes.size() && (votes[j] >> hashBits) == key) {
                if (j == i || votes[j] != votes[j - 1]) ++distinct;
                ++j;
            }
            runs.emplace_back(key, distinct);
            i = j;
        }
        SpeedResult result;
        result.speed = speed;
        std::uint32_t currentSong = UINT32_MAX;
        int currentBest = 0;
        double currentOffset = 0;
        auto closeSong = [&] {
            if (currentSong == UINT32_MAX) return;
            auto& top = result.top;
            auto at = std::find_if(top.begin(), top.end(),
                                   [&](const Candidate& c) { return currentBest > c.score; });
            if (at == top.end() && top.size() >= kCandidates) return;
            top.insert(at, {currentBest, currentSong, currentOffset});
            if (top.size() > kCandidates) top.pop_back();
        };
        for (std::size_t i = 0; i < runs.size(); ++i) {
            auto song = static_cast<std::uint32_t>(runs[i].first >> kOffsetBits);
            if (song != currentSong) {
                closeSong();
                currentSong = song;
                currentBest = 0;
            }
            int before = i > 0 && runs[i - 1].first + 1 == runs[i].first ? runs[i - 1].second : 0;
            int after = i + 1 < runs.size() && runs[i + 1].first == runs[i].first + 1 ? runs[i + 1].second : 0;
            int score = before + runs[i].second + after;
            if (score > currentBest) {
                currentBest = score;
                double centre = double(runs[i].first & kOffsetMask) - kOffsetBias;
                currentOffset = centre + double(after - before) / score;
            }
        }
        closeSong();
        return result;
    };

    // The normal speed first: a clear match there needs no other. Otherwise the other speeds
    // are tried at once, each on its own thread.
    std::vector<SpeedResult> perSpeed{scoreAtSpeed(kSpeeds[0])};
    const SpeedResult& normal = perSpeed.front();
    if (normal.score() < kSureScore || normal.score() < 2 * kStrongRatio * normal.runnerUp()) {
        std::vector<std::future<SpeedResult>> others;
        for (std::size_t i = 1; i < std::size(kSpeeds); ++i)
            others.push_back(std::async(std::launch::async, scoreAtSpeed, kSpeeds[i]));
        for (auto& other : others) perSpeed.push_back(other.get());
    }
    for (const SpeedResult& result : perSpeed)
        if (result.score() > best.score)
            best = {result.score(), result.top[0].song, result.top[0].offsetFrames, result.speed};
    // The runner-up is the best score of any other song at any speed. A copy of the same
    // recording (the same song in two files) lines up at the same offset and speed with a
    // like score: it does not make the match doubtful.
    int runnerUp = 0;
    for (const SpeedResult& result : perSpeed)
        for (const Candidate& candidate : result.top) {
            if (candidate.song == best.song) continue;
            bool sameRecording = result.speed == best.speed && 2 * candidate.score >= best.score &&
                                 std::abs(candidate.offsetFrames - best.offsetFrames) <= 2.0;
            if (sameRecording) continue;
            runnerUp = std::max(runnerUp, candidate.score);
            break;
        }

    match.score = best.score;
    match.runnerUpScore = runnerUp;
    if (best.score == 0) return match;
    match.candidate = index->songs[best.song];
    match.offsetSeconds = std::max(0.0, best.offsetFrames * Fingerprinter::kSecondsPerFrame);
    match.speed = best.speed;
    bool clear = best.score >= kMinRatio * runnerUp ||
                 (best.score >= kStrongScore && best.score >= kStrongRatio * runnerUp);
    if (best.score < kMinScore || !clear) return match;
    match.status = CatalogueMatch::Status::Match;
    match.song = match.candidate;
    return match;
}

FingerprintCatalogue::Stats FingerprintCatalogue::stats() const {
    Stats stats;
    std::shared_ptr<const Index> index = snapshot();
    if (index) {
        stats.songs = index->songs.size();
        stats.skippedFiles = index->skipped;
        stats.peaks = index->peaks;
        stats.landmarks = index->entries.size();
        stats.audioSeconds = index->audioSeconds;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        auto size = fs::file_size(databasePath_.string() + suffix, ec);
        if (!ec) stats.bytesOnDisk += size;
    }
    return stats;
}

}  // namespace sondrift::services

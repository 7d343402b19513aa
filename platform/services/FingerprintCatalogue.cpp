#include "platform/services/FingerprintCatalogue.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/AppHome.h"
#include "platform/core/Error.h"
#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/SongTags.h"
#include "platform/services/LandmarkIndex.h"
#include "platform/services/MusicFolderScan.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

using Fingerprinter = LandmarkFingerprinter;

// Bumped whenever the peaks change meaning; a catalogue of another version is rebuilt.
constexpr const char* kFingerprintVersion = "4";

// The take is tried at speeds relative to the song 0.7 % apart, so that every speed within
// ±2.4 % lines up with one of them: first the normal speed; then, unless that was a sure
// match, the coarse speeds 1.4 % either side; then, only when the clearest candidate so far
// looks promising without being sure, the two fine speeds either side of its speed (a take
// between two coarse speeds can match at the wrong one of a song's repeats). A take of a song
// that is not in the catalogue seldom looks promising, so it mostly costs three speeds.
constexpr double kNormalSpeed[] = {1.0};
constexpr double kCoarseSpeeds[] = {0.986, 1.014};
constexpr double kFineStep = 0.007;
// The best few songs of each speed's votes are checked peak by peak.
constexpr std::size_t kCandidates = 8;
// How many of a take's peaks a second are paired (all of them are checked peak by peak). In
// a small catalogue more pairs find more of a song's landmarks in a noisy take; in a large
// one each pair also draws chance votes from more songs, and the take's weaker peaks, which
// noise makes, add more of those than of the song's. So the take pairs its strongest
// kPairedPeaks a second while the catalogue's buckets hold up to kPairedBucket landmarks on
// average, fewer (with the square root of the mean) beyond, down to kPairedPeaksLeast: 120 at
// 2.5 hours of music, about 80 at 12 hours, 50 at 100 hours. Chosen on the recognition
// benchmark's development corpus at those three sizes.
constexpr int kPairedPeaks = LandmarkFingerprinter::kTakeDensity.peaksPerSecond;
constexpr double kPairedBucket = 4.0;
constexpr int kPairedPeaksLeast = 50;
// A take's landmark is also looked up with its time difference one frame shorter and longer:
// the take's frames fall between the song's, and a pair's two peaks can round apart.
constexpr int kTimeProbe = 1;
// Hashes that many songs share say little and cost the most: a bucket with more than
// kCommonFactor times the mean landmarks of a used bucket (and at least kCommonFloor) is
// not looked up.
constexpr std::size_t kCommonFactor = 10;
constexpr std::size_t kCommonFloor = 100;
// The most votes one speed gathers. The rarest hashes say the most: when a take's buckets
// hold more, the largest are left out, so that a lookup in a large catalogue stays quick.
constexpr std::size_t kVoteBudget = 200000;
// The decision. A candidate is a match when its peaks stand kMatchZ above chance
// (checkAlignment), or when at least kVotedZ above and kVotedScore landmarks line up (a phone
// codec blurs the peaks but keeps their pairs) with kVotedRatio times the votes of any other
// song. Calibrated on the recognition benchmark: no held-out song passes in any of its
// conditions. A candidate whose alignment is kSureConfidence times as clear at the normal
// speed needs no other speed; one kPromisingConfidence as clear is worth the fine speeds.
constexpr double kMatchZ = 20.0;
constexpr double kVotedZ = 8.0;
constexpr int kVotedScore = 30;
constexpr double kVotedRatio = 3.0;
// In noise neither the alignment nor the votes alone may stand out enough, but together they
// do: a candidate at least kVotedZ above chance is also a match when its alignment's z plus
// kRatioWeight times its votes' ratio to any other song's (counted up to kVotedRatio) reaches
// kMatchZ. No held-out clip of the development corpus comes within 2.5 of it in any
// condition (the closest: z 13.7 with a ratio of 1.75).
constexpr double kRatioWeight = 2.0;
constexpr double kSureConfidence = 1.25;
constexpr double kPromisingConfidence = 0.6;

// A match must be consistent in time (see the lookup's checkInTime): the take is cut into
// kParts parts by time, and each part's own landmarks vote for places in the matched song. A
// part whose votes gather kPartVotes or more at one place of the song (see kPartStrength),
// and fewer than kPartShare of those at the match's place, shows that the take lines up with the song only
// in part, or at different places in its different parts (a loop two pieces share, pieces of
// one song strung together). A part without such a place (quiet, or drowned in noise) says
// nothing. Chosen on the recognition benchmark's development corpus. (A song that repeats itself
// exactly, or a loop that two pieces share under melodies it drowns, lines up with the take at
// every repeat alike; time does not tell those apart.)
constexpr int kParts = 3;
constexpr int kPartVotes = 8;
constexpr double kPartShare = 0.5;
// A part's own place counts only when it gathers kPartStrength of the votes that the
// strongest part gives the match's place: in a noisy take, chance gathers a few votes
// somewhere in a part that the noise drowned.
constexpr double kPartStrength = 0.5;
// A part's own place this close to the match's is the match's.
constexpr long kPartDriftFrames = 4;

// Takes longer than this many frames (16 s) vote with their first kTakeFrames only.
constexpr std::uint32_t kTakeFrames = 1024;

// One bucket of the catalogue's index to read for a take's landmark.
struct Probe {
    std::uint32_t hash;
    std::uint32_t frame;  // the take's anchor frame
    std::uint32_t size;   // landmarks in the bucket
};

// The buffers of one speed's votes. They hold up to about 2 MB (kVoteBudget) and are kept
// between lookups (see ScratchLease): growing them afresh each time costs more than sorting
// the votes.
struct VoteScratch {
    std::vector<Probe> probes;
    std::vector<std::uint32_t> votes, sorted;
    std::vector<std::uint32_t> counts;
};

// Lends a VoteScratch from a shared pool for one speed's votes and gives it back.
class ScratchLease {
  public:
    ScratchLease() {
        std::lock_guard lock(mutex());
        auto& free = pool();
        if (free.empty()) {
            scratch_ = std::make_unique<VoteScratch>();
        } else {
            scratch_ = std::move(free.back());
            free.pop_back();
        }
    }
    ~ScratchLease() {
        std::lock_guard lock(mutex());
        pool().push_back(std::move(scratch_));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    VoteScratch& operator*() { return *scratch_; }

  private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::unique_ptr<VoteScratch>>& pool() {
        static std::vector<std::unique_ptr<VoteScratch>> instance;
        return instance;
    }
    std::unique_ptr<VoteScratch> scratch_;
};

// How many landmarks or buckets ahead a lookup asks the memory for what it reads next.
constexpr std::size_t kPrefetchAhead = 8;

// Sorts scratch.votes (numbers of `bits` significant bits) in as few passes of at most
// kDigitBits bits as cover them (two for a 100-hour catalogue), counting every pass's digits in
// one read of the votes first.
void radixSort(VoteScratch& scratch, int bits) {
    constexpr int kDigitBits = 13;
    const int passes = std::max(1, (bits + kDigitBits - 1) / kDigitBits);
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << digitBits;
    const std::uint32_t mask = static_cast<std::uint32_t>(buckets - 1);
    std::vector<std::uint32_t>& keys = scratch.votes;
    scratch.sorted.resize(keys.size());
    scratch.counts.assign(buckets * static_cast<std::size_t>(passes), 0);
    for (std::uint32_t key : keys)
        for (int pass = 0; pass < passes; ++pass) ++scratch.counts[pass * buckets + ((key >> (pass * digitBits)) & mask)];
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t* counts = scratch.counts.data() + pass * buckets;
        std::uint32_t total = 0;
        for (std::size_t digit = 0; digit < buckets; ++digit) {
            const std::uint32_t here = counts[digit];
            counts[digit] = total;
            total += here;
        }
        const int shift = pass * digitBits;
        std::uint32_t* sorted = scratch.sorted.data();
        for (std::uint32_t key : keys) sorted[counts[(key >> shift) & mask]++] = key;
        keys.swap(scratch.sorted);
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

// How well a take's peaks coincide with a song's at one alignment, against chance.
struct Alignment {
    // The sum of the two coincidence counts' distances above their chance levels, in standard
    // deviations (see checkAlignment).
    double z = 0;
    int hits = 0;  // take peaks that fall on one of the song's peaks, within a frame and a bin
};

// Counts the take's peaks (moved to the song's time and frequency scale for `speed`, starting
// at `offset` frames into the song) that land on one of the song's peaks, twice: within a
// frame and a bin, and within a frame in the very bin. The chance level of each count comes
// from the same count with the take slid to many other offsets of the same song, so a song
// whose spectrum resembles the take's (the same key, the same instruments) raises its own
// bar: only a real alignment stands far above its neighbours. The exact count is the sharper
// in noise (a chance hit is a third as likely), the tolerant one keeps a take between two
// tried speeds or blurred by a codec; their distances above chance add up.
Alignment checkAlignment(const LandmarkIndex& pairs, std::size_t songIndex, const std::vector<SpectralPeak>& take,
                         long offset, double speed) {
    Alignment result;
    const long songFrames = static_cast<long>(pairs.songFrames(songIndex));
    if (take.empty() || songFrames == 0) return result;
    constexpr long kShiftRange = 240;  // frames either side (about 4 s)
    constexpr long kShiftStep = 6;
    constexpr long kBins = 256;
    std::vector<std::pair<long, long>> moved;
    moved.reserve(take.size());
    long first = LONG_MAX, last = LONG_MIN;
    for (const SpectralPeak& peak : take) {
        long frame = std::lround(peak.frame * speed), bin = std::lround(peak.bin / speed);
        if (bin < 1 || bin >= kBins - 1) continue;
        moved.emplace_back(frame, bin);
        first = std::min(first, frame);
        last = std::max(last, frame);
    }
    if (moved.empty()) return result;
    const long regionStart = std::max(0L, offset + first - kShiftRange - 1);
    const long regionEnd = std::min(songFrames + 1, offset + last + kShiftRange + 2);
    if (regionEnd <= regionStart) return result;
    const long rows = regionEnd - regionStart;
    // One bit a cell, kBins bits a frame, in two planes: cells within a bin of a song's peak
    // and cells in its bin.
    constexpr long kWords = kBins / 64;
    std::vector<std::uint64_t> near(static_cast<std::size_t>(rows * kWords), 0), exact(near.size(), 0);
    auto word = [&](long t, long b) { return static_cast<std::size_t>(t * kWords + b / 64); };
    auto bit = [](long b) { return std::uint64_t(1) << (b % 64); };
    thread_local std::vector<std::uint32_t> song;
    pairs.peaks(songIndex, static_cast<std::uint32_t>(std::max(0L, regionStart - 1)), static_cast<std::uint32_t>(regionEnd),
                song);
    for (std::uint32_t packed : song) {
        const long frame = LandmarkIndex::frameOf(packed), bin = LandmarkIndex::binOf(packed);
        for (long t = frame - 1; t <= frame + 1; ++t) {
            if (t < regionStart || t >= regionEnd) continue;
            exact[word(t - regionStart, bin)] |= bit(bin);
            for (long b = std::max(0L, bin - 1); b <= std::min(kBins - 1, bin + 1); ++b)
                near[word(t - regionStart, b)] |= bit(b);
        }
    }
    struct Hits {
        double near = 0, exact = 0;
    };
    auto count = [&](long shift) {
        Hits hits;
        for (const auto& [frame, bin] : moved) {
            long t = offset + shift + frame;
            if (t < regionStart || t >= regionEnd) continue;
            std::size_t w = word(t - regionStart, bin);
            hits.near += (near[w] & bit(bin)) ? 1 : 0;
            hits.exact += (exact[w] & bit(bin)) ? 1 : 0;
        }
        return hits;
    };
    const Hits aligned = count(0);
    result.hits = static_cast<int>(aligned.near);
    // The chance level: slides that keep the whole take inside the song.
    Hits sum, squares;
    int slides = 0;
    for (long shift = -kShiftRange; shift <= kShiftRange; shift += kShiftStep) {
        if (std::abs(shift) < 4 * kShiftStep) continue;
        if (offset + shift + first < 0 || offset + shift + last >= songFrames) continue;
        Hits hits = count(shift);
        sum.near += hits.near, squares.near += hits.near * hits.near;
        sum.exact += hits.exact, squares.exact += hits.exact * hits.exact;
        ++slides;
    }
    if (slides < 8) {
        // A take near the song's ends: the song's own peak density gives the chance levels.
        double cells = double(rows) * (LandmarkFingerprinter::highBin() - LandmarkFingerprinter::lowBin());
        auto fromDensity = [&](const std::vector<std::uint64_t>& grid, double hits) {
            double set = 0;
            for (std::uint64_t bits : grid) set += std::popcount(bits);
            double p = std::min(1.0, set / std::max(1.0, cells));
            double chance = p * double(moved.size());
            return (hits - chance) / std::sqrt(std::max(1.0, chance * (1 - p)));
        };
        result.z = fromDensity(near, aligned.near) + fromDensity(exact, aligned.exact);
        return result;
    }
    // Slides of one take are not independent draws: keep the spread from looking smaller than
    // counting noise alone would make it.
    auto fromSlides = [&](double hits, double total, double totalSquares) {
        double chance = total / slides;
        double variance = std::max(0.0, totalSquares / slides - chance * chance);
        return (hits - chance) / std::sqrt(std::max({variance, chance, 1.0}));
    };
    result.z = fromSlides(aligned.near, sum.near, squares.near) + fromSlides(aligned.exact, sum.exact, squares.exact);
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
    options.gapFrames = kTakeFrames;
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
    CatalogueMatch match;
    std::shared_ptr<const Index> index = snapshot();
    if (!index || !index->ready) {
        match.status = CatalogueMatch::Status::NoCatalogue;
        return match;
    }
    if (index->songs.empty() || takePeaks.empty()) return match;

    struct Candidate {
        int score = 0;
        std::uint32_t song = 0;
        double offsetFrames = 0;
    };
    const LandmarkIndex& pairs = *index->pairs;
    const double meanBucket = double(pairs.landmarks()) / double(LandmarkIndex::kHashes);
    const int pairedPeaks = meanBucket <= kPairedBucket
                                ? kPairedPeaks
                                : std::max(kPairedPeaksLeast, static_cast<int>(std::lround(
                                                                  kPairedPeaks * std::sqrt(kPairedBucket / meanBucket))));
    const std::vector<SpectralPeak> pairedTakePeaks = Fingerprinter::strongest(takePeaks, pairedPeaks);
    const std::uint32_t totalFrames = pairs.start(pairs.songs());
    // Votes for (song, offset) pairs at one speed. A vote is a place on the catalogue's time
    // line (a song's offsets follow the one before it), so the votes are plain numbers that
    // a radix sort groups in two or three passes over memory, faster than counting them in a
    // histogram of the whole time line. The best few songs come out.
    // The song whose stretch of the time line holds a place (the last song starting at or
    // before it).
    auto songAt = [&](std::uint32_t place) {
        std::size_t low = 0, high = pairs.songs();
        while (high - low > 1) {
            std::size_t middle = (low + high) / 2;
            (pairs.start(middle) <= place ? low : high) = middle;
        }
        return static_cast<std::uint32_t>(low);
    };
    // The buckets to read for a take's landmarks: each landmark's, with its time difference
    // probed (kTimeProbe). When they hold more than kVoteBudget landmarks, the largest are left
    // out. Answers the landmarks the kept buckets hold.
    auto probesOf = [&](const std::vector<Landmark>& landmarks, std::vector<Probe>& probes) {
        probes.clear();
        std::size_t total = 0;
        for (std::size_t i = 0; i < landmarks.size(); ++i) {
            if (i + kPrefetchAhead < landmarks.size()) pairs.prefetchEntry(landmarks[i + kPrefetchAhead].hash);
            const Landmark& landmark = landmarks[i];
            if (landmark.frame >= kTakeFrames) continue;
            const std::uint32_t dt = landmark.hash & 63u;
            for (int pdt = -kTimeProbe; pdt <= kTimeProbe; ++pdt) {
                long ndt = long(dt) + pdt;
                if (ndt < 1 || ndt > 63) continue;
                std::uint32_t hash = (landmark.hash & ~std::uint32_t(63)) | std::uint32_t(ndt);
                std::uint32_t size = pairs.bucketSize(hash);
                if (size == 0) continue;
                probes.push_back({hash, landmark.frame, size});
                total += size;
            }
        }
        if (total > kVoteBudget) {
            std::sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.size < b.size; });
            std::size_t kept = 0;
            total = 0;
            while (kept < probes.size() && total + probes[kept].size <= kVoteBudget) total += probes[kept++].size;
            probes.resize(kept);
        }
        return total;
    };
    // Calls read(probe) for each probe in order, asking the memory for the buckets ahead.
    auto readProbes = [&](const std::vector<Probe>& probes, const auto& read) {
        const std::size_t count = probes.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 * kPrefetchAhead < count) pairs.prefetchEntry(probes[i + 2 * kPrefetchAhead].hash);
            if (i + kPrefetchAhead < count) pairs.prefetchPlaces(probes[i + kPrefetchAhead].hash);
            read(probes[i]);
        }
    };
    const int voteBits = std::max(1, static_cast<int>(std::bit_width(std::uint64_t(totalFrames) + kTakeFrames + 2)));
    // The best songs of a speed's votes; `read` receives the buckets the votes were read from.
    auto scoreAtSpeed = [&](double speed, std::vector<Probe>& read) {
        std::vector<Candidate> leading;
        std::vector<Landmark> landmarks =
            Fingerprinter::pairs(pairedTakePeaks, Fingerprinter::kTakeDensity.fanOut, speed);
        ScratchLease scratch;
        std::vector<Probe>& probes = (*scratch).probes;
        const std::size_t total = probesOf(landmarks, probes);
        std::vector<std::uint32_t>& votes = (*scratch).votes;
        votes.resize(total);
        std::uint32_t* filled = votes.data();
        readProbes(probes, [&](const Probe& probe) {
            const std::uint32_t shift = 1 + kTakeFrames - probe.frame;
            std::uint32_t* out = filled;
            pairs.forEachPlace(probe.hash, [&out, shift](std::uint32_t place) { *out++ = place + shift; });
            filled = out;
        });
        votes.resize(static_cast<std::size_t>(filled - votes.data()));
        radixSort(*scratch, voteBits);
        // Each offset's count with its two neighbours, so that a take whose frames fall
        // between the song's still counts whole; the best offset of each song. The runs of
        // equal votes are read in one pass, three at a time, within each cluster of votes no
        // more than a place apart: a vote further than that from any other scores one and
        // adds to no other's count, and most votes are such. The places ascend, so the songs
        // do: each song's best is the last candidate until the song changes.
        const std::uint32_t* sorted = votes.data();
        const std::size_t count = votes.size();
        std::uint32_t song = 0;
        bool songKnown = false;
        auto scoreCluster = [&](std::size_t from, std::size_t to) {
            auto runAt = [&](std::size_t& i, std::uint32_t& place, int& count) {
                if (i >= to) return false;
                std::size_t j = i;
                while (j < to && sorted[j] == sorted[i]) ++j;
                place = sorted[i];
                count = static_cast<int>(j - i);
                i = j;
                return true;
            };
            std::size_t next = from;
            std::uint32_t previousAt = 0, at = 0, nextAt = 0;
            int previousCount = 0, here = 0, nextCount = 0;
            bool haveNext = runAt(next, nextAt, nextCount);
            while (haveNext) {
                previousAt = at, previousCount = here;
                at = nextAt, here = nextCount;
                haveNext = runAt(next, nextAt, nextCount);
                int before = previousCount > 0 && previousAt + 1 == at ? previousCount : 0;
                int after = haveNext && nextAt == at + 1 ? nextCount : 0;
                int score = before + here + after;
                if (score < 3 || here < before || here < after) continue;
                long global = long(at) - 1 - long(kTakeFrames);
                if (global < 0) continue;
                const auto place = static_cast<std::uint32_t>(global);
                if (!songKnown || pairs.start(song) > place || (song + 1 < pairs.songs() && pairs.start(song + 1) <= place))
                    song = songAt(place), songKnown = true;
                if (song >= index->songs.size()) continue;
                if (leading.empty() || leading.back().song != song) leading.push_back({0, song, 0});
                Candidate& best = leading.back();
                if (score > best.score) {
                    best.score = score;
                    best.offsetFrames = double(global - long(pairs.start(song))) + double(after - before) / score;
                }
            }
        };
        for (std::size_t first = 0; first < count;) {
            std::size_t last = first + 1;
            while (last < count && sorted[last] - sorted[last - 1] <= 1) ++last;
            if (last - first >= 3) scoreCluster(first, last);
            first = last;
        }
        std::size_t keep = std::min(kCandidates, leading.size());
        std::partial_sort(leading.begin(), leading.begin() + static_cast<std::ptrdiff_t>(keep), leading.end(),
                          [](const Candidate& x, const Candidate& y) {
                              return x.score != y.score ? x.score > y.score : x.song < y.song;
                          });
        leading.resize(keep);
        read = probes;
        return leading;
    };

    // Every speed's best songs are checked peak by peak (checkAlignment); the clearest
    // candidate wins if it is clear enough. The speeds of a stage (see kCoarseSpeeds) run at
    // once, each on its own thread.
    struct Checked {
        Candidate candidate;
        double speed = 1.0;
        Alignment alignment;
        // The buckets the votes at this speed were read from (the check in time reads them again).
        std::shared_ptr<const std::vector<Probe>> probes;
        // 1 or more is a match: the larger of the alignment's and the votes' clearness.
        // Votes count only well clear of every other song's (songs of one tempo and key
        // line up with each other's landmarks too).
        double confidence(int otherVotes) const {
            bool voted = alignment.z >= kVotedZ && candidate.score >= kVotedRatio * otherVotes;
            double ratio = std::min(kVotedRatio, double(candidate.score) / std::max(1, otherVotes));
            double together = alignment.z >= kVotedZ ? (alignment.z + kRatioWeight * ratio) / kMatchZ : 0.0;
            return std::max({alignment.z / kMatchZ, voted ? double(candidate.score) / kVotedScore : 0.0, together});
        }
    };
    auto checkSpeed = [&](double speed) {
        std::vector<Checked> checks;
        auto probes = std::make_shared<std::vector<Probe>>();
        for (const Candidate& candidate : scoreAtSpeed(speed, *probes))
            checks.push_back({candidate, speed,
                              checkAlignment(pairs, candidate.song, takePeaks,
                                             std::lround(candidate.offsetFrames), speed),
                              probes});
        return checks;
    };
    std::vector<Checked> checked;
    // The most votes of another song. A copy of the same recording (the same song in two
    // files) lines up at the same offset and speed with like votes: it does not count.
    auto otherVotes = [&](const Checked& entry) {
        int most = 0;
        for (const Checked& other : checked) {
            if (other.candidate.song == entry.candidate.song) continue;
            bool copy = other.speed == entry.speed && 2 * other.candidate.score >= entry.candidate.score &&
                        std::abs(other.candidate.offsetFrames - entry.candidate.offsetFrames) <= 2.0;
            if (!copy) most = std::max(most, other.candidate.score);
        }
        return most;
    };
    const Checked* top = nullptr;
    double topConfidence = 0;
    auto runStage = [&](std::span<const double> speeds) {
        std::vector<std::future<std::vector<Checked>>> running;
        for (std::size_t i = 1; i < speeds.size(); ++i)
            running.push_back(std::async(std::launch::async, checkSpeed, speeds[i]));
        std::vector<Checked> here = checkSpeed(speeds[0]);
        checked.insert(checked.end(), here.begin(), here.end());
        for (auto& other : running) {
            std::vector<Checked> there = other.get();
            checked.insert(checked.end(), there.begin(), there.end());
        }
        top = nullptr;
        topConfidence = 0;
        for (const Checked& entry : checked) {
            double confidence = entry.confidence(otherVotes(entry));
            if (!top || confidence > topConfidence) top = &entry, topConfidence = confidence;
        }
    };
    // Sure is an alignment far above chance: votes alone can favour one of a song's repeats
    // when the take is a little fast or slow.
    auto sure = [&] { return top && top->alignment.z >= kSureConfidence * kMatchZ; };
    runStage(kNormalSpeed);
    if (!sure()) runStage(kCoarseSpeeds);
    if (!sure() && topConfidence >= kPromisingConfidence) {
        const double fine[] = {top->speed - kFineStep, top->speed + kFineStep};
        runStage(fine);
    }
    // The smallest share, over the take's parts, of a part's votes at the match's place against
    // its votes at its own best place in the song (1 when no part has a clear place of its own).
    auto checkInTime = [&](const Checked& entry) {
        const std::uint32_t song = entry.candidate.song;
        const long songBegin = pairs.start(song), songEnd = pairs.start(song + 1);
        const long offset = std::lround(entry.candidate.offsetFrames);
        // The buckets each part reads, as the votes read them (none: no part has a place).
        const std::vector<Probe>& probes = *entry.probes;
        if (probes.empty()) return 1.0;
        const std::uint32_t first = takePeaks.front().frame, span = takePeaks.back().frame - first + 1;
        double weakest = 1.0;
        // Each part's votes in the song, read in one pass over the buckets (a bucket's places
        // ascend: it is read up to the song's end only).
        std::array<std::vector<long>, kParts> partOffsets;
        std::array<std::uint32_t, kParts + 1> bounds;
        for (int k = 0; k <= kParts; ++k) bounds[k] = first + span * k / kParts;
        readProbes(probes, [&](const Probe& probe) {
            int k = 0;
            while (k < kParts && !(probe.frame >= bounds[k] && probe.frame < bounds[k + 1])) ++k;
            if (k == kParts) return;
            std::vector<long>& offsets = partOffsets[k];
            pairs.forEachPlaceBefore(probe.hash, static_cast<std::uint32_t>(songEnd), [&](std::uint32_t place) {
                if (long(place) >= songBegin) offsets.push_back(long(place) - songBegin - long(probe.frame));
            });
        });
        // Each part's votes at its own best place and at the match's.
        struct Part {
            long best, here;
        };
        std::vector<Part> parts;
        long strongestHere = 0;
        for (int k = 0; k < kParts; ++k) {
            std::vector<long>& offsets = partOffsets[k];
            std::sort(offsets.begin(), offsets.end());
            // Votes at a place with its two neighbours, as the lookup counts them.
            auto around = [&](long at) {
                return std::upper_bound(offsets.begin(), offsets.end(), at + 1) -
                       std::lower_bound(offsets.begin(), offsets.end(), at - 1);
            };
            long best = 0, bestAt = offset;
            for (std::size_t i = 0; i < offsets.size(); ++i)
                if ((i == 0 || offsets[i] != offsets[i - 1]) && around(offsets[i]) > best)
                    best = around(offsets[i]), bestAt = offsets[i];
            // A take a little fast or slow drifts by a frame or two between its parts: a part's
            // own place that close is the match's.
            const long here = std::abs(bestAt - offset) <= kPartDriftFrames ? best : static_cast<long>(around(offset));
            parts.push_back({best, here});
            strongestHere = std::max(strongestHere, parts.back().here);
        }
        for (const Part& part : parts)
            if (part.best >= kPartVotes && part.best >= kPartStrength * strongestHere)
                weakest = std::min(weakest, double(part.here) / double(part.best));
        return weakest;
    };
    if (!top) return match;
    match.runnerUpScore = otherVotes(*top);
    match.score = top->candidate.score;
    match.alignmentZ = top->alignment.z;
    match.candidate = index->songs[top->candidate.song];
    match.offsetSeconds = std::max(0.0, top->candidate.offsetFrames * Fingerprinter::kSecondsPerFrame);
    match.speed = top->speed;
    if (topConfidence < 1.0) return match;
    // A strong match must also be one in time (checkInTime).
    match.weakestPartShare = checkInTime(*top);
    if (match.weakestPartShare < kPartShare) return match;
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

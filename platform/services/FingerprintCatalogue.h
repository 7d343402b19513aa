#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MediaItem.h"
#include "platform/services/LandmarkFingerprinter.h"

namespace sondrift::services {

class LandmarkIndex;

// One song of the catalogue, with what its tags say.
struct CatalogueSong {
    std::int64_t rowId = 0;
    std::filesystem::path path;
    // The music library's persistent identifier of the file (from its path in the folder).
    std::uint64_t persistentID = 0;
    std::string title;  // the file's stem when the tags have no title
    std::string artist;
    std::string albumArtist;  // the album artist tag, else the artist
    std::string album;
    std::string trackNumber;
    std::string genre;
    std::string year;
    double durationSeconds = 0;
    // The cover as a PNG thumbnail (at most 170 pixels a side); empty without a cover.
    std::shared_ptr<const std::vector<std::uint8_t>> coverPNG;
    // How many catalogue songs share this song's album (1 for a song without an album).
    std::size_t albumTrackCount = 1;
};

// What a lookup found.
struct CatalogueMatch {
    enum class Status {
        Match,        // the take is `song` from `offsetSeconds` on
        NoMatch,      // the take is none of the catalogue's songs
        NoCatalogue,  // no catalogue yet: the first indexing of the music folder has not ended
    };
    Status status = Status::NoMatch;
    std::shared_ptr<const CatalogueSong> song;
    double offsetSeconds = 0;  // where the take starts in the song (or in the candidate)
    double speed = 1.0;        // the take's speed relative to the song
    int score = 0;             // landmarks of the take that line up with the song
    int runnerUpScore = 0;     // the best score of any other song
    // How far the take's peaks that fall on the song's stand above chance, in standard
    // deviations (see the lookup's decision).
    double alignmentZ = 0;
    // How a strong alignment holds in time (for tuning): the smallest share, over the take's
    // parts, of a part's votes at the match's place against those at its own best place in the
    // song (1 for a part whose peaks line up better at the match's place; 0 when the alignment
    // was not strong enough to ask).
    double weakestPartShare = 0;
    // How far the candidate's coinciding peaks stand from the song's own levels, in dB (see the
    // lookup's decision; -1 when too few coincide to tell).
    double levelSpreadDb = -1;
    // The take's votes at its best other place in the song against those at the match's, and
    // how far the take's peaks stand above chance there (0 when not asked; for tuning).
    double elsewhereShare = 0;
    double elsewhereZ = 0;
    // The best-scoring song even when it was not good enough for a match (for tuning).
    std::shared_ptr<const CatalogueSong> candidate;
};

// Where the indexing of the music folder stands.
struct CatalogueProgress {
    bool indexing = false;     // a pass over the music folder is running
    bool ready = false;        // a first pass has ended: lookups answer from the catalogue
    std::size_t filesDone = 0;   // of the files this pass fingerprints (new or changed)
    std::size_t filesTotal = 0;
    std::size_t songs = 0;       // songs in the catalogue (ready or not)
    // The music folder as the last pass found it. While it is missing or cannot be read the
    // catalogue stays as it was (and answers as before): an unplugged drive is not an empty
    // library.
    media::MusicFolderState folder = media::MusicFolderState::Available;
};

// What one pass of the indexing did.
struct CatalogueUpdate {
    std::size_t added = 0;    // new files fingerprinted
    std::size_t changed = 0;  // files whose size or modification time moved, fingerprinted again
    std::size_t removed = 0;  // songs whose file went away
    std::size_t skipped = 0;  // files that could not be read as audio (logged)
    std::size_t unchanged = 0;
    double audioSeconds = 0;  // of the files fingerprinted
    double seconds = 0;       // the pass's wall-clock time
    // Why the pass changed nothing or could not store what it found, in words (the music
    // folder is missing or cannot be read, the catalogue's file cannot be opened, "No space
    // left on device"); empty when everything was stored.
    std::string failure;
};

// The recognition catalogue: every song in the music folder with its tags and cover, kept in an
// SQLite file (WAL) in the caches folder, and beside it the pair index (LandmarkIndex), which a
// lookup reads where it lies and which is the one store of the songs' peaks. The SQLite file
// keeps a song's peaks only from its fingerprinting until an index holds them; a new index is
// written from the older one's peaks and those. When the index is lost or damaged, the songs it
// held are fingerprinted again by the next pass (meanwhile there is no catalogue to answer from).
//
// Indexing runs in the background (startIndexing) or on the caller's thread (update): it
// lists the music folder, fingerprints new files and files whose size or modification time
// changed on several threads, forgets files that went away, and then swaps in a fresh
// index, so lookups never wait for a pass and a restart only fingerprints what changed. A
// file that cannot be read as audio is logged ("Catalogue: skipped <path>: <reason>") and
// remembered, so it is not tried again until it changes.
//
// Thread safety: every public function may be called from any thread. lookup() blocks only
// while the stored catalogue is first loaded into memory (a fraction of a second); it never
// waits for a pass. onProgress is called on the indexing thread.
class FingerprintCatalogue {
  public:
    static constexpr const char* kFileName = "MusicCatalogue.sqlite";

    FingerprintCatalogue(std::filesystem::path databasePath, std::filesystem::path musicFolder);
    ~FingerprintCatalogue();  // stops a running pass and waits for it
    FingerprintCatalogue(const FingerprintCatalogue&) = delete;
    FingerprintCatalogue& operator=(const FingerprintCatalogue&) = delete;

    // The application's catalogue: kFileName in the caches folder, over the music folder. A
    // new one is made when either folder has moved (tests and the command line move them).
    static std::shared_ptr<FingerprintCatalogue> shared();

    const std::filesystem::path& databasePath() const { return databasePath_; }
    const std::filesystem::path& musicFolder() const { return musicFolder_; }

    // Starts a pass in the background unless one is running. threads 0 means one per core.
    void startIndexing(int threads = 0);
    // Runs a pass on the calling thread (after any background pass has ended).
    CatalogueUpdate update(int threads = 0);
    // Waits until no pass is running.
    void waitForIndexing();
    CatalogueProgress progress() const;
    // Called after each file of a pass and when the pass ends; set before starting a pass.
    std::function<void(const CatalogueProgress&)> onProgress;

    // Looks a take's peaks (LandmarkFingerprinter::kTakeDensity) up in the catalogue as it
    // stands (see lookUpTake); "no catalogue yet" until a first pass has ended.
    CatalogueMatch lookup(const std::vector<SpectralPeak>& takePeaks) const;

    struct Stats {
        std::size_t songs = 0;
        std::size_t skippedFiles = 0;
        std::size_t peaks = 0;
        std::size_t landmarks = 0;  // in the in-memory index
        double audioSeconds = 0;
        std::uintmax_t bytesOnDisk = 0;  // the database with its log files and the pair index
        std::uintmax_t indexBytes = 0;   // the pair index alone
    };
    Stats stats() const;

  private:
    struct Index;
    struct Work;
    void runPass(int threads, CatalogueUpdate* result);
    void ensureLoaded() const;
    std::shared_ptr<const Index> snapshot() const;
    std::shared_ptr<const Index> loadIndex(void* db) const;
    // The stored pair index when it was written for this catalogue; else nothing, with why.
    std::shared_ptr<const LandmarkIndex> openPairIndex(void* db, std::string* why) const;
    // A song whose peaks the catalogue kept, as it stood when the pair index read them.
    struct KeptPeaks {
        std::int64_t rowId, size, mtime;
    };
    // Writes the pair index from the peaks the catalogue keeps and those of `older` (may be
    // null); `taken` receives the songs whose kept peaks it holds.
    bool writePairIndex(void* db, std::uint64_t generation, const LandmarkIndex* older,
                        std::vector<KeptPeaks>& taken) const;
    // The stored pair index beside the database (LandmarkIndex).
    std::filesystem::path indexPath() const;
    void report();

    const std::filesystem::path databasePath_;
    const std::filesystem::path musicFolder_;

    mutable std::mutex mutex_;  // guards index_, loaded_, thread_ and the progress fields
    mutable std::condition_variable loadedChanged_;
    mutable std::shared_ptr<const Index> index_;
    mutable bool loaded_ = false;
    mutable bool loading_ = false;
    std::thread thread_;
    std::mutex passMutex_;  // one pass at a time
    // One reader or writer of the pair index's state at a time: a pass's end and a first
    // lookup both may write it.
    mutable std::mutex indexMutex_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> indexing_{false};
    std::atomic<std::size_t> filesDone_{0}, filesTotal_{0};
    std::atomic<media::MusicFolderState> folder_{media::MusicFolderState::Available};
};

}  // namespace sondrift::services

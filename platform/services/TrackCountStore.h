#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace sondrift::services {

// One counted track: the fields of the backend's "Track" records.
struct TrackRecord {
    std::string trackId;      // "TrackId": the track's identifier and tag joined by a hyphen
    std::string trackArtist;  // "TrackArtist": the album artist
    std::string trackAlbum;   // "TrackAlbum"
    std::string trackTitle;   // "TrackTitle"
    std::int64_t timesRecognized = 0;  // "TimesRecognized", a number
    std::vector<std::uint8_t> albumImage;  // "AlbumImage": the cover as PNG bytes
};

// How often each track was recognised, in place of the backend's "Track" records: an SQLite
// file ("Library/Track.sqlite" in the application home, WAL). A damaged file is set aside and
// the counting starts again in a new one (core::SqliteStore).
//
// Counting is one atomic upsert: the first recognition of a track makes its record with the
// count 1 (and its artist, album, title and picture), every later one adds one, so two
// recognitions at once never make two records or lose a count. The top ten orders by the
// count as a number (10 above 9), then by the first recognition.
//
// Thread safety: any thread; the store serialises its statements.
class TrackCountStore {
  public:
    static constexpr const char* kFileName = "Track.sqlite";

    explicit TrackCountStore(std::filesystem::path path);
    ~TrackCountStore();
    TrackCountStore(const TrackCountStore&) = delete;
    TrackCountStore& operator=(const TrackCountStore&) = delete;

    // The application's store in the home's "Library" folder; a new one when the home moved.
    static std::shared_ptr<TrackCountStore> shared();

    // False when the file cannot be opened (the failure is logged; every call then fails).
    bool isOpen() const { return db_ != nullptr; }

    // Counts one recognition and answers the track's new count (0 when it failed). The other
    // fields of an existing record stay as first written.
    std::int64_t countRecognition(const TrackRecord& track);
    std::optional<TrackRecord> track(const std::string& trackId) const;
    // The most recognised tracks, at most `limit`, most first; equal counts in the order
    // their tracks were first recognised.
    std::vector<TrackRecord> topTracks(std::size_t limit = 10) const;

  private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace sondrift::services

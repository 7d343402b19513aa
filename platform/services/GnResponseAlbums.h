#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sondrift::services {

// The recognition kit's result objects: what a lookup answers about the recognised song, in
// the shapes the recognition screens read. Every value comes from the song file's tags; a
// value the tags do not give is an empty text (never a null object), except coverArt(),
// which is null for a song without a picture. The objects are immutable once made: any
// thread may read them.

// The depth of a descriptive value (genre, mood, tempo, origin, artist type). The song files
// carry one level only, so every level answers the same text.
enum class GnDataLevel : int { Level1 = 1, Level2 = 2, Level3 = 3, Level4 = 4 };

// Cover-art sizes: Size170 is the small cover (170 pixels) the recognition screen shows.
enum class GnImageSize : int { Size75 = 1, Size110 = 2, Size170 = 3, Size220 = 4, Size300 = 5 };

class GnName {
  public:
    explicit GnName(std::string display = {}) : display_(std::move(display)) {}
    const std::string& display() const { return display_; }

  private:
    std::string display_;
};

using GnTitle = GnName;

class GnContributor {
  public:
    std::string origin(GnDataLevel) const { return {}; }
    std::string artistType(GnDataLevel) const { return {}; }
};

class GnArtist {
  public:
    explicit GnArtist(std::string name = {})
        : name_(std::make_shared<GnName>(std::move(name))), contributor_(std::make_shared<GnContributor>()) {}
    std::shared_ptr<const GnName> name() const { return name_; }
    std::shared_ptr<const GnContributor> contributor() const { return contributor_; }

  private:
    std::shared_ptr<const GnName> name_;
    std::shared_ptr<const GnContributor> contributor_;
};

class GnExternalId {
  public:
    const std::string& source() const { return source_; }

  private:
    std::string source_;
};

// One picture of a content object. The kit is local: url() is empty and the picture comes as
// bytes (PNG).
class GnAsset {
  public:
    GnAsset(GnImageSize size, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : size_(size), bytes_(std::move(bytes)) {}
    GnImageSize size() const { return size_; }
    std::string url() const { return {}; }
    const std::vector<std::uint8_t>& bytes() const;

  private:
    GnImageSize size_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// The cover art of an album.
class GnContent {
  public:
    explicit GnContent(std::shared_ptr<const std::vector<std::uint8_t>> png) : png_(std::move(png)) {}
    // The picture at a size; the catalogue keeps one thumbnail (at most 170 pixels a side),
    // which every size answers.
    std::shared_ptr<const GnAsset> asset(GnImageSize size) const;

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> png_;
};

// The matched track of a recognised album.
class GnTrack {
  public:
    struct Values {
        std::string title, artist, genre, tui, tuiTag, trackNumber;
        std::uint64_t durationMs = 0, matchPositionMs = 0, currentPositionMs = 0;
        int matchScore = 0;
        std::filesystem::path assetPath;
    };
    explicit GnTrack(Values values);

    std::shared_ptr<const GnTitle> title() const { return title_; }
    std::shared_ptr<const GnArtist> artist() const { return artist_; }
    std::string mood(GnDataLevel) const { return {}; }
    std::string tempo(GnDataLevel) const { return {}; }
    std::string genre(GnDataLevel) const { return values_.genre; }
    const std::string& tui() const { return values_.tui; }
    const std::string& tuiTag() const { return values_.tuiTag; }
    // In milliseconds: the song's length; where the take began in the song; where the song
    // stood when the take ended (the match position plus the take's length).
    std::uint64_t duration() const { return values_.durationMs; }
    std::uint64_t matchPosition() const { return values_.matchPositionMs; }
    std::uint64_t currentPosition() const { return values_.currentPositionMs; }
    std::vector<GnExternalId> externalIds() const { return {}; }
    const std::string& trackNumber() const { return values_.trackNumber; }

    // Beyond the kit's own values: the landmarks that lined up (the match's strength) and
    // the song file the track was recognised in.
    int matchScore() const { return values_.matchScore; }
    const std::filesystem::path& assetPath() const { return values_.assetPath; }

  private:
    Values values_;
    std::shared_ptr<const GnTitle> title_;
    std::shared_ptr<const GnArtist> artist_;
};

// A recognised album with the tracks of it that matched the take (one).
class GnAlbum {
  public:
    struct Values {
        std::string title, artist, genre, tui, tuiTag, year, language;
        unsigned long trackCount = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> coverPNG;  // null without a cover
    };
    GnAlbum(Values values, std::vector<std::shared_ptr<const GnTrack>> tracksMatched);

    std::shared_ptr<const GnTitle> title() const { return title_; }
    std::shared_ptr<const GnArtist> artist() const { return artist_; }
    std::string genre(GnDataLevel) const { return values_.genre; }
    const std::string& tui() const { return values_.tui; }
    const std::string& tuiTag() const { return values_.tuiTag; }
    std::vector<GnExternalId> externalIds() const { return {}; }
    const std::string& year() const { return values_.year; }
    unsigned long trackCount() const { return values_.trackCount; }
    const std::string& language() const { return values_.language; }
    std::shared_ptr<const GnContent> coverArt() const { return coverArt_; }
    const std::vector<std::shared_ptr<const GnTrack>>& tracksMatched() const { return tracksMatched_; }

  private:
    Values values_;
    std::shared_ptr<const GnTitle> title_;
    std::shared_ptr<const GnArtist> artist_;
    std::shared_ptr<const GnContent> coverArt_;
    std::vector<std::shared_ptr<const GnTrack>> tracksMatched_;
};

// The answer of an album lookup: the recognised albums, best first (at most one).
class GnResponseAlbums {
  public:
    explicit GnResponseAlbums(std::vector<std::shared_ptr<const GnAlbum>> albums)
        : albums_(std::move(albums)) {}
    const std::vector<std::shared_ptr<const GnAlbum>>& albums() const { return albums_; }

  private:
    std::vector<std::shared_ptr<const GnAlbum>> albums_;
};

}  // namespace sondrift::services

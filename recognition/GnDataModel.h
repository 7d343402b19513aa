#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sondrift::services {
class GnAlbum;
class GnTrack;
}  // namespace sondrift::services

namespace sondrift::recognition {

// One recognised album and the track of it that matched the take, in the text forms the
// recognition screen shows and shares. The identification queue fills it while the main
// thread may read it: every accessor reads or writes one whole value under the model's lock
// (no lock spans several fields, so a reader may see a model whose track is still filling).
class GnDataModel {
  public:
    using Bytes = std::vector<std::uint8_t>;

#define SONDRIFT_GN_PROPERTY(Type, name, setter) \
    Type name() const {                          \
        std::lock_guard lock(mutex_);            \
        return name##_;                          \
    }                                            \
    void setter(Type value) {                    \
        std::lock_guard lock(mutex_);            \
        name##_ = std::move(value);              \
    }

    SONDRIFT_GN_PROPERTY(std::string, albumArtist, setAlbumArtist)
    SONDRIFT_GN_PROPERTY(std::string, albumGenre, setAlbumGenre)
    SONDRIFT_GN_PROPERTY(std::string, albumID, setAlbumID)
    SONDRIFT_GN_PROPERTY(std::string, albumXID, setAlbumXID)
    SONDRIFT_GN_PROPERTY(std::string, albumYear, setAlbumYear)
    SONDRIFT_GN_PROPERTY(std::string, albumTitle, setAlbumTitle)
    SONDRIFT_GN_PROPERTY(std::string, albumTrackCount, setAlbumTrackCount)
    SONDRIFT_GN_PROPERTY(std::string, albumLanguage, setAlbumLanguage)
    SONDRIFT_GN_PROPERTY(std::string, albumReview, setAlbumReview)
    SONDRIFT_GN_PROPERTY(Bytes, albumImageData, setAlbumImageData)
    SONDRIFT_GN_PROPERTY(std::string, albumImageURLString, setAlbumImageURLString)
    SONDRIFT_GN_PROPERTY(std::string, trackArtist, setTrackArtist)
    SONDRIFT_GN_PROPERTY(std::string, trackMood, setTrackMood)
    SONDRIFT_GN_PROPERTY(Bytes, artistImageData, setArtistImageData)
    SONDRIFT_GN_PROPERTY(std::string, artistImageURLString, setArtistImageURLString)
    SONDRIFT_GN_PROPERTY(std::string, artistBiography, setArtistBiography)
    SONDRIFT_GN_PROPERTY(std::string, currentPosition, setCurrentPosition)
    SONDRIFT_GN_PROPERTY(std::string, trackMatchPosition, setTrackMatchPosition)
    SONDRIFT_GN_PROPERTY(std::string, trackDuration, setTrackDuration)
    SONDRIFT_GN_PROPERTY(std::string, trackTempo, setTrackTempo)
    SONDRIFT_GN_PROPERTY(std::string, trackOrigin, setTrackOrigin)
    SONDRIFT_GN_PROPERTY(std::string, trackGenre, setTrackGenre)
    SONDRIFT_GN_PROPERTY(std::string, trackID, setTrackID)
    SONDRIFT_GN_PROPERTY(std::string, trackXID, setTrackXID)
    SONDRIFT_GN_PROPERTY(std::string, trackNumber, setTrackNumber)
    SONDRIFT_GN_PROPERTY(std::string, trackTitle, setTrackTitle)
    SONDRIFT_GN_PROPERTY(std::string, trackArtistType, setTrackArtistType)

#undef SONDRIFT_GN_PROPERTY

  private:
    mutable std::mutex mutex_;
    std::string albumArtist_, albumGenre_, albumID_, albumXID_, albumYear_, albumTitle_,
        albumTrackCount_, albumLanguage_, albumReview_;
    Bytes albumImageData_;
    std::string albumImageURLString_, trackArtist_, trackMood_;
    Bytes artistImageData_;
    std::string artistImageURLString_, artistBiography_, currentPosition_, trackMatchPosition_,
        trackDuration_, trackTempo_, trackOrigin_, trackGenre_, trackID_, trackXID_, trackNumber_,
        trackTitle_, trackArtistType_;
};

// The album fields (artist to language), in that order, from the kit's album. Answers the
// external identifier seen last for the album (empty without one), which a matched track
// without identifiers of its own takes.
std::string fillAlbumFields(GnDataModel& model, const services::GnAlbum& album);
// The track fields of one matched track, in the order the result processing sets them.
// lastXID is the last external identifier seen for this album; a track with one updates it.
void fillTrackFields(GnDataModel& model, const services::GnTrack& track, std::string& lastXID);
// "%@-%@" of an identifier and its tag.
std::string joinedIdentifier(const std::string& tui, const std::string& tuiTag);

}  // namespace sondrift::recognition

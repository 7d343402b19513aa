/*
 * Copies one recognised album and its matched track from the kit's response objects into a
 * GnDataModel, turning each value into the text the model stores. fillAlbumFields returns the
 * album's first external identifier source. The caller seeds lastXID with that value and passes it
 * to fillTrackFields, so a track without identifiers of its own takes the album's. Each setter
 * takes the model's lock on its own.
 */
#include "recognition/GnDataModel.h"

#include "platform/services/GnResponseAlbums.h"

namespace sondrift::recognition {
namespace {

using services::GnDataLevel;

// Milliseconds as whole seconds, truncated toward zero.
std::string wholeSeconds(std::uint64_t milliseconds) {
    // Integer division truncates: 59999 ms gives "59", 1000 gives "1" and 999 gives "0".
    return std::to_string(milliseconds / 1000);
}

}  // namespace

std::string joinedIdentifier(const std::string& tui, const std::string& tuiTag) {
    return tui + "-" + tuiTag;
}

std::string fillAlbumFields(GnDataModel& model, const services::GnAlbum& album) {
    model.setAlbumArtist(album.artist() ? album.artist()->name()->display() : std::string());
    model.setAlbumGenre(album.genre(GnDataLevel::Level1));
    model.setAlbumID(joinedIdentifier(album.tui(), album.tuiTag()));
    std::string xid;
    // Only the first external identifier's source counts; with none, the album XID is stored
    // empty.
    if (const auto ids = album.externalIds(); !ids.empty()) xid = ids.front().source();
    model.setAlbumXID(xid);
    model.setAlbumYear(album.year());
    model.setAlbumTitle(album.title() ? album.title()->display() : std::string());
    model.setAlbumTrackCount(std::to_string(album.trackCount()));
    model.setAlbumLanguage(album.language());
    return xid;
}

void fillTrackFields(GnDataModel& model, const services::GnTrack& track, std::string& lastXID) {
    const auto artist = track.artist();
    model.setTrackArtist(artist ? artist->name()->display() : std::string());
    model.setTrackMood(track.mood(GnDataLevel::Level1));
    model.setTrackTempo(track.tempo(GnDataLevel::Level1));
    model.setTrackOrigin(artist ? artist->contributor()->origin(GnDataLevel::Level1)
                                : std::string());
    model.setTrackGenre(track.genre(GnDataLevel::Level1));
    model.setTrackID(joinedIdentifier(track.tui(), track.tuiTag()));
    // lastXID changes only when the track has identifiers. With an album XID "a" and a track
    // without any, the track XID stored is "a".
    if (const auto ids = track.externalIds(); !ids.empty()) lastXID = ids.front().source();
    model.setTrackXID(lastXID);
    model.setTrackNumber(track.trackNumber());
    model.setTrackTitle(track.title() ? track.title()->display() : std::string());
    model.setTrackArtistType(artist ? artist->contributor()->artistType(GnDataLevel::Level1)
                                    : std::string());
    model.setTrackMatchPosition(wholeSeconds(track.matchPosition()));
    model.setTrackDuration(wholeSeconds(track.duration()));
    model.setCurrentPosition(wholeSeconds(track.currentPosition()));
}

}  // namespace sondrift::recognition

/*
 * Declares the Metadata entity: eleven stored text and count fields behind accessors, a parent
 * link to History and a lazily loaded CoverArt child. Each setter passes its value through
 * setValue from ManagedObject rather than assigning the field. visitAttributes names the stored
 * fields for the model and the store, and History and CoverArt are friends so they can edit the
 * relationship fields directly when either end is set.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/services/ManagedObject.h"

namespace sondrift::services {

class CoverArt;
class History;

// The texts of one recognition: the album's and the matched track's. Its row holds the key of
// its History and goes when that History is deleted; deleting it deletes its CoverArt.
class Metadata final : public ManagedObject {
  public:
    // The name the model gives this entity, which the store also uses as its table name.
    static constexpr const char* kEntityName = "Metadata";

    const std::string& albumId() const { return albumId_; }
    void setAlbumId(std::string value) { setValue(albumId_, std::move(value)); }
    const std::string& albumTitle() const { return albumTitle_; }
    void setAlbumTitle(std::string value) { setValue(albumTitle_, std::move(value)); }
    const std::string& albumTitleYomi() const { return albumTitleYomi_; }
    void setAlbumTitleYomi(std::string value) { setValue(albumTitleYomi_, std::move(value)); }
    std::uint32_t albumTrackCount() const { return albumTrackCount_; }
    void setAlbumTrackCount(std::uint32_t value) { setValue(albumTrackCount_, value); }
    const std::string& artist() const { return artist_; }
    void setArtist(std::string value) { setValue(artist_, std::move(value)); }
    const std::string& artistBetsumei() const { return artistBetsumei_; }
    void setArtistBetsumei(std::string value) { setValue(artistBetsumei_, std::move(value)); }
    const std::string& artistYomi() const { return artistYomi_; }
    void setArtistYomi(std::string value) { setValue(artistYomi_, std::move(value)); }
    const std::string& genre() const { return genre_; }
    void setGenre(std::string value) { setValue(genre_, std::move(value)); }
    std::uint32_t trackNumber() const { return trackNumber_; }
    void setTrackNumber(std::uint32_t value) { setValue(trackNumber_, value); }
    const std::string& trackTitle() const { return trackTitle_; }
    void setTrackTitle(std::string value) { setValue(trackTitle_, std::move(value)); }
    const std::string& trackTitleYomi() const { return trackTitleYomi_; }
    void setTrackTitleYomi(std::string value) { setValue(trackTitleYomi_, std::move(value)); }

    // To-one, inverse of History::metadata.
    std::shared_ptr<History> history();
    // Passing null detaches the current History, or clears a held key whose History cannot be
    // loaded.
    void setHistory(const std::shared_ptr<History>& history);
    // To-one, inverse of CoverArt::metaData. Setting either end sets the other.
    std::shared_ptr<CoverArt> coverArt();
    // Passing the current picture does nothing; a picture taken from other texts leaves them.
    void setCoverArt(const std::shared_ptr<CoverArt>& coverArt);

    // Visits the eleven stored fields and the history link, in the order the model records them as
    // columns; coverArt is not visited because the CoverArt row holds this object's key.
    void visitAttributes(AttributeVisitor& visitor) override;

  protected:
    void cascadeDeletion(ManagedObjectContext& context) override;

  private:
    std::string albumId_;
    std::string albumTitle_;
    std::string albumTitleYomi_;
    std::uint32_t albumTrackCount_ = 0;
    std::string artist_;
    std::string artistBetsumei_;
    std::string artistYomi_;
    std::string genre_;
    std::uint32_t trackNumber_ = 0;
    std::string trackTitle_;
    std::string trackTitleYomi_;
    // Holds the History row key and, once loaded, the object; a key of 0 means no History.
    ParentLink history_;
    // Meaningful only once coverArtLoaded_ is true; null with the flag set means there is no
    // picture.
    std::shared_ptr<CoverArt> coverArt_;
    bool coverArtLoaded_ = false;

    friend class History;
    friend class CoverArt;
};

}  // namespace sondrift::services

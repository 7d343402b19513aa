/*
 * Implements Metadata's two to-one relationships and names its stored properties. The History end
 * is a parent link faulted in on demand, and setHistory leaves the work to History::setMetadata so
 * both ends change in one place. The CoverArt end is a child fetched once by its metaData column
 * and then cached, with coverArtLoaded_ recording that the fetch was made even when it found
 * nothing.
 */
#include "platform/services/Metadata.h"

#include "platform/services/CoverArt.h"
#include "platform/services/History.h"
#include "platform/services/ManagedObjectContext.h"

namespace sondrift::services {

std::shared_ptr<History> Metadata::history() {
    return std::static_pointer_cast<History>(faultParent(history_, History::kEntityName));
}

void Metadata::setHistory(const std::shared_ptr<History>& history) {
    if (history) {
        // Setting from the History side keeps both ends in step; shared_from_this requires this
        // object to be owned by a shared_ptr.
        history->setMetadata(std::static_pointer_cast<Metadata>(shared_from_this()));
    } else if (auto current = this->history()) {
        current->setMetadata(nullptr);
    } else if (history_.key != 0) {
        history_ = {};
        willChange();
    }
}

std::shared_ptr<CoverArt> Metadata::coverArt() {
    // With objectID 0 no fetch is made and the flag stays unset, so a later call can still fetch
    // once the object has a row.
    if (!coverArtLoaded_ && objectID() != 0) {
        coverArtLoaded_ = true;
        coverArt_ =
            std::static_pointer_cast<CoverArt>(faultChild(CoverArt::kEntityName, "metaData"));
        // The fetched child's back link is pointed at this instance, so its metaData() returns
        // this same object.
        if (coverArt_) coverArt_->metaData_.object = weak_from_this();
    }
    return coverArt_;
}

void Metadata::setCoverArt(const std::shared_ptr<CoverArt>& coverArt) {
    auto old = this->coverArt();
    if (old == coverArt) return;
    // The old picture's link is emptied and marked changed so the next save writes its column
    // without this key.
    if (old) {
        old->metaData_ = {};
        old->willChange();
    }
    if (coverArt) {
        // The picture leaves the texts it belonged to before.
        auto previous = coverArt->metaData();
        // The other texts drop their cached pointer and are marked loaded, so they report no
        // picture without fetching again.
        if (previous && previous.get() != this) {
            previous->coverArt_.reset();
            previous->coverArtLoaded_ = true;
        }
        coverArt->metaData_.object = weak_from_this();
        // Both the live pointer and the row key are set; for an object with objectID 0 the key is
        // 0.
        coverArt->metaData_.key = objectID();
        coverArt->willChange();
    }
    coverArt_ = coverArt;
    coverArtLoaded_ = true;
}

void Metadata::cascadeDeletion(ManagedObjectContext& context) {
    // Only the CoverArt is deleted here; the History is this object's parent, not something that
    // hangs off it.
    if (auto cover = coverArt()) context.deleteObject(cover);
}

void Metadata::visitAttributes(AttributeVisitor& visitor) {
    visitor.attribute("albumId", albumId_);
    visitor.attribute("albumTitle", albumTitle_);
    visitor.attribute("albumTitleYomi", albumTitleYomi_);
    visitor.attribute("albumTrackCount", albumTrackCount_);
    visitor.attribute("artist", artist_);
    visitor.attribute("artistBetsumei", artistBetsumei_);
    visitor.attribute("artistYomi", artistYomi_);
    visitor.attribute("genre", genre_);
    visitor.attribute("trackNumber", trackNumber_);
    visitor.attribute("trackTitle", trackTitle_);
    visitor.attribute("trackTitleYomi", trackTitleYomi_);
    visitor.relationship("history", History::kEntityName, history_);
}

}  // namespace sondrift::services

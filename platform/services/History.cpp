/*
 * Maintains History's to-one link to its Metadata. The link is faulted in lazily on first read,
 * and setting it rewires both ends and detaches the texts from any earlier owner. Deleting a
 * History deletes its Metadata.
 */
#include "platform/services/History.h"

#include "platform/services/ManagedObjectContext.h"
#include "platform/services/Metadata.h"

namespace sondrift::services {

std::shared_ptr<Metadata> History::metadata() {
    // Only a record with an object ID is faulted in. The flag stays set after a miss, so a null
    // result is not fetched again.
    if (!metadataLoaded_ && objectID() != 0) {
        metadataLoaded_ = true;
        metadata_ =
            std::static_pointer_cast<Metadata>(faultChild(Metadata::kEntityName, "history"));
        if (metadata_) metadata_->history_.object = weak_from_this();
    }
    return metadata_;
}

void History::setMetadata(const std::shared_ptr<Metadata>& metadata) {
    // Reading through metadata() loads the current link first, so the old end can be cleared even
    // if it was never read.
    auto old = this->metadata();
    if (old == metadata) return;
    if (old) {
        old->history_ = {};
        old->willChange();
    }
    if (metadata) {
        // The texts leave the record they belonged to before.
        auto previous = metadata->history();
        // The earlier owner is marked loaded with no texts, so it will not fault the moved
        // Metadata back in.
        if (previous && previous.get() != this) {
            previous->metadata_.reset();
            previous->metadataLoaded_ = true;
        }
        metadata->history_.object = weak_from_this();
        metadata->history_.key = objectID();
        metadata->willChange();
    }
    metadata_ = metadata;
    metadataLoaded_ = true;
}

void History::cascadeDeletion(ManagedObjectContext& context) {
    if (auto texts = metadata()) context.deleteObject(texts);
}

void History::visitAttributes(AttributeVisitor& visitor) {
    visitor.attribute("auto_id", auto_id_);
    visitor.attribute("current_date", current_date_);
    visitor.attribute("fingerprint", fingerprint_);
    visitor.attribute("latitude", latitude_);
    visitor.attribute("longitude", longitude_);
}

}  // namespace sondrift::services

/*
 * Keeps a cover's link to its Metadata consistent from both sides by sending every change through
 * Metadata::setCoverArt, and exposes the stored fields to an AttributeVisitor.
 */
#include "platform/services/CoverArt.h"

#include "platform/services/Metadata.h"

namespace sondrift::services {

std::shared_ptr<Metadata> CoverArt::metaData() {
    return std::static_pointer_cast<Metadata>(faultParent(metaData_, Metadata::kEntityName));
}

void CoverArt::setMetaData(const std::shared_ptr<Metadata>& metaData) {
    // Linking goes through the new Metadata's setter, which also updates this side's link.
    if (metaData) {
        metaData->setCoverArt(std::static_pointer_cast<CoverArt>(shared_from_this()));
    } else if (auto current = this->metaData()) {
        current->setCoverArt(nullptr);
    } else if (metaData_.key != 0) {
        metaData_ = {};
        willChange();
    }
}

void CoverArt::visitAttributes(AttributeVisitor& visitor) {
    visitor.attribute("data", data_);
    visitor.attribute("mimeType", mimeType_);
    visitor.attribute("size", size_);
    visitor.relationship("metaData", "Metadata", metaData_);
}

}  // namespace sondrift::services

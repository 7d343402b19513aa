/*
 * Hands each of the four stored attributes to the visitor under its stored name, always in the
 * same order.
 */
#include "platform/services/BPMHistory.h"

namespace sondrift::services {

void BPMHistory::visitAttributes(AttributeVisitor& visitor) {
    visitor.attribute("auto_id", auto_id_);
    visitor.attribute("bpm", bpm_);
    visitor.attribute("name", name_);
    visitor.attribute("current_date", current_date_);
}

}  // namespace sondrift::services

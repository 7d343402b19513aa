/*
 * Connects a managed object to its context: setters report changes so that the next save writes
 * the object, and relationships read the object at the other end on demand, a parent through the
 * key this object's row holds and a child through this object's own key.
 */
#include "platform/services/ManagedObject.h"

#include "platform/services/ManagedObjectContext.h"

namespace sondrift::services {

Date currentDate() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void ManagedObject::willChange() {
    if (context_) context_->objectDidChange(*this);
}

std::shared_ptr<ManagedObject> ManagedObject::faultParent(ParentLink& link,
                                                          std::string_view entityName) {
    if (auto object = link.object.lock()) return object;
    // A key of 0 stands for a null column or a parent not yet saved, so there is nothing to read.
    if (link.key == 0 || !context_) return nullptr;
    auto object = context_->objectWithID(entityName, link.key);
    link.object = object;
    return object;
}

std::shared_ptr<ManagedObject> ManagedObject::faultChild(std::string_view entityName,
                                                         std::string_view keyName) {
    if (key_ == 0 || !context_) return nullptr;
    return context_->fetchChild(entityName, keyName, key_);
}

}  // namespace sondrift::services

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondrift::services {

class ManagedObjectContext;
struct EntityDescription;

// A date attribute: whole seconds since 1970 in UTC. Keeping the type at whole seconds means a
// record's date needs no formatting round trip to drop its fraction, and stores as an integer.
using Date = std::chrono::sys_seconds;
// A bytes attribute.
using Bytes = std::vector<std::uint8_t>;

// The current time, truncated to whole seconds, for the date of a record about to be saved.
Date currentDate();

// The key side of a to-one relationship: this object's row holds the key of the object at the
// other end. The object is held weakly (the other end owns this one); the key stays known even
// when nobody holds the other end, so it can be read again on demand.
struct ParentLink {
    std::weak_ptr<class ManagedObject> object;
    std::int64_t key = 0;
};

// Walks an entity's stored properties in a fixed order. The same walk describes the entity's
// table, writes a row and reads one back, so the three can never disagree.
class AttributeVisitor {
  public:
    virtual ~AttributeVisitor() = default;
    virtual void attribute(const char* name, std::uint32_t& value) = 0;
    virtual void attribute(const char* name, double& value) = 0;
    virtual void attribute(const char* name, float& value) = 0;
    virtual void attribute(const char* name, std::string& value) = 0;
    virtual void attribute(const char* name, Date& value) = 0;
    virtual void attribute(const char* name, Bytes& value) = 0;
    // A to-one relationship whose key this row holds; deleting the row of `destination` deletes
    // this row too.
    virtual void relationship(const char* name, const char* destination, ParentLink& link) = 0;
};

// One record of the history store, in the manner of the platform's managed objects: made by
// a context (inserted or fetched), changed through its setters, written by the context's save.
//
// Thread safety: an object belongs to its context and is used on the context's thread (the
// main thread) only.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
  public:
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription* entity() const { return entity_; }
    // The row's key in the store; 0 until the object has been saved.
    std::int64_t objectID() const { return key_; }
    // Null once the object has been deleted and saved, or its context has gone.
    ManagedObjectContext* managedObjectContext() const { return context_; }
    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }

    // The stored properties, in column order (see AttributeVisitor).
    virtual void visitAttributes(AttributeVisitor& visitor) = 0;

  protected:
    ManagedObject() = default;

    // Setters call this so that the context writes the object with its next save.
    void willChange();
    template <class T, class V>
    void setValue(T& field, V&& value) {
        field = std::forward<V>(value);
        willChange();
    }
    // Objects that go with this one when it is deleted (the cascading side of relationships).
    virtual void cascadeDeletion(ManagedObjectContext& /*context*/) {}

    // Reads the object at the key side of a relationship on first use.
    std::shared_ptr<ManagedObject> faultParent(ParentLink& link, std::string_view entityName);
    // Reads the object whose row holds this object's key under `keyName`.
    std::shared_ptr<ManagedObject> faultChild(std::string_view entityName,
                                              std::string_view keyName);

  private:
    friend class ManagedObjectContext;

    ManagedObjectContext* context_ = nullptr;
    const EntityDescription* entity_ = nullptr;
    std::int64_t key_ = 0;
    bool inserted_ = false;
    bool updated_ = false;
    bool deleted_ = false;
};

}  // namespace sondrift::services

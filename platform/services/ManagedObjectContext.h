#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/ManagedObject.h"
#include "platform/services/ManagedObjectModel.h"
#include "platform/services/PersistentStoreCoordinator.h"

namespace sondrift::services {

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// The scratch pad over a store, in the manner of the platform's object context: objects are
// inserted, fetched, changed and deleted here, and reach the store file together with save().
// A row is one object while anyone holds it, so a record fetched twice is the same object.
//
// Fetches see the context's unsaved work: new objects are included and deleted ones left out.
// Sorted fetches order equal keys by insertion (the row key, unsaved objects last), so records
// of the same second keep the order in which they were made.
//
// Thread safety: confined to the main thread; every operation checks it.
class ManagedObjectContext {
  public:
    ManagedObjectContext();
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const {
        return coordinator_;
    }

    // A new object of the entity, to be written with the next save.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insertNewObject() {
        return std::static_pointer_cast<T>(insertNewObject(T::kEntityName));
    }

    // Every object of the entity, in the order of the sort descriptor when there is one.
    // Nothing (and a message in error) when the store cannot be read. Keep the answer in a
    // variable before looping over it: a loop over `*executeFetchRequest(...)` would outlive it.
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(
        std::string_view entityName, const std::optional<SortDescriptor>& sort,
        std::string* error = nullptr);
    template <class T>
    std::optional<std::vector<std::shared_ptr<T>>> executeFetchRequest(
        const std::optional<SortDescriptor>& sort = std::nullopt, std::string* error = nullptr) {
        auto objects = executeFetchRequest(T::kEntityName, sort, error);
        if (!objects) return std::nullopt;
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects->size());
        for (auto& object : *objects) typed.push_back(std::static_pointer_cast<T>(object));
        return typed;
    }

    // Marks the object (and what goes with it) for deletion with the next save.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    bool hasChanges() const;
    // Writes every insertion, change and deletion in one transaction. On failure nothing is
    // written, the changes stay pending, and error tells why.
    bool save(std::string* error = nullptr);

  private:
    friend class ManagedObject;

    void objectDidChange(ManagedObject& object);
    std::shared_ptr<ManagedObject> objectWithID(std::string_view entityName, std::int64_t key);
    std::shared_ptr<ManagedObject> fetchChild(std::string_view entityName, std::string_view keyName,
                                              std::int64_t parentKey);
    // Reads rows of the entity (all, or those whose keyName column holds key) as objects.
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> fetchRows(
        const EntityDescription& entity, std::string_view keyName, std::int64_t key,
        std::string* error);
    void registerObject(const std::shared_ptr<ManagedObject>& object);
    bool writeChanges(std::vector<std::shared_ptr<ManagedObject>>& newlyKeyed, std::string* error);

    using RegistryKey = std::pair<const EntityDescription*, std::int64_t>;

    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::map<RegistryKey, std::weak_ptr<ManagedObject>> registered_;
    std::size_t pruneAt_ = 256;
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
    std::vector<std::shared_ptr<ManagedObject>> updated_;
    std::vector<std::shared_ptr<ManagedObject>> deleted_;
};

}  // namespace sondrift::services

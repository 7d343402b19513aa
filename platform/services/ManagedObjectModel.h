#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/ManagedObject.h"

namespace sondrift::services {

enum class AttributeType { Integer32, Double, Float, String, Date, Binary, Relationship };

// One stored property of an entity: a column of its table.
struct PropertyDescription {
    std::string name;
    AttributeType type;
    // For a relationship: the entity whose key the column holds.
    std::string destination;
};

struct EntityDescription {
    std::string name;
    // In the order the entity's visitAttributes walks them.
    std::vector<PropertyDescription> properties;
    std::function<std::shared_ptr<ManagedObject>()> make;

    const PropertyDescription* property(std::string_view propertyName) const;

    // Describes entity class T (which names itself with T::kEntityName) by walking the stored
    // properties of a blank instance.
    template <class T>
    static EntityDescription of() {
        auto make = [] { return std::shared_ptr<ManagedObject>(std::make_shared<T>()); };
        return describe(T::kEntityName, make);
    }

  private:
    static EntityDescription describe(std::string name,
                                      std::function<std::shared_ptr<ManagedObject>()> make);
};

// The entities of a store. Their order is the order in which a save writes new rows, so an
// entity comes after every entity whose key it holds.
class ManagedObjectModel {
  public:
    explicit ManagedObjectModel(std::vector<EntityDescription> entities);

    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;

  private:
    std::vector<EntityDescription> entities_;
};

}  // namespace sondrift::services

/*
 * Builds entity descriptions by walking a blank instance's stored properties with a visitor that
 * records each property's name and type, and looks entities and properties up by name. describe
 * makes one object through the entity's factory, lets that object visit its properties in order,
 * and keeps the factory in the description for later object creation. Both lookups scan linearly
 * and return the first match, or null when nothing matches.
 */
#include "platform/services/ManagedObjectModel.h"

namespace sondrift::services {
namespace {

// Collects the names and types of an entity's stored properties.
class DescribingVisitor final : public AttributeVisitor {
  public:
    std::vector<PropertyDescription> properties;

    // Each overload maps the C++ type of a stored field to its attribute type; the field reference
    // itself is never read.
    void attribute(const char* name, std::uint32_t&) override {
        add(name, AttributeType::Integer32);
    }
    void attribute(const char* name, double&) override { add(name, AttributeType::Double); }
    void attribute(const char* name, float&) override { add(name, AttributeType::Float); }
    void attribute(const char* name, std::string&) override { add(name, AttributeType::String); }
    void attribute(const char* name, Date&) override { add(name, AttributeType::Date); }
    void attribute(const char* name, Bytes&) override { add(name, AttributeType::Binary); }
    // A relationship also carries its destination entity's name, which the store uses as the
    // column's foreign key target.
    void relationship(const char* name, const char* destination, ParentLink&) override {
        properties.push_back({name, AttributeType::Relationship, destination});
    }

  private:
    void add(const char* name, AttributeType type) { properties.push_back({name, type, {}}); }
};

}  // namespace

const PropertyDescription* EntityDescription::property(std::string_view propertyName) const {
    for (const auto& p : properties)
        if (p.name == propertyName) return &p;
    return nullptr;
}

EntityDescription EntityDescription::describe(
    std::string name, std::function<std::shared_ptr<ManagedObject>()> make) {
    DescribingVisitor visitor;
    make()->visitAttributes(visitor);
    return {std::move(name), std::move(visitor.properties), std::move(make)};
}

ManagedObjectModel::ManagedObjectModel(std::vector<EntityDescription> entities)
    : entities_(std::move(entities)) {}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace sondrift::services

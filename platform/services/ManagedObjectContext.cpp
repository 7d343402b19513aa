/*
 * Keeps the store's records in memory as objects on the main thread and writes their changes to
 * SQLite. Fetches run SQL built from each entity's property list and turn rows into objects
 * through visitors, reusing any object still held under the same entity and key, so a held row has
 * one object. Inserts, setters and deletes put objects on three pending lists. A save writes them
 * in one immediate transaction: inserts entity by entity, then updates, then deletes. Only after
 * the commit are the lists and flags cleared; a failed save rolls back, returns new objects to key
 * 0 and keeps the lists, so save can be called again.
 */
#include "platform/services/ManagedObjectContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <variant>

#include "platform/core/MainQueue.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace {

using Quote = PersistentStoreCoordinator;

// Binds an object's stored properties to a statement's parameters, starting at 1.
class BindingVisitor final : public AttributeVisitor {
  public:
    // Parameters are bound in visit order, which must match entity.properties as insertSQL and
    // updateSQL list them; next() is the first parameter after the properties.
    explicit BindingVisitor(SqliteStatement& statement) : statement_(statement) {}
    int next() const { return index_; }

    void attribute(const char*, std::uint32_t& value) override {
        // Bound as a 64-bit integer, so a value above 2^31 such as 4000000000 stays positive in
        // the row.
        statement_.bind(index_++, static_cast<std::int64_t>(value));
    }
    void attribute(const char*, double& value) override { statement_.bind(index_++, value); }
    void attribute(const char*, float& value) override {
        statement_.bind(index_++, static_cast<double>(value));
    }
    void attribute(const char*, std::string& value) override { statement_.bind(index_++, value); }
    void attribute(const char*, Date& value) override {
        // Dates are stored as integer seconds since the epoch, the form ReadingVisitor reads back.
        statement_.bind(index_++, static_cast<std::int64_t>(value.time_since_epoch().count()));
    }
    void attribute(const char*, Bytes& value) override { statement_.bind(index_++, value); }
    void relationship(const char*, const char*, ParentLink& link) override {
        // The key of the object at the other end as it stands now: it may have been saved in
        // this same transaction, just before this row.
        if (auto object = link.object.lock()) link.key = object->objectID();
        // A key of 0 (no parent, or one still unsaved) is written as NULL, which ReadingVisitor
        // reads back as 0.
        if (link.key != 0)
            statement_.bind(index_++, link.key);
        else
            statement_.bindNull(index_++);
    }

  private:
    SqliteStatement& statement_;
    int index_ = 1;
};

// Reads a row's columns into an object's stored properties, starting after the key column.
class ReadingVisitor final : public AttributeVisitor {
  public:
    explicit ReadingVisitor(const SqliteStatement& statement) : statement_(statement) {}

    void attribute(const char*, std::uint32_t& value) override {
        value = static_cast<std::uint32_t>(statement_.int64(column_++));
    }
    void attribute(const char*, double& value) override { value = statement_.real(column_++); }
    void attribute(const char*, float& value) override {
        value = static_cast<float>(statement_.real(column_++));
    }
    void attribute(const char*, std::string& value) override { value = statement_.text(column_++); }
    void attribute(const char*, Date& value) override {
        value = Date(std::chrono::seconds(statement_.int64(column_++)));
    }
    void attribute(const char*, Bytes& value) override { value = statement_.blob(column_++); }
    void relationship(const char*, const char*, ParentLink& link) override {
        // The parent object is not read here; faultParent reads it by this key on first use.
        link.object.reset();
        link.key = statement_.isNull(column_) ? 0 : statement_.int64(column_);
        ++column_;
    }

  private:
    const SqliteStatement& statement_;
    // Column 0 is the key, which fetchRows selects ahead of the properties.
    int column_ = 1;
};

using SortValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// Picks one attribute's value out of an object, for sorting.
class SortKeyVisitor final : public AttributeVisitor {
  public:
    // value stays monostate when no attribute has the name or it is bytes or a relationship;
    // monostate sorts before every other alternative.
    explicit SortKeyVisitor(std::string_view key) : key_(key) {}
    SortValue value;

    void attribute(const char* name, std::uint32_t& v) override {
        if (key_ == name) value = static_cast<std::int64_t>(v);
    }
    void attribute(const char* name, double& v) override {
        if (key_ == name) value = v;
    }
    void attribute(const char* name, float& v) override {
        if (key_ == name) value = static_cast<double>(v);
    }
    void attribute(const char* name, std::string& v) override {
        if (key_ == name) value = v;
    }
    void attribute(const char* name, Date& v) override {
        if (key_ == name) value = static_cast<std::int64_t>(v.time_since_epoch().count());
    }
    void attribute(const char*, Bytes&) override {}
    void relationship(const char*, const char*, ParentLink&) override {}

  private:
    // A view: the sort key string must outlive the visitor, as sort->key does in
    // executeFetchRequest.
    std::string_view key_;
};

// Quoted property names in the order of entity.properties; empty for an entity without properties,
// which fetchRows checks before adding it.
std::string columnList(const EntityDescription& entity) {
    std::string sql;
    for (const auto& property : entity.properties) {
        if (!sql.empty()) sql += ", ";
        sql += Quote::quoted(property.name);
    }
    return sql;
}

std::string insertSQL(const EntityDescription& entity) {
    std::string values;
    // Three properties, for example, give "?, ?, ?".
    for (size_t i = 0; i < entity.properties.size(); ++i) values += i ? ", ?" : "?";
    return "INSERT INTO " + Quote::quoted(entity.name) + " (" + columnList(entity) + ") VALUES (" +
           values + ")";
}

std::string updateSQL(const EntityDescription& entity) {
    std::string sets;
    for (const auto& property : entity.properties) {
        if (!sets.empty()) sets += ", ";
        sets += Quote::quoted(property.name) + " = ?";
    }
    // The key's placeholder comes after all the properties' ones, so writeChanges binds the key at
    // binder.next().
    return "UPDATE " + Quote::quoted(entity.name) + " SET " + sets + " WHERE " +
           Quote::quoted(Quote::kKeyColumn) + " = ?";
}

std::string deleteSQL(const EntityDescription& entity) {
    return "DELETE FROM " + Quote::quoted(entity.name) + " WHERE " +
           Quote::quoted(Quote::kKeyColumn) + " = ?";
}

// Removes every entry that is this object, compared by address.
void removeObject(std::vector<std::shared_ptr<ManagedObject>>& list, const ManagedObject* object) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& entry) { return entry.get() == object; }),
               list.end());
}

}  // namespace

ManagedObjectContext::ManagedObjectContext() = default;

ManagedObjectContext::~ManagedObjectContext() {
    // Objects may outlive their context; they then stop reporting changes to it.
    for (auto& [key, weak] : registered_)
        if (auto object = weak.lock()) object->context_ = nullptr;
    // Pending objects need not be in registered_ (inserted ones have no key yet), so they are
    // detached as well.
    for (auto* list : {&inserted_, &updated_, &deleted_})
        for (auto& object : *list) object->context_ = nullptr;
}

void ManagedObjectContext::setPersistentStoreCoordinator(
    std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    core::assertMainThread("ManagedObjectContext::setPersistentStoreCoordinator");
    coordinator_ = std::move(coordinator);
}

// Returns null without a coordinator or for an unknown entity. The object has key 0 and is
// registered only once a save gives it a row.
std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    core::assertMainThread("ManagedObjectContext::insertNewObject");
    const EntityDescription* entity =
        coordinator_ ? coordinator_->managedObjectModel().entity(entityName) : nullptr;
    if (!entity) return nullptr;
    auto object = entity->make();
    object->context_ = this;
    object->entity_ = entity;
    object->inserted_ = true;
    inserted_.push_back(object);
    return object;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>>
ManagedObjectContext::executeFetchRequest(std::string_view entityName,
                                          const std::optional<SortDescriptor>& sort,
                                          std::string* error) {
    core::assertMainThread("ManagedObjectContext::executeFetchRequest");
    const EntityDescription* entity =
        coordinator_ ? coordinator_->managedObjectModel().entity(entityName) : nullptr;
    if (!entity) {
        if (error) *error = "no entity " + std::string(entityName) + " in the store";
        return std::nullopt;
    }
    if (sort && !entity->property(sort->key)) {
        if (error) *error = "no property " + sort->key + " in " + entity->name;
        return std::nullopt;
    }
    // Stored rows first, then unsaved inserted objects of this entity; `stored` marks where the
    // unsaved ones begin.
    auto objects = fetchRows(*entity, {}, 0, error);
    if (!objects) return std::nullopt;
    std::size_t stored = objects->size();
    for (const auto& object : inserted_)
        if (object->entity_ == entity) objects->push_back(object);
    if (!sort) return objects;

    // Sort on the values as they stand in memory; equal values keep the order of insertion:
    // stored rows by key, unsaved objects after them in the order they were inserted.
    struct Entry {
        SortValue value;
        std::size_t pending;
        std::int64_t key;
        std::shared_ptr<ManagedObject> object;
    };
    std::vector<Entry> entries;
    entries.reserve(objects->size());
    for (std::size_t i = 0; i < objects->size(); ++i) {
        auto& object = (*objects)[i];
        SortKeyVisitor visitor(sort->key);
        object->visitAttributes(visitor);
        entries.push_back(
            {std::move(visitor.value), i < stored ? 0 : i - stored + 1, object->key_, object});
    }
    auto order = [](const Entry& a, const Entry& b) {
        if (a.value != b.value) return a.value < b.value;
        if (a.pending != b.pending) return a.pending < b.pending;
        return a.key < b.key;
    };
    // Descending sorts with the comparison reversed, so ties reverse too: the latest unsaved
    // object comes first, stored rows by falling key.
    if (sort->ascending)
        std::sort(entries.begin(), entries.end(), order);
    else
        std::sort(entries.begin(), entries.end(),
                  [&](const Entry& a, const Entry& b) { return order(b, a); });
    objects->clear();
    for (auto& entry : entries) objects->push_back(std::move(entry.object));
    return objects;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetchRows(
    const EntityDescription& entity, std::string_view keyName, std::int64_t key,
    std::string* error) {
    // An empty keyName selects every row of the entity; otherwise only the rows whose keyName
    // column equals key.
    if (!coordinator_ || !coordinator_->hasStore()) {
        if (error) *error = "the context has no store";
        return std::nullopt;
    }
    // The key column comes first, so ReadingVisitor starts its columns at 1.
    std::string sql = "SELECT " + Quote::quoted(Quote::kKeyColumn);
    if (!entity.properties.empty()) sql += ", " + columnList(entity);
    sql += " FROM " + Quote::quoted(entity.name);
    if (!keyName.empty()) sql += " WHERE " + Quote::quoted(keyName) + " = ?";
    SqliteStatement select(coordinator_->database(), sql);
    if (!select.isValid()) {
        if (error) *error = select.error();
        return std::nullopt;
    }
    if (!keyName.empty()) select.bind(1, key);

    std::vector<std::shared_ptr<ManagedObject>> objects;
    while (select.step()) {
        std::int64_t rowKey = select.int64(0);
        // A held object keeps its in-memory values, unsaved changes included, rather than being
        // read again from the row.
        auto found = registered_.find({&entity, rowKey});
        std::shared_ptr<ManagedObject> object =
            found != registered_.end() ? found->second.lock() : nullptr;
        if (!object) {
            // A row nobody holds yet: read it into a new object.
            object = entity.make();
            ReadingVisitor reader(select);
            object->visitAttributes(reader);
            object->context_ = this;
            object->entity_ = &entity;
            object->key_ = rowKey;
            registerObject(object);
        }
        // Objects deleted but not yet saved still have rows; they are left out of every result.
        if (!object->deleted_) objects.push_back(std::move(object));
    }
    // step() also ends the loop on an error; a non-empty error text tells an error from the end of
    // the rows.
    if (!select.error().empty()) {
        if (error) *error = select.error();
        return std::nullopt;
    }
    return objects;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(std::string_view entityName,
                                                                  std::int64_t key) {
    const EntityDescription* entity =
        coordinator_ ? coordinator_->managedObjectModel().entity(entityName) : nullptr;
    if (!entity) return nullptr;
    // A held object is answered without SQL; otherwise the row is fetched by the key column, which
    // registers it.
    auto found = registered_.find({entity, key});
    if (found != registered_.end())
        if (auto object = found->second.lock()) return object;
    auto objects = fetchRows(*entity, Quote::kKeyColumn, key, nullptr);
    return objects && !objects->empty() ? objects->front() : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::fetchChild(std::string_view entityName,
                                                                std::string_view keyName,
                                                                std::int64_t parentKey) {
    const EntityDescription* entity =
        coordinator_ ? coordinator_->managedObjectModel().entity(entityName) : nullptr;
    if (!entity) return nullptr;
    // Only the first matching row is answered, in whatever order SQLite returns the rows.
    auto objects = fetchRows(*entity, keyName, parentKey, nullptr);
    return objects && !objects->empty() ? objects->front() : nullptr;
}

void ManagedObjectContext::registerObject(const std::shared_ptr<ManagedObject>& object) {
    // Expired entries are removed only when the map reaches pruneAt_; the next threshold is twice
    // the survivors and at least 256: 300 live entries out of 400 set it to 600.
    if (registered_.size() >= pruneAt_) {
        std::erase_if(registered_, [](const auto& entry) { return entry.second.expired(); });
        pruneAt_ = std::max<std::size_t>(256, registered_.size() * 2);
    }
    // Replaces any entry for the same entity and key, such as one whose object has expired.
    registered_[{object->entity_, object->key_}] = object;
}

void ManagedObjectContext::objectDidChange(ManagedObject& object) {
    // Inserted objects are written whole anyway, deleted ones not at all, an updated one is listed
    // once, and key 0 means there is no row to update.
    if (object.deleted_ || object.inserted_ || object.updated_ || object.key_ == 0) return;
    object.updated_ = true;
    updated_.push_back(object.shared_from_this());
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    core::assertMainThread("ManagedObjectContext::deleteObject");
    // Ignores null, objects of another context or none, and a second delete.
    if (!object || object->context_ != this || object->deleted_) return;
    object->deleted_ = true;
    // deleted_ is set before cascading, so a cascade that leads back to this object stops at the
    // check above.
    object->cascadeDeletion(*this);
    if (object->updated_) {
        object->updated_ = false;
        removeObject(updated_, object.get());
    }
    if (object->inserted_) {
        // Never written: it is simply forgotten.
        object->inserted_ = false;
        removeObject(inserted_, object.get());
        object->context_ = nullptr;
        return;
    }
    // A stored object stays registered until the save that deletes its row.
    deleted_.push_back(object);
}

bool ManagedObjectContext::hasChanges() const {
    return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

bool ManagedObjectContext::save(std::string* error) {
    core::assertMainThread("ManagedObjectContext::save");
    if (!coordinator_ || !coordinator_->hasStore()) {
        if (error) *error = "the context has no store";
        return false;
    }
    // Nothing pending: no transaction is begun.
    if (!hasChanges()) return true;

    std::vector<std::shared_ptr<ManagedObject>> newlyKeyed;
    if (!writeChanges(newlyKeyed, error)) {
        // The transaction was rolled back: the new objects have no rows after all.
        for (auto& object : newlyKeyed) object->key_ = 0;
        return false;
    }
    // New objects have keys only now, so they are registered here and later fetches return them
    // instead of reading the rows again.
    for (auto& object : inserted_) {
        object->inserted_ = false;
        registerObject(object);
    }
    for (auto& object : updated_) object->updated_ = false;
    for (auto& object : deleted_) {
        // Deleted objects leave the registry and lose their context, so managedObjectContext()
        // answers null for them.
        registered_.erase({object->entity_, object->key_});
        object->context_ = nullptr;
    }
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    return true;
}

bool ManagedObjectContext::writeChanges(std::vector<std::shared_ptr<ManagedObject>>& newlyKeyed,
                                        std::string* error) {
    sqlite3* db = coordinator_->database();
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so a busy database fails here before
    // any row is written.
    if (!SqliteStatement::execute(db, "BEGIN IMMEDIATE", error)) return false;
    // Every failure after BEGIN goes through here: the message is kept, the transaction is rolled
    // back and false is returned.
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        SqliteStatement::execute(db, "ROLLBACK", nullptr);
        return false;
    };

    // New rows entity by entity in the model's order, so a row's relationship key is known
    // by the time it is written; within an entity in the order of insertion.
    for (const auto& entity : coordinator_->managedObjectModel().entities()) {
        std::unique_ptr<SqliteStatement> insert;
        for (auto& object : inserted_) {
            if (object->entity_ != &entity) continue;
            // One insert statement per entity, prepared for its first new object and reset for
            // each one after.
            if (!insert) {
                insert = std::make_unique<SqliteStatement>(db, insertSQL(entity));
                if (!insert->isValid()) return fail(insert->error());
            }
            insert->reset();
            BindingVisitor binder(*insert);
            object->visitAttributes(binder);
            if (!insert->run()) return fail(insert->error());
            // The new rowid becomes the object's key, which the relationship keys of rows written
            // later bind.
            object->key_ = sqlite3_last_insert_rowid(db);
            newlyKeyed.push_back(object);
        }
    }
    // Updates prepare a statement for each object, since the objects may be of different entities.
    for (auto& object : updated_) {
        SqliteStatement update(db, updateSQL(*object->entity_));
        if (!update.isValid()) return fail(update.error());
        BindingVisitor binder(update);
        object->visitAttributes(binder);
        // The key fills the WHERE placeholder that follows the properties' ones.
        update.bind(binder.next(), object->key_);
        if (!update.run()) return fail(update.error());
    }
    // Deletes come last, by key; objects reached by cascading were put on deleted_ through
    // deleteObject as well.
    for (auto& object : deleted_) {
        SqliteStatement remove(db, deleteSQL(*object->entity_));
        if (!remove.isValid()) return fail(remove.error());
        remove.bind(1, object->key_);
        if (!remove.run()) return fail(remove.error());
    }
    std::string message;
    // A failed commit is rolled back too, and save then returns new objects to key 0.
    if (!SqliteStatement::execute(db, "COMMIT", &message)) return fail(message);
    return true;
}

}  // namespace sondrift::services

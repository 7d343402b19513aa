/*
 * Opens the SQLite store file and brings its tables into line with the model. addPersistentStore
 * opens through core::SqliteStore with a prepare step that switches foreign keys on and then runs
 * migrate, and keeps the open's problem and set-aside report. migrate, inside one immediate
 * transaction, creates missing tables, adds missing columns, refuses tables no save could write,
 * and indexes relationship columns; any failure rolls all of it back. The raw handle is owned here
 * and closed by removePersistentStore or the destructor.
 */
#include "platform/services/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <set>

#include "platform/core/SqliteStore.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace {

// Dates and relationship keys are stored as integers, both floating types as REAL.
const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer32:
        case AttributeType::Date:
        case AttributeType::Relationship:
            return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Float:
            return "REAL";
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Binary:
            return "BLOB";
    }
    return "";
}

std::string columnDefinition(const PropertyDescription& property) {
    std::string sql =
        PersistentStoreCoordinator::quoted(property.name) + " " + columnType(property.type);
    if (property.type == AttributeType::Relationship) {
        // The row goes with the row it points to, so deleting a record deletes what hangs off it.
        sql += " REFERENCES " + PersistentStoreCoordinator::quoted(property.destination) + "(" +
               PersistentStoreCoordinator::quoted(PersistentStoreCoordinator::kKeyColumn) +
               ") ON DELETE CASCADE";
    }
    return sql;
}

}  // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(
    std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
    removePersistentStore();
}

// Doubles each double quote and wraps the result in double quotes, so a"b becomes "a""b" as an SQL
// identifier.
std::string PersistentStoreCoordinator::quoted(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool PersistentStoreCoordinator::addPersistentStore(const std::filesystem::path& path,
                                                    std::string* error) {
    // Any store already open is closed first, and the previous attempt's problem and set-aside
    // report are cleared before the new one.
    removePersistentStore();
    setAside_.clear();
    problem_.clear();
    core::SqliteStore::Options options;
    options.name = "History store";
    options.quickCheck = true;
    // The store is the main thread's: a lock held elsewhere fails at once rather than
    // holding the screen.
    options.busyTimeoutMs = 0;
    options.prepare = [this](sqlite3* db, std::string* message) {
        // Foreign keys must be switched on outside any transaction, and before the first write.
        if (!SqliteStatement::execute(db, "PRAGMA foreign_keys = ON", message))
            return core::SqliteStore::checkOf(db);
        return migrate(db, message);
    };
    core::SqliteStore::Opened opened = core::SqliteStore::open(path, options);
    problem_ = opened.problem;
    setAside_ = opened.setAside;
    // On failure error receives the open's problem, or a generic message when the open gave none.
    if (!opened.db) {
        if (error) *error = problem_.empty() ? "the store could not be opened" : problem_;
        return false;
    }
    // The handle is released from the open result; from here on only removePersistentStore closes
    // it.
    db_ = opened.db.release();
    path_ = path;
    return true;
}

core::SqliteStore::Check PersistentStoreCoordinator::migrate(sqlite3* db, std::string* error) {
    using Check = core::SqliteStore::Check;
    // BEGIN IMMEDIATE takes the write lock at once, so the table_info reads and the schema changes
    // see one consistent state; with the zero busy timeout a lock held elsewhere fails at once.
    if (!SqliteStatement::execute(db, "BEGIN IMMEDIATE", error))
        return core::SqliteStore::checkOf(db);
    // fail rolls back and returns the given check; failed derives the check from the connection's
    // last error.
    auto fail = [&](Check check) {
        SqliteStatement::execute(db, "ROLLBACK", nullptr);
        return check;
    };
    auto failed = [&] { return fail(core::SqliteStore::checkOf(db)); };
    for (const auto& entity : model_->entities()) {
        std::set<std::string> columns;
        // Columns the model does not know that every new row must fill (NOT NULL, no default):
        // no save could write such a table.
        std::string mustFill;
        {
            SqliteStatement info(db, "PRAGMA table_info(" + quoted(entity.name) + ")");
            if (!info.isValid()) {
                if (error) *error = info.error();
                return failed();
            }
            while (info.step()) {
                const std::string name = info.text(1);
                columns.insert(name);
                // table_info rows give the name in column 1, notnull in 3, the default value in 4
                // and the primary key position in 5.
                const bool notNull = info.int64(3) != 0, hasDefault = !info.isNull(4);
                const bool primaryKey = info.int64(5) != 0;
                // Only the first such column is kept for the message; the key column and primary
                // key columns are excepted because the store fills them itself.
                if (notNull && !hasDefault && !primaryKey && name != kKeyColumn &&
                    !entity.property(name) && mustFill.empty())
                    mustFill = name;
            }
            if (!info.error().empty()) {
                if (error) *error = info.error();
                return failed();
            }
        }
        std::string table = quoted(entity.name);
        // table_info returns no rows for a table that does not exist, so an empty column set means
        // the table must be created.
        if (columns.empty()) {
            // AUTOINCREMENT keeps the key column from reusing the key of a deleted row.
            std::string sql = "CREATE TABLE " + table + " (" + quoted(kKeyColumn) +
                              " INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const auto& property : entity.properties) sql += ", " + columnDefinition(property);
            sql += ")";
            if (!SqliteStatement::execute(db, sql, error)) return failed();
        } else {
            if (!columns.count(kKeyColumn)) {
                // A table of some other design: no column can be added to make it usable.
                if (error) *error = "table " + entity.name + " has no key column";
                return fail(Check::Damaged);
            }
            if (!mustFill.empty()) {
                if (error)
                    *error = "table " + entity.name + " has a column " + mustFill +
                             " that every record must fill";
                return fail(Check::Damaged);
            }
            // Only columns the model lacks are added; extra columns and existing column types are
            // left as they are.
            for (const auto& property : entity.properties) {
                if (columns.count(property.name)) continue;
                std::string sql =
                    "ALTER TABLE " + table + " ADD COLUMN " + columnDefinition(property);
                if (!SqliteStatement::execute(db, sql, error)) return failed();
            }
        }
        // Relationship keys are looked up (reading a record's other end, cascading deletes).
        for (const auto& property : entity.properties) {
            if (property.type != AttributeType::Relationship) continue;
            // The index name joins entity and property, e.g. Metadata_history, and IF NOT EXISTS
            // lets migrate run again on every open.
            std::string sql = "CREATE INDEX IF NOT EXISTS " +
                              quoted(entity.name + "_" + property.name) + " ON " + table + "(" +
                              quoted(property.name) + ")";
            if (!SqliteStatement::execute(db, sql, error)) return failed();
        }
    }
    // A failed COMMIT still goes through failed, so the transaction is rolled back.
    if (!SqliteStatement::execute(db, "COMMIT", error)) return failed();
    return Check::Ready;
}

void PersistentStoreCoordinator::removePersistentStore() {
    if (!db_) return;
    // sqlite3_close_v2 defers the actual close until any unfinalized statements are finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // Clearing the path leaves no record of a store that is no longer open.
    path_.clear();
}

}  // namespace sondrift::services

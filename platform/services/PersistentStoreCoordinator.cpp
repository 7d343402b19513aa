#include "platform/services/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <set>

#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace {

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

// Errors that mean the file itself is unusable, as opposed to being out of reach for now
// (locked, not permitted, disk full).
bool isDamage(int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT ||
           code == SQLITE_SCHEMA;
}

}  // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(
    std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
    removePersistentStore();
}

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
    removePersistentStore();
    damaged_ = false;
    std::string message;
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // Notes whether a failing step failed on the file's content; checked right at the failure,
    // before anything else can replace SQLite's error code.
    auto step = [&](bool succeeded) {
        if (!succeeded && ok) damaged_ = isDamage(sqlite3_errcode(db_));
        ok = ok && succeeded;
    };

    // Foreign keys must be switched on outside any transaction, and before the first write.
    if (ok) step(SqliteStatement::execute(db_, "PRAGMA foreign_keys = ON", &message));
    if (ok) {
        // Reading the journal mode is the first real read of the file: a file that is not a
        // database fails here.
        SqliteStatement mode(db_, "PRAGMA journal_mode = WAL");
        step(mode.isValid() && mode.step());
        if (!ok) {
            message = mode.error();
        } else if (mode.text(0) != "wal") {
            step(false);
            message = "the store cannot use a write-ahead log (journal mode " + mode.text(0) + ")";
        }
    }
    if (ok) step(SqliteStatement::execute(db_, "PRAGMA synchronous = NORMAL", &message));
    if (ok) {
        SqliteStatement check(db_, "PRAGMA quick_check");
        bool read = check.isValid() && check.step();
        step(read);
        if (!read) {
            message = check.error();
        } else if (check.text(0) != "ok") {
            damaged_ = true;
            ok = false;
            message = "damaged: " + check.text(0);
        }
    }
    if (ok) ok = migrate(&message);

    if (!ok) {
        if (error) *error = message.empty() ? "the store could not be opened" : message;
        removePersistentStore();
        return false;
    }
    path_ = path;
    return true;
}

bool PersistentStoreCoordinator::migrate(std::string* error) {
    if (!SqliteStatement::execute(db_, "BEGIN IMMEDIATE", error)) {
        damaged_ = isDamage(sqlite3_errcode(db_));
        return false;
    }
    auto fail = [&] {
        damaged_ = damaged_ || isDamage(sqlite3_errcode(db_));
        SqliteStatement::execute(db_, "ROLLBACK", nullptr);
        return false;
    };
    for (const auto& entity : model_->entities()) {
        std::set<std::string> columns;
        {
            SqliteStatement info(db_, "PRAGMA table_info(" + quoted(entity.name) + ")");
            if (!info.isValid()) {
                if (error) *error = info.error();
                return fail();
            }
            while (info.step()) columns.insert(info.text(1));
            if (!info.error().empty()) {
                if (error) *error = info.error();
                return fail();
            }
        }
        std::string table = quoted(entity.name);
        if (columns.empty()) {
            std::string sql = "CREATE TABLE " + table + " (" + quoted(kKeyColumn) +
                              " INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const auto& property : entity.properties) sql += ", " + columnDefinition(property);
            sql += ")";
            if (!SqliteStatement::execute(db_, sql, error)) return fail();
        } else {
            if (!columns.count(kKeyColumn)) {
                // A table of some other design: no column can be added to make it usable.
                if (error) *error = "table " + entity.name + " has no key column";
                damaged_ = true;
                return fail();
            }
            for (const auto& property : entity.properties) {
                if (columns.count(property.name)) continue;
                std::string sql =
                    "ALTER TABLE " + table + " ADD COLUMN " + columnDefinition(property);
                if (!SqliteStatement::execute(db_, sql, error)) return fail();
            }
        }
        // Relationship keys are looked up (reading a record's other end, cascading deletes).
        for (const auto& property : entity.properties) {
            if (property.type != AttributeType::Relationship) continue;
            std::string sql = "CREATE INDEX IF NOT EXISTS " +
                              quoted(entity.name + "_" + property.name) + " ON " + table + "(" +
                              quoted(property.name) + ")";
            if (!SqliteStatement::execute(db_, sql, error)) return fail();
        }
    }
    if (!SqliteStatement::execute(db_, "COMMIT", error)) return fail();
    return true;
}

void PersistentStoreCoordinator::removePersistentStore() {
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
}

}  // namespace sondrift::services

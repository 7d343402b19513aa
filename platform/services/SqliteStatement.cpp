/*
 * Wraps one prepared SQLite statement: the constructor prepares it or keeps the error text, the
 * binders fill its parameters, step or run walk it, and the column readers read the current row. A
 * failed preparation leaves the handle null, so step and run answer false and the stored error
 * stays. The destructor finalizes the statement, and execute runs SQL without parameters directly
 * through sqlite3_exec.
 */
#include "platform/services/SqliteStatement.h"

#include <sqlite3.h>

namespace sondrift::services {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (!db_) {
        error_ = "no database";
        return;
    }
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
        // On failure the handle is set to null anyway; finalizing null does nothing, so statement_
        // ends null either way.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
}

void SqliteStatement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may go away before the
    // statement steps.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, const std::vector<std::uint8_t>& value) {
    // An empty blob is stored as an empty blob, not as NULL: a zero-length pointer is allowed.
    sqlite3_bind_blob(statement_, index,
                      value.empty() ? "" : static_cast<const void*>(value.data()),
                      static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

bool SqliteStatement::step() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    // Any status other than a row or done is a failure; keeping its message is how run tells a
    // finish from a failure.
    if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    return false;
}

bool SqliteStatement::run() {
    if (!statement_) return false;
    error_.clear();
    while (step()) {
    }
    return error_.empty();
}

void SqliteStatement::reset() {
    if (!statement_) return;
    sqlite3_reset(statement_);
    // The bindings are cleared as well, so a reused statement does not carry the previous
    // parameters.
    sqlite3_clear_bindings(statement_);
    error_.clear();
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    // A NULL column gives a null pointer and so an empty string; only isNull tells the two apart.
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
}

std::vector<std::uint8_t> SqliteStatement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

bool SqliteStatement::execute(sqlite3* db, const std::string& sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

}  // namespace sondrift::services

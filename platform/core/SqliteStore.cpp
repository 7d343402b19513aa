#include "platform/core/SqliteStore.h"

#include <sqlite3.h>

#include "platform/core/DamagedFile.h"
#include "platform/core/Log.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

// Runs a pragma and answers its first value ("" for none); false with the reason on failure.
bool pragma(sqlite3* db, const char* sql, std::string* value, std::string* error) {
    sqlite3_stmt* statement = nullptr;
    int status = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (status == SQLITE_OK) {
        status = sqlite3_step(statement);
        if (status == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (value) *value = text ? reinterpret_cast<const char*>(text) : "";
            while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            }
        }
    }
    // The error is read before finalize, which would answer the step's code again but may
    // replace the message.
    const bool ok = status == SQLITE_DONE;
    if (!ok && error) *error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return ok;
}

struct Attempt {
    SqliteStore::Database db;
    SqliteStore::Check check = SqliteStore::Check::Unavailable;
    std::string problem;
};

Attempt attempt(const fs::path& path, const SqliteStore::Options& options) {
    using Check = SqliteStore::Check;
    Attempt result;
    auto fail = [&](Check check, std::string problem) {
        result.db.reset();
        result.check = check;
        result.problem = problem.empty() ? "cannot be opened" : std::move(problem);
        return std::move(result);
    };
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Log files without their store are left from one that is gone; SQLite would replay them
    // onto the new file.
    if (!fs::exists(path, ec))
        for (const char* suffix : SqliteStore::kSideSuffixes)
            fs::remove(fs::path(path.string() + suffix), ec);
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                (options.serialized ? SQLITE_OPEN_FULLMUTEX : 0);
    int status = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    result.db.reset(raw);
    if (status != SQLITE_OK)
        return fail(SqliteStore::isDamage(status) ? Check::Damaged : Check::Unavailable,
                    raw ? sqlite3_errmsg(raw) : sqlite3_errstr(status));
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);

    // The first read: a file that is no database, or is shorter than its header says, fails
    // here. Nothing is written before the file has passed it and the store's own preparation,
    // so a file that is set aside is kept as it was found.
    std::string value, error;
    if (!pragma(raw, options.quickCheck ? "PRAGMA quick_check" : "PRAGMA schema_version", &value,
                &error))
        return fail(SqliteStore::checkOf(raw), error);
    if (options.quickCheck && value != "ok") return fail(Check::Damaged, "damaged: " + value);
    if (options.prepare) {
        Check check = options.prepare(raw, &error);
        if (check != Check::Ready) return fail(check, error);
    }
    std::string mode;
    if (!pragma(raw, "PRAGMA journal_mode = WAL", &mode, &error))
        return fail(SqliteStore::checkOf(raw), error);
    if (mode != "wal")
        return fail(Check::Unavailable, "cannot use a write-ahead log (journal mode " + mode + ")");
    if (!pragma(raw, "PRAGMA synchronous = NORMAL", nullptr, &error))
        return fail(SqliteStore::checkOf(raw), error);
    result.check = Check::Ready;
    return result;
}

}  // namespace

void SqliteStore::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

SqliteStore::Prepare SqliteStore::executing(std::string sql) {
    return [sql = std::move(sql)](sqlite3* db, std::string* error) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return Check::Ready;
        if (error) *error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return checkOf(db);
    };
}

bool SqliteStore::isDamage(int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT ||
           code == SQLITE_SCHEMA;
}

SqliteStore::Check SqliteStore::checkOf(sqlite3* db) {
    return db && isDamage(sqlite3_extended_errcode(db)) ? Check::Damaged : Check::Unavailable;
}

SqliteStore::Opened SqliteStore::open(const fs::path& path, const Options& options) {
    Opened opened;
    Attempt first = attempt(path, options);
    if (first.check == Check::Ready) {
        opened.db = std::move(first.db);
        return opened;
    }
    opened.problem = first.problem;
    const char* name = options.name.c_str();
    if (first.check == Check::Unavailable) {
        logLine("%s: cannot open %s: %s", name, path.c_str(), first.problem.c_str());
        return opened;
    }
    std::string error;
    opened.setAside = DamagedFile::setAside(path, kSideSuffixes, &error);
    if (opened.setAside.empty()) {
        logLine("%s: %s is damaged (%s) and %s", name, path.c_str(), first.problem.c_str(),
                error.c_str());
        return opened;
    }
    logLine("%s: %s is damaged (%s); kept it as %s and started a new one", name, path.c_str(),
            first.problem.c_str(), opened.setAside.c_str());
    Attempt fresh = attempt(path, options);
    if (fresh.check != Check::Ready) {
        logLine("%s: cannot make a new store at %s: %s", name, path.c_str(), fresh.problem.c_str());
        return opened;
    }
    opened.db = std::move(fresh.db);
    return opened;
}

}  // namespace sondrift::core

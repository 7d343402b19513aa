#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sondrift::services {

// A prepared SQLite statement that finalizes itself. Errors are kept as text for the caller's
// error report. Used by the history store on its one thread.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return statement_ != nullptr; }
    const std::string& error() const { return error_; }

    // Indexes start at 1, as in SQLite.
    void bindNull(int index);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, const std::string& value);
    void bind(int index, const std::vector<std::uint8_t>& value);

    // True for a row; false when done or failed (then error() tells which).
    bool step();
    // Runs the statement to its end; false with error() on failure.
    bool run();
    void reset();

    // Columns start at 0.
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

    // Runs SQL that needs no parameters; false with the message in error.
    static bool execute(sqlite3* db, const std::string& sql, std::string* error);

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::string error_;
};

}  // namespace sondrift::services

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/SqliteStore.h"
#include "platform/services/ManagedObjectModel.h"

struct sqlite3;

namespace sondrift::services {

// The connection between a model and its SQLite store file. Adding the store opens (or
// creates) the file in write-ahead-log mode with foreign keys enforced, checks that it is a
// sound database, and brings its tables up to the model: a missing table or column is added,
// which is all the migration this store needs (columns are only ever added). A file that
// cannot be the store (not a database, damaged, tables of a design this model cannot take
// over) is set aside and a new, empty store made in its place (core::SqliteStore).
//
// Thread safety: used by its context's thread only; the seed generator uses it alone.
class PersistentStoreCoordinator {
  public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const ManagedObjectModel& managedObjectModel() const { return *model_; }

    // False with a message when no store can be opened at the path (the file is out of reach:
    // permissions, locks, a full disk); the coordinator then holds no store.
    bool addPersistentStore(const std::filesystem::path& path, std::string* error);
    bool hasStore() const { return db_ != nullptr; }
    // After an add: where the file that could not be the store was set aside (empty when
    // none was), and what was wrong with it.
    const std::filesystem::path& damagedStoreSetAside() const { return setAside_; }
    const std::string& damagedStoreProblem() const { return problem_; }
    const std::filesystem::path& storePath() const { return path_; }

    // Closes the store (the file is checkpointed and its log removed).
    void removePersistentStore();

    // The open database, for the context.
    sqlite3* database() const { return db_; }

    // The table's and columns' SQL names (quoted identifiers).
    static std::string quoted(std::string_view identifier);
    static constexpr const char* kKeyColumn = "pk";

  private:
    core::SqliteStore::Check migrate(sqlite3* db, std::string* error);

    std::shared_ptr<const ManagedObjectModel> model_;
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::filesystem::path setAside_;
    std::string problem_;
};

}  // namespace sondrift::services

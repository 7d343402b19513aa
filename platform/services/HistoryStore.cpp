/*
 * Sets up the history SQLite store: the four-entity model, seeding a missing store from a bundled
 * copy through a staged rename, and opening through a coordinator whose damaged-file problem is
 * logged. It also writes the seed in rollback-journal mode and trims the oldest History records.
 */
#include "platform/services/HistoryStore.h"

#include "platform/core/Log.h"
#include "platform/core/SqliteStore.h"
#include "platform/core/StagedFile.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/CoverArt.h"
#include "platform/services/History.h"
#include "platform/services/Metadata.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

fs::path withSuffix(const fs::path& path, const std::string& suffix) {
    // Appends to the whole file name rather than replacing the extension, so "History.sqlite"
    // keeps its ".sqlite".
    return fs::path(path.string() + suffix);
}

}  // namespace

std::shared_ptr<const ManagedObjectModel> HistoryStore::makeModel() {
    return std::make_shared<const ManagedObjectModel>(std::vector<EntityDescription>{
        EntityDescription::of<History>(),
        EntityDescription::of<Metadata>(),
        EntityDescription::of<CoverArt>(),
        EntityDescription::of<BPMHistory>(),
    });
}

bool HistoryStore::copySeed(const fs::path& store, const fs::path& seed) {
    std::error_code ec;
    // An existing store is never overwritten, and without a regular seed file there is nothing to
    // copy; both cases return false.
    if (fs::exists(store, ec) || !fs::is_regular_file(seed, ec)) return false;
    // Log files left from a store that is gone would be replayed onto the new copy.
    for (const char* suffix : core::SqliteStore::kSideSuffixes)
        fs::remove(withSuffix(store, suffix), ec);

    core::StagedFile staged(store);
    if (!staged.isValid()) {
        core::logLine("Could not copy the history seed to %s", store.c_str());
        return false;
    }
    // overwrite_existing lets the copy replace anything already at the staging path.
    fs::copy_file(seed, staged.path(), fs::copy_options::overwrite_existing, ec);
    if (ec || !staged.commit()) {
        core::logLine("Could not copy the history seed to %s: %s", store.c_str(),
                      ec ? ec.message().c_str() : "rename failed");
        return false;
    }
    return true;
}

std::shared_ptr<PersistentStoreCoordinator> HistoryStore::open(
    std::shared_ptr<const ManagedObjectModel> model, const fs::path& store, const fs::path& seed) {
    // The result is not needed here; a failed copy is logged inside, and opening goes ahead on
    // whatever file is at the path.
    copySeed(store, seed);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
    std::string error;
    const bool added = coordinator->addPersistentStore(store, &error);
    // A file that could not be the store is logged as the failure it was, even though a new
    // store took its place.
    if (!coordinator->damagedStoreProblem().empty())
        core::logLine("Unresolved error %s, %s", coordinator->damagedStoreProblem().c_str(),
                      store.c_str());
    if (added) return coordinator;
    // A failure that is the damaged-store problem already logged above is not logged a second
    // time.
    if (error != coordinator->damagedStoreProblem())
        core::logLine("Unresolved error %s, %s", error.c_str(), store.c_str());
    return nullptr;
}

bool HistoryStore::writeSeed(const fs::path& path, std::string* error) {
    std::error_code ec;
    fs::remove(path, ec);
    for (const char* suffix : core::SqliteStore::kSideSuffixes)
        fs::remove(withSuffix(path, suffix), ec);
    PersistentStoreCoordinator coordinator(makeModel());
    if (!coordinator.addPersistentStore(path, error)) return false;
    // A rollback journal needs no companion file once closed, so the seed is one file.
    SqliteStatement mode(coordinator.database(), "PRAGMA journal_mode = DELETE");
    if (!mode.isValid() || !mode.step() || mode.text(0) != "delete") {
        if (error)
            *error = mode.error().empty() ? "could not leave write-ahead mode" : mode.error();
        return false;
    }
    return true;
}

void HistoryStore::trimHistory(ManagedObjectContext& context, std::size_t limit) {
    // Ascending current_date puts the oldest first, so the leading excess entries are deleted;
    // 1003 records with limit 1000 delete indices 0 to 2.
    auto records = context.executeFetchRequest<History>(SortDescriptor{"current_date", true});
    if (!records) {
        core::logLine("Could not fetch objects to delete");
        return;
    }
    if (records->size() <= limit) return;
    std::size_t excess = records->size() - limit;
    for (std::size_t i = 0; i < excess; ++i) context.deleteObject((*records)[i]);
    // The deletions are saved once, for the whole batch.
    if (!context.save()) core::logLine("Could not save the context after deleting.");
}

}  // namespace sondrift::services

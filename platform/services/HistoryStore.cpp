#include "platform/services/HistoryStore.h"

#include <ctime>

#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/services/BPMHistory.h"
#include "platform/services/CoverArt.h"
#include "platform/services/History.h"
#include "platform/services/Metadata.h"
#include "platform/services/SqliteStatement.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

// SQLite keeps a store's write-ahead log and shared-memory index beside it.
const char* const kCompanionSuffixes[] = {"-wal", "-shm"};

fs::path withSuffix(const fs::path& path, const std::string& suffix) {
    return fs::path(path.string() + suffix);
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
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
    if (fs::exists(store, ec) || !fs::is_regular_file(seed, ec)) return false;
    // Log files left from a store that is gone would be replayed onto the new copy.
    for (const char* suffix : kCompanionSuffixes) fs::remove(withSuffix(store, suffix), ec);

    core::StagedFile staged(store);
    if (!staged.isValid()) {
        core::logLine("Could not copy the history seed to %s", store.c_str());
        return false;
    }
    fs::copy_file(seed, staged.path(), fs::copy_options::overwrite_existing, ec);
    if (ec || !staged.commit()) {
        core::logLine("Could not copy the history seed to %s: %s", store.c_str(),
                      ec ? ec.message().c_str() : "rename failed");
        return false;
    }
    return true;
}

fs::path HistoryStore::moveAside(const fs::path& store) {
    std::string base = store.string() + ".corrupt-" + utcStamp();
    fs::path aside = base;
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
    fs::rename(store, aside, ec);
    if (ec) return {};
    for (const char* suffix : kCompanionSuffixes) {
        std::error_code ignored;
        if (fs::exists(withSuffix(store, suffix), ignored))
            fs::rename(withSuffix(store, suffix), withSuffix(aside, suffix), ignored);
    }
    return aside;
}

std::shared_ptr<PersistentStoreCoordinator> HistoryStore::open(
    std::shared_ptr<const ManagedObjectModel> model, const fs::path& store, const fs::path& seed) {
    copySeed(store, seed);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
    std::string error;
    if (coordinator->addPersistentStore(store, &error)) return coordinator;
    core::logLine("Unresolved error %s, %s", error.c_str(), store.c_str());
    // A store out of reach for now (locked, not permitted) is left alone for the next try.
    if (!coordinator->storeIsDamaged()) return nullptr;

    fs::path aside = moveAside(store);
    if (aside.empty()) {
        core::logLine("Could not move the history store %s aside", store.c_str());
        return nullptr;
    }
    core::logLine("Moved the unreadable history store to %s and started a new one", aside.c_str());
    if (coordinator->addPersistentStore(store, &error)) return coordinator;
    core::logLine("Unresolved error %s, %s", error.c_str(), store.c_str());
    return nullptr;
}

bool HistoryStore::writeSeed(const fs::path& path, std::string* error) {
    std::error_code ec;
    fs::remove(path, ec);
    for (const char* suffix : kCompanionSuffixes) fs::remove(withSuffix(path, suffix), ec);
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
    auto records = context.executeFetchRequest<History>(SortDescriptor{"current_date", true});
    if (!records) {
        core::logLine("Could not fetch objects to delete");
        return;
    }
    if (records->size() <= limit) return;
    std::size_t excess = records->size() - limit;
    for (std::size_t i = 0; i < excess; ++i) context.deleteObject((*records)[i]);
    if (!context.save()) core::logLine("Could not save the context after deleting.");
}

}  // namespace sondrift::services

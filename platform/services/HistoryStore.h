#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/ManagedObjectContext.h"
#include "platform/services/ManagedObjectModel.h"
#include "platform/services/PersistentStoreCoordinator.h"

namespace sondrift::services {

// The history store's file: the recognition history (History, Metadata, CoverArt) and the
// beat history (BPMHistory) in one SQLite file, "History.sqlite" in the caches folder,
// started from the bundle's empty seed copy.
//
// Thread safety: open() and copySeed() touch only the files they are given; the rule on the
// number of records runs on the context's thread.
class HistoryStore {
  public:
    static constexpr const char* kFileName = "History.sqlite";
    // The bundle's seed copy: resource "History" of type "sqlite".
    static constexpr const char* kSeedName = "History";
    static constexpr const char* kSeedType = "sqlite";
    // At most this many History records stay in the store.
    static constexpr std::size_t kHistoryLimit = 1000;

    // The four entities, parents before the records that hang off them.
    static std::shared_ptr<const ManagedObjectModel> makeModel();

    // Copies the seed to the store path when no store file is there. The copy is made under
    // a staging name and renamed into place, so an interrupted copy never leaves a partial
    // store behind. True when a copy was made.
    static bool copySeed(const std::filesystem::path& store, const std::filesystem::path& seed);

    // A coordinator on the store file (seeded first when absent). A file that cannot be
    // opened as the store (not a database, damaged, tables of another design) is logged
    // ("Unresolved error …"), moved aside as "History.sqlite.corrupt-<time>" (with its log
    // files) and replaced by a new, empty store, so the history starts again instead of
    // failing at every launch. Null when the file is out of reach (locked, not permitted) or
    // not even a new store can be made; the failure is logged.
    static std::shared_ptr<PersistentStoreCoordinator> open(
        std::shared_ptr<const ManagedObjectModel> model, const std::filesystem::path& store,
        const std::filesystem::path& seed);

    // Writes an empty store of the model as a single self-contained file (no log files): the
    // seed copy that the bundle carries.
    static bool writeSeed(const std::filesystem::path& path, std::string* error);

    // Keeps the newest kHistoryLimit History records (with what hangs off them): when there
    // are more, the oldest by current_date (the first made, within one second) are deleted
    // and the context saved. Failures are logged and change nothing else.
    static void trimHistory(ManagedObjectContext& context, std::size_t limit = kHistoryLimit);
};

}  // namespace sondrift::services

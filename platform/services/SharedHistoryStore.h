#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/services/ManagedObjectContext.h"
#include "platform/services/ManagedObjectModel.h"
#include "platform/services/PersistentStoreCoordinator.h"

namespace sondrift::services {

// The process's one history store: its model, coordinator and context, each made on first use
// and kept, and the running record number that numbers the recognition and beat histories.
// The application delegate offers these to the screens; the screens below the application
// layer (recognition, beat history) reach them here.
//
// Thread safety: the three accessors are serialised by one re-entrant lock (the context asks
// for the coordinator, which asks for the model, under the same lock). The context itself
// belongs to the main thread, and so does the running record number, which takes no lock.
class SharedHistoryStore {
  public:
    static std::shared_ptr<const ManagedObjectModel> sharedManagedObjectModel();
    // Null while no store could be opened; the next call tries again.
    static std::shared_ptr<PersistentStoreCoordinator> sharedCoordinator();
    // Main thread only. Null while there is no coordinator; the next call tries again.
    static std::shared_ptr<ManagedObjectContext> sharedContext();
    // The folder of the store file: the caches folder (found, not created).
    static std::filesystem::path applicationDocumentsDirectory();

    // 0 when the process starts; never stored. A writer takes it for a new record's auto_id
    // and stores it plus one (wrapping at 2^32).
    static std::uint32_t getLastInsertedAuto_id();
    static void setLastInsertedAuto_id(std::uint32_t value);

    // Forgets the store objects and the running record number, as a new process would start
    // (tests, which play several runs of the application in one process).
    static void resetSharedState();
};

}  // namespace sondrift::services

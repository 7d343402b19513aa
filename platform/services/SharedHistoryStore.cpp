/*
 * Holds the history store's model, coordinator and main-thread context as process-wide objects
 * made on first use. They share one recursive mutex because sharedContext calls sharedCoordinator,
 * which calls sharedManagedObjectModel, and each takes the lock again. resetSharedState drops all
 * three, so the next call builds them afresh.
 */
#include "platform/services/SharedHistoryStore.h"

#include <mutex>

#include "platform/core/AppHome.h"
#include "platform/core/MainQueue.h"
#include "platform/services/HistoryStore.h"

namespace sondrift::services {
namespace {

std::recursive_mutex gLock;
std::shared_ptr<const ManagedObjectModel> gModel;
std::shared_ptr<PersistentStoreCoordinator> gCoordinator;
std::shared_ptr<ManagedObjectContext> gContext;
std::uint32_t gLastInsertedAutoId = 0;

}  // namespace

std::shared_ptr<const ManagedObjectModel> SharedHistoryStore::sharedManagedObjectModel() {
    std::lock_guard lock(gLock);
    if (!gModel) gModel = HistoryStore::makeModel();
    return gModel;
}

std::shared_ptr<PersistentStoreCoordinator> SharedHistoryStore::sharedCoordinator() {
    std::lock_guard lock(gLock);
    if (!gCoordinator) {
        gCoordinator = HistoryStore::open(
            sharedManagedObjectModel(), applicationDocumentsDirectory() / HistoryStore::kFileName,
            core::AppHome::resource(HistoryStore::kSeedName, HistoryStore::kSeedType));
    }
    return gCoordinator;
}

std::shared_ptr<ManagedObjectContext> SharedHistoryStore::sharedContext() {
    core::assertMainThread("SharedHistoryStore::sharedContext");
    std::lock_guard lock(gLock);
    if (!gContext) {
        // When HistoryStore::open gives no coordinator, no context is made, and the next call
        // tries again.
        if (auto coordinator = sharedCoordinator()) {
            gContext = std::make_shared<ManagedObjectContext>();
            gContext->setPersistentStoreCoordinator(std::move(coordinator));
        }
    }
    return gContext;
}

std::filesystem::path SharedHistoryStore::applicationDocumentsDirectory() {
    // The store file is placed in AppHome's caches directory.
    return core::AppHome::caches();
}

std::uint32_t SharedHistoryStore::getLastInsertedAuto_id() {
    // resetSharedState sets this back to 0 along with the store objects.
    return gLastInsertedAutoId;
}

void SharedHistoryStore::setLastInsertedAuto_id(std::uint32_t value) {
    gLastInsertedAutoId = value;
}

void SharedHistoryStore::resetSharedState() {
    std::lock_guard lock(gLock);
    gContext.reset();
    gCoordinator.reset();
    gModel.reset();
    gLastInsertedAutoId = 0;
}

}  // namespace sondrift::services

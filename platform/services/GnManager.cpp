/*
 * Constructing a manager asks the shared catalogue to start background indexing; catalogue()
 * returns that shared instance.
 */
#include "platform/services/GnManager.h"

#include "platform/services/FingerprintCatalogue.h"

namespace sondrift::services {

GnManager::GnManager() {
    catalogue()->startIndexing();
}

std::shared_ptr<FingerprintCatalogue> GnManager::catalogue() {
    return FingerprintCatalogue::shared();
}

}  // namespace sondrift::services

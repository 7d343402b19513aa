/*
 * Keeps the kit's serialized user in the user defaults under "gnUser." plus the client identifier.
 * On construction it loads that value, or makes a local one and stores it when none is stored.
 */
#include "platform/services/GnUser.h"

#include "platform/core/UserDefaults.h"

namespace sondrift::services {

std::string GnUserStore::loadSerializedUser(const std::string& clientId) const {
    return core::UserDefaults::standard().stringForKey("gnUser." + clientId);
}

void GnUserStore::storeSerializedUser(const std::string& clientId, const std::string& serializedUser) {
    core::UserDefaults::standard().setString("gnUser." + clientId, serializedUser);
}

GnUser::GnUser(std::shared_ptr<GnUserStore> userStoreDelegate, std::string clientId,
               std::string /*clientTag*/, std::string applicationVersion)
    : clientId_(std::move(clientId)) {
    // Without a delegate nothing is loaded or stored.
    if (userStoreDelegate) serializedUser_ = userStoreDelegate->loadSerializedUser(clientId_);
    // An empty stored value counts as absent, so client "abc" at version "2.1" becomes
    // "local:abc:2.1".
    if (serializedUser_.empty()) {
        // Never the client tag: it is a credential.
        serializedUser_ = "local:" + clientId_ + ":" + applicationVersion;
        if (userStoreDelegate) userStoreDelegate->storeSerializedUser(clientId_, serializedUser_);
    }
}

}  // namespace sondrift::services

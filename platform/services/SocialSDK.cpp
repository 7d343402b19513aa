/*
 * Records each social-network hook call under a fixed name and does nothing else; the launch hook
 * reports success and open-URL requests are always declined with false.
 */
#include "platform/services/SocialSDK.h"

#include "platform/services/ServiceRecord.h"

namespace sondrift::services {

bool SocialSDK::applicationDidFinishLaunching(const nlohmann::json&) {
    ServiceRecord::record("social.didFinishLaunching");
    return true;
}

void SocialSDK::activateApp() {
    ServiceRecord::record("social.activateApp");
}

bool SocialSDK::openURL(const std::string&, const std::string&, const nlohmann::json&) {
    ServiceRecord::record("social.openURL");
    return false;
}

}  // namespace sondrift::services

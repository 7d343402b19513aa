#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sondrift::services {

// The social-network SDK's application hooks. This build has no social network to talk to,
// so the hooks only record that they were called; open-URL requests are not the SDK's.
// Main thread.
class SocialSDK {
  public:
    static bool applicationDidFinishLaunching(const nlohmann::json& launchOptions);
    static void activateApp();
    static bool openURL(const std::string& url, const std::string& sourceApplication,
                        const nlohmann::json& annotation);
};

}  // namespace sondrift::services

#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sondrift::services {

// The device's push installation at the backend: the device token and where it is saved.
class Installation {
  public:
    void setDeviceTokenFromData(const std::vector<std::uint8_t>& token);
    std::string deviceToken() const;  // lower-case hexadecimal digits
    // Saves the installation on a background queue; its outcome is not reported back.
    // The local form keeps it in "Library/installation.json" in the application home.
    void saveInBackground();

  private:
    mutable std::mutex mutex_;
    std::string deviceToken_;
};

// The backend-as-a-service client. Its application identifier and client key come from the
// settings ("backendApplicationId", "backendClientKey"); without them the client keeps its
// local form: the installation is stored in the home and pushes are only logged. The keys
// are never logged. Any thread.
class BackendClient {
  public:
    static BackendClient& shared();

    // Empty values leave the client in its local form (with a log line).
    void setApplicationId(const std::string& applicationId, const std::string& clientKey);
    bool isConfigured() const;

    Installation& currentInstallation() { return installation_; }

    // The push handler: a received notification's dictionary.
    void handlePush(const nlohmann::json& userInfo);

  private:
    BackendClient() = default;
    mutable std::mutex mutex_;
    std::string applicationId_;
    std::string clientKey_;
    Installation installation_;
};

}  // namespace sondrift::services

#pragma once

#include <memory>
#include <string>

namespace sondrift::services {

// Keeps the kit's serialized user between launches, in the user defaults ("gnUser.<client
// identifier>"). Main thread (the user defaults live there).
class GnUserStore {
  public:
    GnUserStore() = default;
    std::string loadSerializedUser(const std::string& clientId) const;
    void storeSerializedUser(const std::string& clientId, const std::string& serializedUser);
};

// The kit's user. The recognition runs locally, so the client identifier, tag and version
// are accepted and only remembered: the first start "registers" a local user and stores it,
// later starts load it.
class GnUser {
  public:
    // initWithGnUserStoreDelegate:clientId:clientTag:applicationVersion:
    GnUser(std::shared_ptr<GnUserStore> userStoreDelegate, std::string clientId,
           std::string clientTag, std::string applicationVersion);

    const std::string& clientId() const { return clientId_; }
    const std::string& serializedUser() const { return serializedUser_; }

  private:
    std::string clientId_;
    std::string serializedUser_;
};

}  // namespace sondrift::services

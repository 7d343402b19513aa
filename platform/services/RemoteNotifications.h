#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sondrift::services {

// What the phone's system does for notifications: it takes the registration of the
// notification types and hands out the device token. The token is 32 random bytes made once
// per application home and kept in "Library/DeviceToken", so it is stable across launches.
// Every answer is posted to the main queue, never given inline.
//
// Thread safety: main thread.
class RemoteNotifications {
  public:
    enum Type : int { Badge = 1 << 0, Sound = 1 << 1, Alert = 1 << 2 };

    struct Handlers {
        std::function<void(int types)> didRegisterUserNotificationSettings;
        std::function<void(const std::vector<std::uint8_t>& deviceToken)> didRegisterForRemote;
        std::function<void(const std::string& error)> didFailToRegisterForRemote;
        std::function<void(const nlohmann::json& userInfo)> didReceiveRemoteNotification;
    };

    static RemoteNotifications& shared();

    void setHandlers(Handlers handlers);

    // Whether the system offers the settings-based registration (the newer form). Tests turn
    // it off to play an older system.
    bool respondsToRegisterUserNotificationSettings() const;
    void setSupportsUserNotificationSettings(bool supported);

    // The newer form: the settings are confirmed through didRegisterUserNotificationSettings.
    void registerUserNotificationSettings(int types);
    // Asks for the device token (didRegisterForRemote or didFailToRegisterForRemote).
    void registerForRemoteNotifications();
    // The older form: registers the types and asks for the token at once.
    void registerForRemoteNotificationTypes(int types);
    int registeredTypes() const;

    // Delivers a notification as if the system had received one (the display's system panel,
    // tests).
    void deliver(const nlohmann::json& userInfo);

    // The device token of this home, made on first use. Empty with the reason in *error when
    // it can be neither read nor kept.
    static std::vector<std::uint8_t> deviceToken(std::string* error = nullptr);
    static std::filesystem::path deviceTokenFile();

  private:
    RemoteNotifications() = default;
    Handlers handlersCopy() const;

    mutable std::mutex mutex_;
    Handlers handlers_;
    bool supportsSettings_ = true;
    int types_ = 0;
};

}  // namespace sondrift::services

/*
 * Stands in for the system's notification service. Registrations store the requested types under
 * the mutex and answer on the main queue through a copy of the handlers, taken and released before
 * any handler runs. The device token is read from a file in the application home, or made with
 * getrandom and written through a partial file renamed into place, so later launches read the same
 * 32 bytes.
 */
#include "platform/services/RemoteNotifications.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "platform/core/AppHome.h"
#include "platform/core/MainQueue.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTokenBytes = 32;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseToken(const std::string& text, std::vector<std::uint8_t>& token) {
    // Exactly 64 hex digits in either case are needed; a line of 63 digits or one with a blank is
    // refused, which makes deviceToken replace the file.
    if (text.size() != kTokenBytes * 2) return false;
    token.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        token.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

RemoteNotifications& RemoteNotifications::shared() {
    static RemoteNotifications instance;
    return instance;
}

void RemoteNotifications::setHandlers(Handlers handlers) {
    std::lock_guard lock(mutex_);
    handlers_ = std::move(handlers);
}

RemoteNotifications::Handlers RemoteNotifications::handlersCopy() const {
    std::lock_guard lock(mutex_);
    return handlers_;
}

bool RemoteNotifications::respondsToRegisterUserNotificationSettings() const {
    std::lock_guard lock(mutex_);
    return supportsSettings_;
}

void RemoteNotifications::setSupportsUserNotificationSettings(bool supported) {
    std::lock_guard lock(mutex_);
    supportsSettings_ = supported;
}

void RemoteNotifications::registerUserNotificationSettings(int types) {
    ServiceRecord::record("notifications.registerUserNotificationSettings " +
                          std::to_string(types));
    {
        std::lock_guard lock(mutex_);
        types_ = types;
    }
    // The handler is looked up when the task runs, so one installed after this call but before the
    // task still gets the answer.
    core::MainQueue::async([this, types] {
        if (auto handler = handlersCopy().didRegisterUserNotificationSettings) handler(types);
    });
}

void RemoteNotifications::registerForRemoteNotifications() {
    ServiceRecord::record("notifications.registerForRemoteNotifications");
    core::MainQueue::async([this] {
        std::string error;
        auto token = deviceToken(&error);
        auto handlers = handlersCopy();
        if (token.empty()) {
            if (handlers.didFailToRegisterForRemote) handlers.didFailToRegisterForRemote(error);
        } else if (handlers.didRegisterForRemote) {
            handlers.didRegisterForRemote(token);
        }
    });
}

void RemoteNotifications::registerForRemoteNotificationTypes(int types) {
    ServiceRecord::record("notifications.registerForRemoteNotificationTypes " +
                          std::to_string(types));
    {
        std::lock_guard lock(mutex_);
        types_ = types;
    }
    // types_ is set first, so registeredTypes already reports the types when the token answer
    // arrives.
    registerForRemoteNotifications();
}

int RemoteNotifications::registeredTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void RemoteNotifications::deliver(const nlohmann::json& userInfo) {
    core::MainQueue::async([this, userInfo] {
        if (auto handler = handlersCopy().didReceiveRemoteNotification) handler(userInfo);
    });
}

fs::path RemoteNotifications::deviceTokenFile() {
    return core::AppHome::home() / "Library" / "DeviceToken";
}

std::vector<std::uint8_t> RemoteNotifications::deviceToken(std::string* error) {
    std::vector<std::uint8_t> token;
    fs::path file = deviceTokenFile();
    {
        std::ifstream in(file);
        std::string text;
        // getline drops the newline written below, so a kept file parses back through parseToken.
        if (in && std::getline(in, text) && parseToken(text, token)) return token;
    }
    // None yet (or an unreadable one): make a new token from the kernel's random source and
    // keep it, readable by this user only.
    token.assign(kTokenBytes, 0);
    std::size_t filled = 0;
    while (filled < token.size()) {
        // getrandom may return fewer bytes than asked, so it loops until all 32 are filled; an
        // error or a zero return gives up with no token.
        ssize_t got = ::getrandom(token.data() + filled, token.size() - filled, 0);
        if (got <= 0) {
            if (error) *error = "no random source for the device token";
            return {};
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string text;
    static const char* kDigits = "0123456789abcdef";
    for (std::uint8_t byte : token) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path partial = file;
    partial += ".partial";
    // Mode 0600 keeps the token readable by this user only, and O_TRUNC clears a partial file left
    // by an earlier attempt.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = false;
    if (fd >= 0) {
        text += '\n';
        written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // fsync runs even after a short write, and both must succeed before the rename, so the
        // real file is only swapped for a complete one.
        written = (::fsync(fd) == 0) && written;
        ::close(fd);
    }
    if (written) fs::rename(partial, file, ec);
    // A failed write or rename removes the partial file and returns no token even though random
    // bytes were made, so callers get only a token that was kept.
    if (!written || ec) {
        fs::remove(partial, ec);
        if (error) *error = "the device token cannot be kept in " + file.string();
        return {};
    }
    return token;
}

}  // namespace sondrift::services

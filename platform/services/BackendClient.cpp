/*
 * Keeps the push installation's device token and the backend keys, each object guarded by its own
 * mutex. The token arrives as raw bytes and is stored as lower-case hex. saveInBackground takes a
 * snapshot of it into a JSON record on the calling thread, then writes that record to
 * Library/installation.json on a background queue. handlePush only logs a push's alert text.
 */
#include "platform/services/BackendClient.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {
namespace fs = std::filesystem;

void Installation::setDeviceTokenFromData(const std::vector<std::uint8_t>& token) {
    std::string hex;
    hex.reserve(token.size() * 2);
    char digits[3];
    for (std::uint8_t byte : token) {
        // Each byte becomes two digits in a 3-byte buffer (two digits and the terminator): byte
        // 0x0A gives "0a", so a 32-byte token gives 64 characters.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    // The hex is built outside the lock; only the assignment needs it.
    std::lock_guard lock(mutex_);
    deviceToken_ = hex;
}

std::string Installation::deviceToken() const {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

void Installation::saveInBackground() {
    ServiceRecord::record("backend.installation.saveInBackground");
    // The record is built now and captured by value, so a token set after this call does not
    // change the queued write.
    nlohmann::json record = {{"deviceType", "ios"}, {"deviceToken", deviceToken()}};
    fs::path folder = core::AppHome::home() / "Library";
    core::DispatchQueue::global(core::DispatchQueue::Priority::Background)->async([record, folder] {
        // Written under a new name and renamed, so a reader never sees half a file.
        std::error_code ec;
        // Errors go into ec and are dropped; if the folder cannot be made, opening the partial
        // file fails and the task returns.
        fs::create_directories(folder, ec);
        fs::path file = folder / "installation.json";
        fs::path partial = folder / "installation.json.partial";
        {
            std::ofstream out(partial, std::ios::trunc);
            // On a failed open or write the task returns before the rename, so any earlier
            // installation.json stays as it was.
            if (!out) return;
            out << record.dump(2) << '\n';
            if (!out) return;
        }
        // std::filesystem::rename replaces an existing installation.json; its failure is dropped
        // in ec.
        fs::rename(partial, file, ec);
    });
}

BackendClient& BackendClient::shared() {
    static BackendClient instance;
    return instance;
}

void BackendClient::setApplicationId(const std::string& applicationId,
                                     const std::string& clientKey) {
    ServiceRecord::record("backend.setApplicationId");
    std::lock_guard lock(mutex_);
    applicationId_ = applicationId;
    clientKey_ = clientKey;
    // The log line names only the setting keys, never their values.
    if (applicationId.empty() || clientKey.empty())
        core::logLine(
            "Backend: no \"backendApplicationId\" or \"backendClientKey\" setting; using the "
            "local form");
}

bool BackendClient::isConfigured() const {
    std::lock_guard lock(mutex_);
    return !applicationId_.empty() && !clientKey_.empty();
}

void BackendClient::handlePush(const nlohmann::json& userInfo) {
    ServiceRecord::record("backend.handlePush");
    std::string alert;
    // Each level's type is checked before it is read, so a malformed payload (an alert that is an
    // object, say) logs "(no alert text)" instead of throwing.
    if (userInfo.is_object()) {
        if (auto aps = userInfo.find("aps"); aps != userInfo.end() && aps->is_object()) {
            if (auto text = aps->find("alert"); text != aps->end() && text->is_string())
                alert = text->get<std::string>();
        }
    }
    core::logLine("Push received: %s", alert.empty() ? "(no alert text)" : alert.c_str());
}

}  // namespace sondrift::services

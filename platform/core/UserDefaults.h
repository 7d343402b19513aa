#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sondrift::core {

// The user defaults: typed values by key, kept in <home>/Library/Preferences/defaults.json.
// A registration domain answers keys that were never set; it is never written to disk.
// Every set writes the file at once, atomically (a new file renamed over the old), so values
// survive a restart. A file that does not parse is kept as "defaults.json.corrupt-<time>"
// (logged) and the defaults start empty. Any thread may read and write; the UI writes on the
// main thread.
class UserDefaults {
public:
    static UserDefaults& standard();
    // Forgets what is in memory and reads the file again, as a new process would (tests).
    static void reloadStandard();

    explicit UserDefaults(std::filesystem::path file);

    void registerDefaults(const nlohmann::json& values);

    bool hasKey(const std::string& key) const;  // set or registered
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;

    void setObject(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void setInteger(const std::string& key, std::int64_t value) { setObject(key, value); }
    void setDouble(const std::string& key, double value) { setObject(key, value); }
    void setString(const std::string& key, const std::string& value) { setObject(key, value); }
    void removeObject(const std::string& key);

    // Writes the values to disk atomically; false when the file cannot be written.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    bool writeLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
};

}  // namespace sondrift::core

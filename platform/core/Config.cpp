/*
 * Looks a setting up in the environment first, then in <home>/config.json, which is read anew at
 * every call.
 */
#include "platform/core/Config.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/core/AppHome.h"
#include "platform/core/JsonFile.h"
#include "platform/core/Log.h"

namespace sondrift::core {
namespace fs = std::filesystem;

std::optional<std::string> Config::string(const std::string& key) {
    std::string envName = "SONDRIFT_";
    // The key is upper-cased to form the variable name: "pushServer" is read from
    // SONDRIFT_PUSHSERVER. An empty variable falls through to the file.
    for (char c : key) envName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* value = std::getenv(envName.c_str()); value && *value) return std::string(value);
    const fs::path file = AppHome::home() / "config.json";
    nlohmann::json config;
    std::string problem;
    switch (JsonFile::read(file, config, problem)) {
        case JsonFile::Status::Read:
            // Only a string value answers; a key holding a number or an object is treated as
            // missing.
            if (auto it = config.find(key); it != config.end() && it->is_string())
                return it->get<std::string>();
            return std::nullopt;
        case JsonFile::Status::Absent:
            return std::nullopt;
        case JsonFile::Status::Unreadable:
        case JsonFile::Status::Malformed:
            break;
    }
    // The file is read at every look-up; its trouble is said once, not at every setting.
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    // The set remembers each pair of file path and problem. A different problem, or a changed home
    // path, is therefore logged once more.
    if (said.insert(file.string() + "\n" + problem).second)
        logLine(
            "Settings file %s cannot be used, so every setting in it falls back to its "
            "default: %s",
            file.c_str(), problem.c_str());
    return std::nullopt;
}

}  // namespace sondrift::core

/*
 * Loads the string table lazily, under one mutex, on the first lookup and answers every lookup
 * from it. reloadLocalizedStrings clears the flag, so the next lookup reads the file again.
 */
#include "platform/core/Localized.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"

namespace sondrift::core {
namespace {

std::mutex gMutex;
bool gLoaded = false;
nlohmann::json gTable;

}  // namespace

std::string localizedString(const std::string& key) {
    std::lock_guard lock(gMutex);
    if (!gLoaded) {
        // The flag is set before reading, so a missing or broken file is tried once until the next
        // reload; lookups then answer the key itself.
        gLoaded = true;
        std::ifstream in(AppHome::resources() / "Localizable.json");
        try {
            if (in) gTable = nlohmann::json::parse(in);
        } catch (const std::exception& e) {
            logLine("Localizable.json could not be read: %s", e.what());
        }
    }
    if (gTable.is_object()) {
        auto it = gTable.find(key);
        if (it != gTable.end() && it->is_string()) return it->get<std::string>();
    }
    return key;
}

void reloadLocalizedStrings() {
    std::lock_guard lock(gMutex);
    gLoaded = false;
    gTable = nullptr;
}

}  // namespace sondrift::core

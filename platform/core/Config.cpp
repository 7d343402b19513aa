#include "platform/core/Config.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/AppHome.h"

namespace sondrift::core {

std::optional<std::string> Config::string(const std::string& key) {
    std::string envName = "SONDRIFT_";
    for (char c : key) envName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* value = std::getenv(envName.c_str()); value && *value) return std::string(value);
    std::ifstream in(AppHome::home() / "config.json");
    if (!in) return std::nullopt;
    try {
        auto config = nlohmann::json::parse(in);
        if (auto it = config.find(key); it != config.end() && it->is_string())
            return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace sondrift::core

#pragma once

#include <optional>
#include <string>

namespace sondrift::core {

// Settings that are not the user's choices (backend keys, push server, analytics id, web
// hosts): from <home>/config.json, or the environment as SONDRIFT_<KEY> with the key in
// upper case ("pushServer" → SONDRIFT_PUSHSERVER). Nothing is built in: a missing setting
// answers nothing and the caller falls back to its local form. A config.json that cannot be
// used (a syntax error, which is logged with its line and column) answers nothing for any key.
class Config {
public:
    static std::optional<std::string> string(const std::string& key);
};

}  // namespace sondrift::core

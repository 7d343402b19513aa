#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sondrift::display {

// Turns the bodies the page posts into what the main thread acts on, refusing anything else.
// Nothing here trusts the body beyond naming a view, an action and a value of the action's
// type. Any thread.
class InputDecoder {
  public:
    // JSON nested deeper than this is refused before it is parsed into a tree: the parser
    // and the tree's copies recurse once per level, and no input needs more than three.
    static constexpr int kMaxNesting = 64;

    // The body of POST /api/input: {"view": id, "action": ..., "value": ...}.
    struct Input {
        std::uint64_t view = 0;
        std::string action;
        nlohmann::json value;
    };
    // The input, or nothing with the reason (the 400 answer's message) in *error.
    static std::optional<Input> decodeInput(std::string_view body, std::string* error);

    // The body of POST /api/system: {"action": name, "type": short text}. Answers only the
    // action and its type, or nothing with the reason in *error.
    static std::optional<nlohmann::json> decodeSystemAction(std::string_view body,
                                                            std::string* error);

    // A view id as a JSON number or, since the page's numbers are doubles, as a string of
    // decimal digits.
    static std::optional<std::uint64_t> parseViewId(const nlohmann::json& value);
    static std::optional<std::uint64_t> parseViewId(const std::string& text);

    // False when arrays and objects in text nest deeper than maxDepth (strings are skipped).
    static bool nestingWithin(std::string_view text, int maxDepth);
};

}  // namespace sondrift::display

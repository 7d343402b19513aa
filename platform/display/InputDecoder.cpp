/*
 * Validates the JSON bodies the page posts and turns them into an Input (view id, action, value)
 * or a reduced system-action object, refusing anything else with a message. Both decoders first go
 * through parseObject, which runs the cheap nestingWithin scan over the raw text before the
 * recursive parser ever sees it, then requires a top-level object. decodeInput then requires a
 * view id accepted by parseViewId, a string action, and a value shaped as checkInputValue demands
 * for that action. decodeSystemAction copies only a name-like action and an optional plain-text
 * type into a fresh object. Every function is static and keeps no state, and a null error pointer
 * just skips the message.
 */
#include "platform/display/InputDecoder.h"

#include <algorithm>

namespace sondrift::display {
using nlohmann::json;

namespace {

// A bound on names and texts that the page sends beside a value.
constexpr std::size_t kMaxActionName = 32;
// kMaxActionName bounds the system action's name, checked by isIdentifier; kMaxActionType bounds
// its optional type, checked by isPlainText.
constexpr std::size_t kMaxActionType = 64;

// Checks that an input's value has the type its action needs; answers the problem.
std::optional<std::string> checkInputValue(const std::string& action, const json& value) {
    // A missing value reaches here as null too, since decodeInput substitutes an empty json for an
    // absent key, so tap and return accept both omission and an explicit null.
    bool none = value.is_null();
    if (action == "tap" || action == "return") {
        if (!none) return "\"" + action + "\" takes no value";
    } else if (action == "value") {
        // A range slider's two handles: {"left": number, "right": number, "ended": bool}.
        const bool range = value.is_object() && value.size() <= 3 && value.contains("left") &&
                           value.contains("right") && value["left"].is_number() &&
                           value["right"].is_number() &&
                           (value.size() == 2 ||
                            (value.contains("ended") && value["ended"].is_boolean()));
        // A circular slider's drag: {"value": V} and, at its end, {"value": V, "ended": true}.
        const bool drag = value.is_object() && value.size() <= 2 && value.contains("value") &&
                          value["value"].is_number() &&
                          (value.size() == 1 ||
                           (value.contains("ended") && value["ended"].is_boolean()));
        // So 0.5, true, {"left":0.2,"right":0.8}, the same with "ended":true, and {"value":3} all
        // pass, while {"left":0.2,"right":0.8,"x":1} fails because a third key must be a boolean
        // "ended".
        if (!value.is_number() && !value.is_boolean() && !range && !drag)
            return "\"value\" needs a number, a boolean, {\"left\", \"right\"} or {\"value\"}";
    } else if (action == "text") {
        if (!value.is_string()) return "\"text\" needs a string";
    } else if (action == "scroll") {
        if (!value.is_object() || !value.contains("x") || !value.contains("y") ||
            !value["x"].is_number() || !value["y"].is_number())
            return "\"scroll\" needs {\"x\": number, \"y\": number}";
    } else if (action == "swipe") {
        // Only these two exact strings pass; case matters, so "Left" is refused.
        if (!value.is_string() || (value != "left" && value != "right"))
            return "\"swipe\" needs \"left\" or \"right\"";
    } else if (action == "pinch") {
        // The factor by which the fingers' distance changed in one step; a real gesture's
        // step stays well within these.
        if (!value.is_number() || !(value.get<double>() >= 0.01) || !(value.get<double>() <= 100))
            return "\"pinch\" needs a scale from 0.01 to 100";
    } else if (action == "load") {
        // A web view's load result: which load, and how it went.
        if (!value.is_object() || value.size() != 2 || !value.contains("load") ||
            !value["load"].is_number_unsigned() || !value.contains("result") ||
            (value["result"] != "finished" && value["result"] != "failed"))
            return "\"load\" needs {\"load\": number, \"result\": \"finished\" or \"failed\"}";
    } else {
        // Any action not named above is refused, whatever its value.
        return "unknown action";
    }
    // nullopt means the value fits; a returned string is the message decodeInput passes on.
    return std::nullopt;
}

// Accepts one to maxLength ASCII letters and digits; underscores, spaces and any byte outside
// ASCII are refused, so "next2" passes and "next_track" does not.
bool isIdentifier(const std::string& text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Printable ASCII without quotes or backslashes: enough for ".First" and its kind.
bool isPlainText(const std::string& text, std::size_t maxLength) {
    // Whether char is signed or not, a byte of 0x80 or above fails one of the two bounds, so any
    // non-ASCII UTF-8 text is refused.
    if (text.empty() || text.size() > maxLength) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// The body as a JSON object, or nothing with the reason.
std::optional<json> parseObject(std::string_view body, std::string* error) {
    // The scan runs on the raw text first, so a body of a million opening brackets is refused
    // without the recursive parser ever descending into it.
    if (!InputDecoder::nestingWithin(body, InputDecoder::kMaxNesting)) {
        if (error) *error = "the body nests too deeply";
        return std::nullopt;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing.
    auto parsed = json::parse(body, nullptr, false);
    // Valid JSON that is an array, number, string or null is refused here as well.
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (error) *error = "the body must be a JSON object";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

// Counts open brackets and braces outside string literals, tracking backslash escapes so that an
// escaped quote does not end a string. For {"a":[1,"]["]} the depth reaches 2, and the brackets
// inside the string are skipped. A closer at depth 0 is ignored rather than counted as an error;
// parseObject's parse judges well-formedness afterwards.
bool InputDecoder::nestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Refuses as soon as the limit is crossed, so the rest of the text is never scanned.
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// The signed branch accepts non-negative signed integers and refuses negative ones; floating
// numbers such as 3.0 match neither branch and give nullopt.
std::optional<std::uint64_t> InputDecoder::parseViewId(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Twenty digits is the length of the largest uint64; "18446744073709551616", also twenty
        // digits, is one over it, so stoull throws out_of_range and the catch turns that into
        // nullopt.
        if (text.empty() || text.size() > 20) return std::nullopt;
        // The digit-only test refuses the leading spaces and signs that stoull would otherwise
        // skip or accept.
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        try {
            return std::stoull(text);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Wraps the text as a JSON string, so only the digit-string rules apply: "-1" and "" both give
// nullopt.
std::optional<std::uint64_t> InputDecoder::parseViewId(const std::string& text) {
    return parseViewId(json(text));
}

std::optional<InputDecoder::Input> InputDecoder::decodeInput(std::string_view text,
                                                             std::string* error) {
    auto body = parseObject(text, error);
    if (!body) return std::nullopt;
    // A missing view and a malformed one give the same message.
    auto view = body->contains("view") ? parseViewId((*body)["view"]) : std::nullopt;
    if (!view) {
        if (error) *error = "\"view\" must be a view id";
        return std::nullopt;
    }
    // The checks run in the order view, action, value, and the first failure supplies the message.
    if (!body->contains("action") || !(*body)["action"].is_string()) {
        if (error) *error = "\"action\" must be a string";
        return std::nullopt;
    }
    Input input;
    input.view = *view;
    input.action = (*body)["action"].get<std::string>();
    // A missing value becomes null, which checkInputValue treats as no value.
    input.value = body->contains("value") ? (*body)["value"] : json();
    if (auto problem = checkInputValue(input.action, input.value)) {
        if (error) *error = *problem;
        return std::nullopt;
    }
    return input;
}

std::optional<json> InputDecoder::decodeSystemAction(std::string_view text, std::string* error) {
    auto body = parseObject(text, error);
    if (!body) return std::nullopt;
    if (!body->contains("action") || !(*body)["action"].is_string() ||
        !isIdentifier((*body)["action"].get<std::string>(), kMaxActionName)) {
        if (error) *error = "\"action\" must be a name";
        return std::nullopt;
    }
    // Only the action and its type go on: the page names what the system does, nothing more.
    json action = {{"action", (*body)["action"]}};
    // The type is optional, but a present type that is not short plain text refuses the whole
    // request instead of being dropped.
    if (body->contains("type")) {
        if (!(*body)["type"].is_string() ||
            !isPlainText((*body)["type"].get<std::string>(), kMaxActionType)) {
            if (error) *error = "\"type\" must be a short text";
            return std::nullopt;
        }
        action["type"] = (*body)["type"];
    }
    return action;
}

}  // namespace sondrift::display

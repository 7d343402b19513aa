// Feeds arbitrary bodies to the display's decoding of POST /api/input and POST /api/system:
// the first byte picks which. A decoded input must carry an action of the known set and a
// value of its type; a decoded system action carries nothing but its action and type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/display/InputDecoder.h"

using sondrift::display::InputDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    if (data[0] & 1) {
        auto action = InputDecoder::decodeSystemAction(body, &error);
        if (action) {
            if (!action->is_object() || action->size() > 2 || !(*action)["action"].is_string())
                std::abort();
        } else if (error.empty()) {
            std::abort();
        }
    } else {
        auto input = InputDecoder::decodeInput(body, &error);
        if (input) {
            const auto& a = input->action;
            if (a != "tap" && a != "return" && a != "value" && a != "text" && a != "scroll" &&
                a != "swipe" && a != "load")
                std::abort();
            // What was accepted dumps back to text (the main thread logs and compares it).
            (void)input->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else if (error.empty()) {
            std::abort();
        }
    }
    return 0;
}

// Feeds arbitrary bytes, as a client would send them, to the display's request framing. A
// request it completes must be a head with a Content-Length that matches the body after it,
// no larger than the limits, with no line the library behind it would refuse for its length
// (those travel beside it), and it never takes more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/display/HttpFront.h"

using sondrift::display::HttpFront;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpFront::Limits limits;
    limits.maxHeadBytes = 2 * HttpFront::kLongLineBytes;
    limits.maxBodyBytes = 256;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto framing = HttpFront::frame(bytes, limits);
    using State = HttpFront::Framing::State;
    if (framing.state == State::Refused) {
        if (framing.status != 400 && framing.status != 413 && framing.status != 431) std::abort();
        return 0;
    }
    if (framing.state == State::Incomplete) return 0;
    if (framing.consumed == 0 || framing.consumed > bytes.size()) std::abort();
    const auto headEnd = framing.request.find("\r\n\r\n");
    if (headEnd == std::string::npos) std::abort();
    for (std::size_t at = 0; at < headEnd;) {
        const std::size_t end = framing.request.find("\r\n", at);
        if (end - at > HttpFront::kLongLineBytes) std::abort();
        at = end + 2;
    }
    const std::size_t body = framing.request.size() - headEnd - 4;
    if (body > limits.maxBodyBytes) std::abort();
    const auto length = framing.request.rfind("Content-Length: ", headEnd);
    if (body > 0 && (length == std::string::npos ||
                     std::stoul(framing.request.substr(length + 16)) != body))
        std::abort();
    return 0;
}

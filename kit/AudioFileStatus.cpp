#include "kit/AudioFileStatus.h"

namespace sondrift::kit {

std::string fourCharText(std::int32_t status) {
    auto bits = static_cast<std::uint32_t>(status);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((bits >> shift) & 0xff);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

}  // namespace sondrift::kit

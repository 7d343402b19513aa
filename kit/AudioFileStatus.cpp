#include "kit/AudioFileStatus.h"

#include "platform/media/FfmpegError.h"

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

core::Error writeFailure(std::int32_t status) {
    // FFmpeg's (negative) codes carry the system's reason; the writer's own refusals (-1) and
    // its four-character codes say nothing more than that the file cannot be written.
    if (status == status::kOutOfMemory)
        return core::Error("There is not enough memory for this work");
    if (status < 0 && status != status::kRefused) return media::ffmpegError(status);
    return core::Error("The file cannot be written");
}

}  // namespace sondrift::kit

#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Error.h"

namespace sondrift::kit {

// Statuses of the audio-file reader and writer: signed 32-bit, 0 for success, -1 for the
// layer's own refusals; failures of the media platform (FFmpeg) pass through as its negative
// error codes; a few conditions are answered with four-character codes.

// The four-character code of a text of four characters: fourCharCode("WAVE") == 0x57415645.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The four bytes of a status, most significant first, as characters (what "%-4.4s" shows in
// the writer's messages). A zero byte ends the text early, as it would in C.
std::string fourCharText(std::int32_t status);

// A status of the writer in words: a system or FFmpeg failure in its own words ("No space left
// on device"), the writer's own refusals as a file that cannot be written.
core::Error writeFailure(std::int32_t status);

namespace status {
constexpr std::int32_t kNoErr = 0;
constexpr std::int32_t kRefused = -1;
constexpr std::int32_t kOutOfMemory = -108;
// The file type is none the writer can create.
constexpr std::int32_t kUnsupportedFileType = static_cast<std::int32_t>(fourCharCode("typ?"));
// The data format (word length, rate or channel count) does not suit the file type.
constexpr std::int32_t kUnsupportedDataFormat = static_cast<std::int32_t>(fourCharCode("fmt?"));
}  // namespace status

}  // namespace sondrift::kit

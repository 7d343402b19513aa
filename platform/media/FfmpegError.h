#pragma once

#include <string>

#include "platform/core/Error.h"

namespace sondrift::media {

// FFmpeg's text for one of its (negative) error codes.
std::string ffmpegErrorText(int status);

// One of FFmpeg's (negative) error codes as a failure in words: a system error keeps the
// system's words ("No space left on device"), a file FFmpeg cannot make sense of is
// Unreadable, anything else takes FFmpeg's own text.
core::Error ffmpegError(int status);

// FFmpeg prints warnings about every odd file to the standard error stream; the application
// reports its own failures, so only FFmpeg's errors are let through. Safe to call often.
void quietFfmpegLog();

}  // namespace sondrift::media

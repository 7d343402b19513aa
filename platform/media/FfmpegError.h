#pragma once

#include <string>

namespace sondrift::media {

// FFmpeg's text for one of its (negative) error codes.
std::string ffmpegErrorText(int status);

// FFmpeg prints warnings about every odd file to the standard error stream; the application
// reports its own failures, so only FFmpeg's errors are let through. Safe to call often.
void quietFfmpegLog();

}  // namespace sondrift::media

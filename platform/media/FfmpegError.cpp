/*
 * Turns FFmpeg's negative status codes into text and into core::Error values, and lowers FFmpeg's
 * log level once for the whole process.
 */
#include "platform/media/FfmpegError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace sondrift::media {

std::string ffmpegErrorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

core::Error ffmpegError(int status) {
    // AVERROR(e) is -e for the errno values.
    if (status < 0 && status > -4096) return core::Error::fromErrno(-status);
    // Codes past the errno range that mean undecodable input become Unreadable with an empty
    // message, and AVERROR_EXIT becomes a cancellation.
    switch (status) {
        case AVERROR_INVALIDDATA:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_STREAM_NOT_FOUND:
            return core::Error(core::ErrorKind::Unreadable, "");
        case AVERROR_EXIT:
            return core::Error::cancelled();
        default:
            return core::Error(core::ErrorKind::Failed, ffmpegErrorText(status));
    }
}

// call_once sets the level only on the first call, from whichever thread makes it.
void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace sondrift::media

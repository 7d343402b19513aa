#pragma once

// StreamCopy: what copying a file's sound packets into another container holds open (the
// input, the output and the packets in flight), closed in one place, and the opening of the
// input at its sound stream. Used by the range export and the m4a export session.

#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegError.h"

namespace sondrift::media {

struct StreamCopy {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* previous = nullptr;

    StreamCopy() = default;
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;
    ~StreamCopy() {
        av_packet_free(&previous);
        av_packet_free(&packet);
        if (output) {
            if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }

    // Opens `source` as the input and answers the index of its sound stream, or -1 with the
    // reason in *reason.
    int openInput(const std::filesystem::path& source, std::string* reason) {
        quietFfmpegLog();
        int status = avformat_open_input(&input, source.c_str(), nullptr, nullptr);
        if (status >= 0) status = avformat_find_stream_info(input, nullptr);
        if (status < 0) {
            *reason = "cannot read " + source.string() + ": " + ffmpegErrorText(status);
            return -1;
        }
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0) *reason = "no sound in " + source.string();
        return index < 0 ? -1 : index;
    }
};

}  // namespace sondrift::media
